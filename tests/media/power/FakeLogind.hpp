#pragma once
// A private message bus (a real dbus-daemon on a socket of the test's own) with a stand-in for
// logind on it: it hands out inhibitor locks as pipes whose far end the test watches, and sends
// PrepareForSleep when the test asks.
#include <systemd/sd-bus.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/detail/UniqueFd.hpp"
#include "tests/support/ChildProcess.hpp"

namespace vx::test {

class FakeLogind {
 public:
  struct Inhibitor {
    std::string what, who, why, mode;
    media::UniqueFd readEnd;  // hangs up when the holder lets the lock go
  };

  // Starts the bus and takes logind's name on it; `ready()` tells whether that worked, `log()` why not.
  FakeLogind();
  ~FakeLogind();
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  bool ready() const { return ready_; }
  std::string log() const;
  // The address for DBUS_SYSTEM_BUS_ADDRESS.
  const std::string& address() const { return address_; }

  // Sends PrepareForSleep(sleeping) from logind's name.
  void sendPrepareForSleep(bool sleeping);
  // Inhibitor locks handed out so far, and whether lock `index` is still held.
  std::size_t inhibitorCount();
  bool held(std::size_t index);
  Inhibitor describe(std::size_t index);

  // Answers Inhibit on the bus thread.
  static int onInhibit(sd_bus_message* message, void* self, sd_bus_error* error);

 private:
  void loop();

  std::string dir_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
  sd_bus* bus_ = nullptr;  // used by the bus thread alone once it runs
  bool ready_ = false;
  media::UniqueFd wake_;   // eventfd: a request or the stop is waiting

  std::mutex mutex_;
  std::vector<Inhibitor> inhibitors_;  // guarded by mutex_, as are the requests below
  std::vector<bool> sleepSignals_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vx::test
