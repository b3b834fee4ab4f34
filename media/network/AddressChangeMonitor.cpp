// The process-wide address-change monitor: a thread that reads the kernel's address and link
// notifications from a NETLINK_ROUTE socket and calls every registered function once per burst.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/detail/UniqueFd.hpp"
#include "media/network/CVXNetworkAdapter.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;
using media::UniqueFd;

enum class Wake { Stop, Change, Simulated, Failed };

// One run of the monitor thread with the descriptors it owns.
struct Run {
  UniqueFd netlink;
  UniqueFd stop;       // eventfd: written once to end the thread
  UniqueFd simulate;   // eventfd: the test seam's change
  std::atomic<bool> stopping{false};
  std::thread thread;
};

void signal(const UniqueFd& eventFd) {
  std::uint64_t one = 1;
  while (::write(eventFd.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void consume(const UniqueFd& eventFd) {
  std::uint64_t value = 0;
  while (::read(eventFd.get(), &value, sizeof value) < 0 && errno == EINTR) {
  }
}

// Reads every queued notification. True when one of them (from the kernel) reports an address
// or link change, or the queue overflowed; false when there was none.
bool drainNetlink(const UniqueFd& netlink, bool& failed) {
  bool changed = false;
  alignas(nlmsghdr) char buffer[network::kNetlinkBuffer];
  for (;;) {
    sockaddr_nl sender{};
    socklen_t senderLength = sizeof sender;
    ssize_t n = ::recvfrom(netlink.get(), buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender),
                           &senderLength);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return changed;
      if (errno == ENOBUFS) {  // notifications were lost: something changed
        changed = true;
        continue;
      }
      failed = true;
      return changed;
    }
    if (sender.nl_pid != 0) continue;  // only the kernel speaks for the interfaces
    int length = static_cast<int>(n);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, length);
         message = NLMSG_NEXT(message, length)) {
      switch (message->nlmsg_type) {
        case RTM_NEWADDR:
        case RTM_DELADDR:
        case RTM_NEWLINK:
        case RTM_DELLINK:
          changed = true;
          break;
        default:
          break;
      }
    }
  }
}

// Blocks until the next change, coalescing a burst: after the first notification it reads on
// until the socket stays quiet for kBurstQuiet (or kBurstLongest has passed).
Wake waitForChange(Run& run) {
  pollfd fds[3] = {{run.stop.get(), POLLIN, 0}, {run.simulate.get(), POLLIN, 0}, {run.netlink.get(), POLLIN, 0}};
  bool failed = false;
  for (;;) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return Wake::Failed;
    }
    if (fds[0].revents) return Wake::Stop;
    if (fds[1].revents) {
      consume(run.simulate);
      return Wake::Simulated;
    }
    if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) return Wake::Failed;
    if (drainNetlink(run.netlink, failed)) break;
    if (failed) return Wake::Failed;
  }
  const Clock::time_point longest = Clock::now() + network::kBurstLongest;
  pollfd burst[2] = {{run.stop.get(), POLLIN, 0}, {run.netlink.get(), POLLIN, 0}};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(longest - Clock::now());
    if (left.count() <= 0) break;
    int ready = ::poll(burst, 2, static_cast<int>(std::min(left, network::kBurstQuiet).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Wake::Failed;
    if (ready == 0) break;
    if (burst[0].revents) return Wake::Stop;
    drainNetlink(run.netlink, failed);
    if (failed) return Wake::Failed;
  }
  return Wake::Change;
}

class AddressChangeRegistry {
 public:
  static AddressChangeRegistry& Instance() {
    // Never destroyed: a control object may unregister while the process ends.
    static AddressChangeRegistry* const registry = new AddressChangeRegistry;
    return *registry;
  }

  std::uintptr_t Register(AddressChangeCallback callback, void* userData) {
    if (callback == nullptr) return 0;
    std::vector<std::unique_ptr<Run>> ended;
    {
      std::lock_guard lock(mutex_);
      if (callbacks_.count(callback) != 0) return 0;
      if (!run_) {
        std::unique_ptr<Run> run = start();
        if (!run) return 0;
        run_ = std::move(run);
        takeEndedRuns(ended);
      }
      callbacks_.emplace(callback, userData);
    }
    joinAll(ended);
    return reinterpret_cast<std::uintptr_t>(callback);
  }

  void Unregister(AddressChangeCallback callback) {
    std::vector<std::unique_ptr<Run>> ended;
    {
      std::unique_lock lock(mutex_);
      if (callbacks_.erase(callback) == 0) return;
      // The caller may free the callback's data once we return: let a call in progress end first.
      if (!onMonitorThread()) callDone_.wait(lock, [&] { return calling_ != callback; });
      if (callbacks_.empty() && run_) {
        run_->stopping = true;
        signal(run_->stop);
        ended_.push_back(std::move(run_));
      }
      takeEndedRuns(ended);
    }
    joinAll(ended);
  }

  bool Simulate() {
    std::lock_guard lock(mutex_);
    if (!run_) return false;
    signal(run_->simulate);
    return true;
  }

 private:
  AddressChangeRegistry() = default;

  std::unique_ptr<Run> start() {
    auto run = std::make_unique<Run>();
    run->netlink.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    run->stop.reset(::eventfd(0, EFD_CLOEXEC));
    run->simulate.reset(::eventfd(0, EFD_CLOEXEC));
    if (!run->netlink.valid() || !run->stop.valid() || !run->simulate.valid() ||
        ::bind(run->netlink.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      Log(network::kLogChannel, LOG_ERROR, "CVXNetworkAdapter::ThreadProc() : Could not register for notification");
      return nullptr;
    }
    Run* raw = run.get();
    run->thread = std::thread([this, raw] { threadProc(*raw); });
    pthread_setname_np(run->thread.native_handle(), network::kMonitorThreadName);
    return run;
  }

  void threadProc(Run& run) {
    for (;;) {
      Wake wake = waitForChange(run);
      if (wake == Wake::Stop) return;
      if (wake == Wake::Failed) {
        Log(network::kLogChannel, LOG_ERROR, "CVXNetworkAdapter::ThreadProc() : Could not register for notification");
        return;
      }
      Log(network::kLogChannel, LOG_WARNING, "CVXNetworkAdapter::ThreadProc() : Notification of address change");
      callAll(run);
    }
  }

  // Calls each callback in address order without holding the lock; a callback may register or
  // unregister others (or itself) and is found or missed by the walk as the map then stands.
  void callAll(Run& run) {
    std::unique_lock lock(mutex_);
    auto next = callbacks_.begin();
    while (!run.stopping && next != callbacks_.end()) {
      AddressChangeCallback callback = next->first;
      void* userData = next->second;
      calling_ = callback;
      lock.unlock();
      callback(userData);
      lock.lock();
      calling_ = nullptr;
      callDone_.notify_all();
      next = callbacks_.upper_bound(callback);
    }
  }

  bool onMonitorThread() const {
    std::thread::id self = std::this_thread::get_id();
    if (run_ && run_->thread.get_id() == self) return true;
    return std::any_of(ended_.begin(), ended_.end(), [&](const auto& run) { return run->thread.get_id() == self; });
  }

  // Moves the stopped runs that the calling thread may join into `out` (a thread cannot join
  // itself: a run stopped from its own callback waits for the next registration).
  void takeEndedRuns(std::vector<std::unique_ptr<Run>>& out) {
    std::thread::id self = std::this_thread::get_id();
    auto others = std::stable_partition(ended_.begin(), ended_.end(),
                                        [&](const auto& run) { return run->thread.get_id() == self; });
    std::move(others, ended_.end(), std::back_inserter(out));
    ended_.erase(others, ended_.end());
  }

  static void joinAll(std::vector<std::unique_ptr<Run>>& runs) {
    for (auto& run : runs) run->thread.join();
  }

  // Lock order: mutex_ is the only lock here and no callback runs under it.
  std::mutex mutex_;
  std::condition_variable callDone_;
  std::map<AddressChangeCallback, void*, std::less<>> callbacks_;  // guarded by mutex_
  AddressChangeCallback calling_ = nullptr;                        // guarded by mutex_: the call in progress
  std::unique_ptr<Run> run_;                                       // guarded by mutex_: the running monitor
  std::vector<std::unique_ptr<Run>> ended_;                        // guarded by mutex_: stopped, not yet joined
};

}  // namespace

std::uintptr_t CVXNetworkAdapter::RegisterAddressChange(AddressChangeCallback callback, void* userData) {
  return AddressChangeRegistry::Instance().Register(callback, userData);
}

void CVXNetworkAdapter::UnregisterAddressChange(AddressChangeCallback callback) {
  AddressChangeRegistry::Instance().Unregister(callback);
}

bool CVXNetworkAdapter::SimulateAddressChange() { return AddressChangeRegistry::Instance().Simulate(); }

}  // namespace vx
