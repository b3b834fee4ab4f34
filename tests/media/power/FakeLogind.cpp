/*
 * Runs a dbus-daemon on a socket in a scratch folder, connects to it with sd-bus, and serves
 * logind's manager object under logind's name there. Inhibit calls are answered on the bus thread
 * with the write end of a new pipe. The read end is kept, so held() can tell from a hang-up
 * whether the caller still holds the lock. Test threads queue PrepareForSleep requests under the
 * mutex and wake the bus thread through an eventfd; once that thread runs, it alone uses the bus.
 */
#include "tests/media/power/FakeLogind.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "media/power/PowerLimits.hpp"
#include "tests/runtime/thread/WaitFor.hpp"

namespace vx::test {
namespace {

// Inhibit takes four strings and returns a descriptor ("h"); PrepareForSleep carries one boolean.
const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", FakeLogind::onInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_VTABLE_END,
};

// Listens on the test's socket and lets any user own names and send or receive, so the test
// process can take logind's name.
constexpr const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

}  // namespace

// Each failing step returns with ready_ false and no bus thread started, so the destructor skips
// the stop and join.
FakeLogind::FakeLogind() {
  char pattern[] = "/tmp/vx-bus-XXXXXX";
  dir_ = ::mkdtemp(pattern);
  std::string socket = dir_ + "/bus";
  address_ = "unix:path=" + socket;
  std::string config = kConfig;
  // 8 is the length of "@SOCKET@".
  config.replace(config.find("@SOCKET@"), 8, socket);
  std::ofstream(dir_ + "/bus.conf") << config;
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile"},
      dir_ + "/daemon.log");
  // Waits until the socket appears or the daemon exits; a daemon that has exited counts as failure
  // even if its socket exists.
  if (!daemon_->started() || !waitFor([&] { return std::filesystem::exists(socket) || !daemon_->running(); }) ||
      !daemon_->running()) {
    return;
  }
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // set_bus_client makes the connection greet the bus, which is needed before it can request a
  // name.
  if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address_.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
      sd_bus_start(bus_) < 0) {
    return;
  }
  if (sd_bus_add_object_vtable(bus_, nullptr, power::kLogindPath, power::kLogindManager, kManager, this) < 0 ||
      sd_bus_request_name(bus_, power::kLogindService, 0) < 0) {
    return;
  }
  ready_ = true;
  // Started last; from here on only this thread uses bus_.
  thread_ = std::thread([this] { loop(); });
}

// stop_ is set under the mutex before the eventfd write, so the loop, woken from poll, sees it and
// returns before the bus is closed.
FakeLogind::~FakeLogind() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    std::uint64_t one = 1;
    (void)::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
  // Closed only after the bus thread is joined, and before the daemon goes.
  if (bus_) sd_bus_flush_close_unref(bus_);
  daemon_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string FakeLogind::log() const { return daemon_ ? daemon_->output() : std::string(); }

int FakeLogind::onInhibit(sd_bus_message* message, void* self, sd_bus_error*) {
  auto& fake = *static_cast<FakeLogind*>(self);
  const char* fields[4] = {};
  if (sd_bus_message_read(message, "ssss", &fields[0], &fields[1], &fields[2], &fields[3]) < 0) return 0;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -errno;
  // writeEnd closes when this returns; from then on, only the caller's copy keeps the pipe from
  // hanging up.
  media::UniqueFd writeEnd(ends[1]);
  {
    std::lock_guard lock(fake.mutex_);
    fake.inhibitors_.push_back({fields[0], fields[1], fields[2], fields[3], media::UniqueFd(ends[0])});
  }
  return sd_bus_reply_method_return(message, "h", writeEnd.get());  // the reply holds its own copy
}

void FakeLogind::loop() {
  for (;;) {
    // Handles every pending bus message before sleeping, so nothing queued waits behind poll.
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {wake_.get(), POLLIN, 0}};
    ::poll(fds, 2, -1);
    // The eventfd is nonblocking, so this read does nothing when the wake came from the bus.
    std::uint64_t value = 0;
    (void)::read(wake_.get(), &value, sizeof value);
    std::vector<bool> signals;
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      // Requests are taken under the lock and emitted outside it, in the order they were queued.
      signals.swap(sleepSignals_);
    }
    for (bool sleeping : signals) {
      sd_bus_emit_signal(bus_, power::kLogindPath, power::kLogindManager, power::kSleepSignal, "b", sleeping ? 1 : 0);
    }
    // Flushes, so the signals leave before poll sleeps again.
    sd_bus_flush(bus_);
  }
}

void FakeLogind::sendPrepareForSleep(bool sleeping) {
  {
    std::lock_guard lock(mutex_);
    sleepSignals_.push_back(sleeping);
  }
  std::uint64_t one = 1;
  (void)::write(wake_.get(), &one, sizeof one);
}

std::size_t FakeLogind::inhibitorCount() {
  std::lock_guard lock(mutex_);
  return inhibitors_.size();
}

// Returns false for an index not yet handed out.
bool FakeLogind::held(std::size_t index) {
  std::lock_guard lock(mutex_);
  if (index >= inhibitors_.size()) return false;
  pollfd fd{inhibitors_[index].readEnd.get(), POLLIN, 0};
  // A zero timeout returns 0 while nothing is pending on the read end; once every write end is
  // closed, poll reports a hang-up and the lock counts as let go.
  return ::poll(&fd, 1, 0) == 0;
}

FakeLogind::Inhibitor FakeLogind::describe(std::size_t index) {
  std::lock_guard lock(mutex_);
  const Inhibitor& found = inhibitors_.at(index);
  // Copies only the strings; the descriptor stays with the fake, so the returned readEnd is empty.
  return {found.what, found.who, found.why, found.mode, media::UniqueFd()};
}

}  // namespace vx::test
