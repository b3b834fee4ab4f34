#pragma once
// Handles of the interface: an object's id is its handle, looked up in the handle tables; a
// handle of a closed object is simply not found. Exceptions end at the interface as error codes.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "mediaengine/api/HandledEngine.hpp"
#include "mediaengine/include/VXSSip.h"

namespace vx::media {

class Stream;
class RtpSession;

template <typename H>
uint64_t idOf(H handle) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

template <typename H>
H handleOf(uint64_t id) {
  return reinterpret_cast<H>(static_cast<uintptr_t>(id));
}

template <typename Fn>
int guarded(Fn &&fn) {
  try {
    return fn();
  } catch (...) {
    return VX_E_FAIL;
  }
}

template <typename T, typename Fn>
T guardedHandle(Fn &&fn) {
  try {
    return fn();
  } catch (...) {
    return nullptr;
  }
}

// Looks a handle up in one of the handle tables.
template <typename T>
std::shared_ptr<T> find(Engine &engine, std::map<uint64_t, std::shared_ptr<T>> &table, uint64_t id) {
  std::lock_guard lock(engine.mutex_);
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}

struct StreamRef {
  std::shared_ptr<HandledEngine> engine;
  std::shared_ptr<Stream> stream;
};
// The stream a handle names; a null stream for a handle no longer (or never) open.
StreamRef lookupStream(VXStream handle);

struct RtpRef {
  std::shared_ptr<HandledEngine> engine;
  std::shared_ptr<RtpSession> rtp;
};
RtpRef lookupRtp(VXStreamRtp handle);
// What a call on a handle not found answers: the handle is stale, or the engine is not running.
int missing(const std::shared_ptr<HandledEngine> &engine);

}  // namespace vx::media
