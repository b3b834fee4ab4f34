#pragma once
// How the sessions and what uses them find a session by id among those the interface keeps open: a
// closed session is simply not found.
#include <cstdint>
#include <memory>

namespace vx::media {

class RtpSession;

class SessionDirectory {
 public:
  virtual ~SessionDirectory() = default;
  virtual std::shared_ptr<RtpSession> session(uint64_t id) = 0;  // takes Engine::mutex_
  virtual RtpSession *sessionLocked(uint64_t id) = 0;            // called holding Engine::mutex_
};

}  // namespace vx::media
