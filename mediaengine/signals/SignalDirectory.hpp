#pragma once
// How a signal finds what the interface keeps open by handle: the sessions it is sent to, and itself
// when it ends on its own, which a stop may have done first.
#include <cstdint>
#include <memory>

#include "mediaengine/rtp/SessionDirectory.hpp"

namespace vx::media {

class Stream;
struct Generator;
struct Player;

class SignalDirectory : public SessionDirectory {
 public:
  // Each takes Engine::mutex_ itself. A take removes the signal, with `owner` its stream while open.
  virtual std::shared_ptr<Generator> generator(uint64_t id) = 0;
  virtual std::shared_ptr<Generator> takeGenerator(uint64_t id, std::shared_ptr<Stream> &owner) = 0;
  virtual std::shared_ptr<Player> takePlayer(uint64_t id, std::shared_ptr<Stream> &owner) = 0;
};

}  // namespace vx::media
