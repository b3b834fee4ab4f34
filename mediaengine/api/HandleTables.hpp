#pragma once
// The interface's handles: every object it opened, by its id, which is the handle it gave out. The core
// finds these objects only through the directories the tables implement. The tables are guarded by
// Engine::mutex_, which the interface holds to change a table together with the objects' fields.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "mediaengine/engine/Stream.hpp"
#include "mediaengine/engine/StreamDirectory.hpp"
#include "mediaengine/rtp/RtpSession.hpp"
#include "mediaengine/signals/SignalDirectory.hpp"
#include "mediaengine/signals/Signals.hpp"

namespace vx::media {

inline constexpr uint64_t kFirstHandleId = 0x1000;  // the first id handed out; ids are never reused

class HandleTables final : public StreamDirectory, public SignalDirectory {
 public:
  explicit HandleTables(std::mutex &guard) : guard_(guard) {}

  uint64_t newId() { return nextId_.fetch_add(1); }

  std::map<uint64_t, std::shared_ptr<Stream>> streams;
  std::map<uint64_t, std::shared_ptr<RtpSession>> sessions;
  std::map<uint64_t, std::shared_ptr<Generator>> generators;
  std::map<uint64_t, std::shared_ptr<Player>> players;
  std::map<uint64_t, std::shared_ptr<Recorder>> recorders;
  std::map<uint64_t, std::shared_ptr<Monitor>> monitors;

  std::shared_ptr<Stream> stream(uint64_t id) override;
  std::vector<std::shared_ptr<Stream>> openStreams() override;
  Monitor *monitorLocked(uint64_t id) override;
  std::shared_ptr<RtpSession> session(uint64_t id) override;
  RtpSession *sessionLocked(uint64_t id) override;
  std::shared_ptr<Generator> generator(uint64_t id) override;
  std::shared_ptr<Generator> takeGenerator(uint64_t id, std::shared_ptr<Stream> &owner) override;
  std::shared_ptr<Player> takePlayer(uint64_t id, std::shared_ptr<Stream> &owner) override;

 private:
  std::mutex &guard_;  // Engine::mutex_
  std::atomic<uint64_t> nextId_{kFirstHandleId};
};

}  // namespace vx::media
