#pragma once
// How the engine finds what the interface keeps open by handle: the streams and their monitors. The
// engine keeps no table of them itself; a closed stream or monitor is simply not found.
#include <cstdint>
#include <memory>
#include <vector>

namespace vx::media {

class Stream;
struct Monitor;

class StreamDirectory {
 public:
  virtual ~StreamDirectory() = default;
  // These two take Engine::mutex_ themselves.
  virtual std::shared_ptr<Stream> stream(uint64_t id) = 0;
  virtual std::vector<std::shared_ptr<Stream>> openStreams() = 0;
  // Called holding Engine::mutex_, which also guards the monitor's fields.
  virtual Monitor *monitorLocked(uint64_t id) = 0;
};

}  // namespace vx::media
