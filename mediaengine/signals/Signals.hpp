#pragma once
// Signals of a stream: tone and file generators, file players and recorders, each a branch of the
// stream's graph built and removed on the worker thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediaengine/engine/Stream.hpp"

namespace vx::media {

// Decodes a sound file to internal samples (bounded length); false when it cannot be read.
bool decodeSoundFile(const std::string &path, std::vector<int16_t> &samples);

bool startGenerator(Engine &engine, Stream &stream, const std::shared_ptr<Generator> &generator);
void stopGenerator(Engine &engine, Stream &stream, const std::shared_ptr<Generator> &generator, long value);
bool startPlayer(Engine &engine, Stream &stream, const std::shared_ptr<Player> &player);
void pausePlayer(Engine &engine, Player &player, bool pause);
void stopPlayer(Stream &stream, Player &player);
bool startRecorder(Stream &stream, Recorder &recorder);
void stopRecorder(Recorder &recorder);

// A digit sent as telephone events by `sessionId` has ended: its generator ends with the last one.
void finishEventDigit(Engine &engine, uint64_t generatorId, uint64_t sessionId);

}  // namespace vx::media
