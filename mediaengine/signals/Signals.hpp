#pragma once
// Signals of a stream: tone and file generators, file players and recorders, each a branch of the
// stream's graph built and removed on the worker thread, each found by id through a directory.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediaengine/engine/Stream.hpp"
#include "mediaengine/signals/SignalDirectory.hpp"

namespace vx::media {

struct Tone;

struct Generator {
  uint64_t id = 0, streamId = 0;
  int kind = 0;
  int durationMs = 0;
  double amplitude = 0;
  bool toDevice = false, toRtp = false, inband = false;
  uint64_t target = 0;  // session id, 0 for every session
  // Worker thread only.
  Branch branch;
  std::vector<uint64_t> eventSessions;  // sessions sending it as telephone events
  guint timer = 0;
  bool ended = false;
  // Streaming thread of the generator's source only.
  const Tone *tone = nullptr;
  std::vector<int16_t> samples;  // a tone file, played in a loop
  uint64_t produced = 0;         // samples pushed so far
  GstClockTime base = 0;         // running time of the first sample
};

struct Player {
  uint64_t id = 0, streamId = 0;
  std::string path;
  bool toDevice = false, toRtp = false;
  // Worker thread only.
  Branch branch;
  GstPtr<GstPad> offsetPad;
  std::shared_ptr<Retime> retime;
  PadProbe pauseProbe;  // holds the file back while paused
  GstClockTime pausedAt = 0;
  bool ended = false;
};

struct Recorder {
  uint64_t id = 0, streamId = 0;
  std::string path;
  int format = 0;
  Branch branch;  // worker thread only
  GstElement *valve = nullptr;
};

// Decodes a sound file to internal samples (bounded length); false when it cannot be read.
bool decodeSoundFile(const std::string &path, std::vector<int16_t> &samples);

bool startGenerator(Engine &engine, SignalDirectory &directory, Stream &stream,
                    const std::shared_ptr<Generator> &generator);
void stopGenerator(Engine &engine, SignalDirectory &directory, Stream &stream,
                   const std::shared_ptr<Generator> &generator, long value);
bool startPlayer(Engine &engine, SignalDirectory &directory, Stream &stream, const std::shared_ptr<Player> &player);
void pausePlayer(Engine &engine, Player &player, bool pause);
void stopPlayer(Stream &stream, Player &player);
bool startRecorder(Stream &stream, Recorder &recorder);
void stopRecorder(Recorder &recorder);

}  // namespace vx::media
