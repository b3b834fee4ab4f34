#include "media/power/CVXPowerManagement.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "media/detail/UniqueFd.hpp"
#include "media/power/PowerLimits.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

using media::UniqueFd;

// What the thread logs for each event it passes on; other events are logged and dropped.
struct EventText {
  DWORD event;
  const char* text;
};
constexpr EventText kEventTexts[] = {
    {power::kQuerySuspendFailed, "CVXPowerManagement: PBT_APMQUERYSUSPENDFAILED received"},
    {power::kSuspend, "CVXPowerManagement: PBT_APMSUSPEND received"},
    {power::kResumeCritical, "CVXPowerManagement: PBT_APMRESUMECRITICAL received"},
    {power::kResumeSuspend, "CVXPowerManagement: PBT_APMRESUMESUSPEND received"},
};

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SlotDeleter {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotDeleter>;

// One run of the power thread: what the first user gave and what the thread owns.
struct PowerRun {
  PowerCallback callback = nullptr;
  void* userData = nullptr;
  UniqueFd stop;    // eventfd: written once to end the thread
  UniqueFd inject;  // eventfd: injected events are queued
  std::mutex injectedMutex;
  std::deque<std::pair<DWORD, DWORD>> injected;  // guarded by injectedMutex
  std::thread thread;

  int busError = 0;  // of opening the bus, before the thread started

  // Owned by the power thread alone (the bus once the thread runs).
  BusPtr bus;
  SlotPtr sleepMatch;
  SlotPtr inhibitCall;
  UniqueFd inhibitor;  // the delay lock logind handed out; closing it lets the machine sleep
};

void signal(const UniqueFd& eventFd) {
  std::uint64_t one = 1;
  while (::write(eventFd.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void deliver(PowerRun& run, DWORD event, DWORD flags) {
  if (event == power::kQuerySuspend) {
    Log(power::kLogChannel, LOG_INFO, "CVXPowerManagement: PBT_APMQUERYSUSPEND(%lu) received",
        static_cast<unsigned long>(flags));
    bool allow = run.callback(event, flags, run.userData);
    Log(power::kLogChannel, LOG_INFO, "CVXPowerManagement: PBT_APMQUERYSUSPEND returning %s", allow ? "OK" : "DENY");
    return;
  }
  const EventText* known = std::find_if(std::begin(kEventTexts), std::end(kEventTexts),
                                        [&](const EventText& row) { return row.event == event; });
  if (known == std::end(kEventTexts)) {
    Log(power::kLogChannel, LOG_INFO, "CVXPowerManagement: WM_POWERBROADCAST(%lu, %lu) received",
        static_cast<unsigned long>(event), static_cast<unsigned long>(flags));
    return;
  }
  Log(power::kLogChannel, LOG_INFO, "%s", known->text);
  run.callback(event, 0, run.userData);
}

int onInhibitReply(sd_bus_message* reply, void* context, sd_bus_error*) {
  auto& run = *static_cast<PowerRun*>(context);
  run.inhibitCall.reset();
  int fd = -1;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    Log(power::kLogChannel, LOG_INFO, "CVXPowerManagement: no sleep delay: %s", error->message ? error->message : "");
  } else if (sd_bus_message_read(reply, "h", &fd) >= 0) {
    run.inhibitor.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 3));  // the message owns `fd`
  }
  return 0;
}

void takeInhibitor(PowerRun& run) {
  if (run.inhibitor.valid() || run.inhibitCall) return;
  sd_bus_slot* slot = nullptr;
  if (sd_bus_call_method_async(run.bus.get(), &slot, power::kLogindService, power::kLogindPath, power::kLogindManager,
                               "Inhibit", onInhibitReply, &run, "ssss", power::kInhibitWhat, power::kInhibitWho,
                               power::kInhibitWhy, power::kInhibitMode) >= 0) {
    run.inhibitCall.reset(slot);
  }
}

int onPrepareForSleep(sd_bus_message* message, void* context, sd_bus_error*) {
  auto& run = *static_cast<PowerRun*>(context);
  int sleeping = 0;
  if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
  if (sleeping) {
    deliver(run, power::kSuspend, 0);
    run.inhibitor.reset();  // the phone is ready: let the machine go
  } else {
    deliver(run, power::kResumeSuspend, 0);
    takeInhibitor(run);
  }
  return 0;
}

// Connects to the system bus, listens for sleep and asks for the delay lock; every step is
// asynchronous so a slow or absent bus never holds up PowerShutdown.
void connectBus(PowerRun& run) {
  if (!run.bus) {
    Log(power::kLogChannel, LOG_TRACE, "CVXPowerManagement: no system bus (%s), sleep is not watched",
        std::strerror(-run.busError));
    return;
  }
  sd_bus* bus = run.bus.get();
  sd_bus_slot* slot = nullptr;
  if (sd_bus_match_signal_async(bus, &slot, power::kLogindService, power::kLogindPath, power::kLogindManager,
                                power::kSleepSignal, onPrepareForSleep, nullptr, &run) < 0) {
    run.bus.reset();
    return;
  }
  run.sleepMatch.reset(slot);
  takeInhibitor(run);
}

void dropBus(PowerRun& run) {
  run.inhibitCall.reset();
  run.sleepMatch.reset();
  run.inhibitor.reset();
  run.bus.reset();
}

// Milliseconds until the bus wants to be processed again, -1 for no limit.
int busTimeout(sd_bus* bus) {
  std::uint64_t until = 0;
  if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return -1;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
  if (until <= nowUsec) return 0;
  return static_cast<int>(std::min<std::uint64_t>((until - nowUsec + 999) / 1000, INT32_MAX));
}

void threadProc(PowerRun& run) {
  connectBus(run);
  for (;;) {
    if (run.bus) {
      int processed = 0;
      while ((processed = sd_bus_process(run.bus.get(), nullptr)) > 0) {
      }
      if (processed < 0) {
        Log(power::kLogChannel, LOG_TRACE, "CVXPowerManagement: system bus lost (%s)", std::strerror(-processed));
        dropBus(run);
      }
    }
    pollfd fds[3] = {{run.stop.get(), POLLIN, 0}, {run.inject.get(), POLLIN, 0}, {-1, 0, 0}};
    int timeout = -1;
    if (run.bus) {
      fds[2].fd = sd_bus_get_fd(run.bus.get());
      fds[2].events = static_cast<short>(std::max(sd_bus_get_events(run.bus.get()), 0));
      timeout = busTimeout(run.bus.get());
    }
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    if (fds[1].revents) {
      std::uint64_t value = 0;
      while (::read(run.inject.get(), &value, sizeof value) < 0 && errno == EINTR) {
      }
      for (;;) {
        std::pair<DWORD, DWORD> event;
        {
          std::lock_guard lock(run.injectedMutex);
          if (run.injected.empty()) break;
          event = run.injected.front();
          run.injected.pop_front();
        }
        deliver(run, event.first, event.second);
      }
    }
  }
  dropBus(run);
}

class PowerMonitor {
 public:
  static PowerMonitor& Instance() {
    // Never destroyed: a control object may shut the monitor down while the process ends.
    static PowerMonitor* const monitor = new PowerMonitor;
    return *monitor;
  }

  void Initialize(PowerCallback callback, void* userData) {
    std::vector<std::unique_ptr<PowerRun>> ended;
    {
      std::lock_guard lock(mutex_);
      ++count_;
      Log(power::kLogChannel, LOG_TRACE, "CVXPowerManagement::Initialize(%p, %lu)", reinterpret_cast<void*>(callback),
          count_);
      if (count_ != 1) return;
      auto run = std::make_unique<PowerRun>();
      run->callback = callback;
      run->userData = userData;
      run->stop.reset(::eventfd(0, EFD_CLOEXEC));
      run->inject.reset(::eventfd(0, EFD_CLOEXEC));
      if (callback == nullptr || !run->stop.valid() || !run->inject.valid()) {
        Log(power::kLogChannel, LOG_ERROR, "CVXPowerManagement: cannot start the power thread");
        return;
      }
      // Opening the bus reads the environment: here, on the caller's thread, as the caller may set
      // variables; getenv on the power thread could meet such a setenv and read freed memory.
      sd_bus* bus = nullptr;
      run->busError = sd_bus_open_system(&bus);
      run->bus.reset(run->busError < 0 ? nullptr : bus);
      PowerRun* raw = run.get();
      run->thread = std::thread([raw] { threadProc(*raw); });
      pthread_setname_np(run->thread.native_handle(), power::kThreadName);
      run_ = std::move(run);
      takeEndedRuns(ended);
    }
    for (auto& run : ended) run->thread.join();
  }

  void Shutdown() {
    std::unique_ptr<PowerRun> stopped;
    {
      std::lock_guard lock(mutex_);
      Log(power::kLogChannel, LOG_TRACE, "CVXPowerManagement::Shutdown()");
      if (count_ == 0) return;
      if (--count_ != 0 || !run_) return;
      signal(run_->stop);
      if (run_->thread.get_id() == std::this_thread::get_id()) {
        ended_.push_back(std::move(run_));  // called from the callback: joined by the next start
        return;
      }
      stopped = std::move(run_);
    }
    stopped->thread.join();
  }

  bool Inject(DWORD event, DWORD flags) {
    std::lock_guard lock(mutex_);
    if (!run_) return false;
    {
      std::lock_guard queued(run_->injectedMutex);
      run_->injected.emplace_back(event, flags);
    }
    signal(run_->inject);
    return true;
  }

 private:
  PowerMonitor() = default;

  void takeEndedRuns(std::vector<std::unique_ptr<PowerRun>>& out) {
    std::thread::id self = std::this_thread::get_id();
    auto others = std::stable_partition(ended_.begin(), ended_.end(),
                                        [&](const auto& run) { return run->thread.get_id() == self; });
    std::move(others, ended_.end(), std::back_inserter(out));
    ended_.erase(others, ended_.end());
  }

  // Lock order: mutex_ before a run's injectedMutex. No callback runs under either.
  std::mutex mutex_;
  unsigned long count_ = 0;                        // guarded by mutex_
  std::unique_ptr<PowerRun> run_;                  // guarded by mutex_
  std::vector<std::unique_ptr<PowerRun>> ended_;  // guarded by mutex_: stopped from their own callback
};

}  // namespace

void CVXPowerManagement::PowerInitialize(PowerCallback callback, void* userData, void* /*instance*/) {
  PowerMonitor::Instance().Initialize(callback, userData);
}

void CVXPowerManagement::PowerShutdown() { PowerMonitor::Instance().Shutdown(); }

bool CVXPowerManagement::InjectPowerEvent(DWORD event, DWORD flags) {
  return PowerMonitor::Instance().Inject(event, flags);
}

}  // namespace vx
