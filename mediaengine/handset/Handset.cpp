/*
 * Reads the Linux input devices that report telephony keys on one background thread, turns their
 * key events into handset events through a fixed table, and hands each event to the callback of
 * every open handset. VXHandsetInit and VXHandsetShutdown keep a use count: the first Init builds
 * the reader, and the last Shutdown destroys it after the lock is released. Open handsets live in
 * a map keyed by a counter id, and that id is cast to the opaque VXHandset. gHandsetMutex guards
 * the map, the counters and the reader, but callbacks run on a copy of the map taken outside the
 * lock.
 */
#include "mediaengine/handset/Handset.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::media {
namespace {

constexpr int kMaxCallState = 7;  // states above are shown as idle
constexpr const char *kInputDir = "/dev/input";

// Linux key → handset event. pressValue/releaseValue: the first value sent; kNone sends nothing.
constexpr long kNone = LONG_MIN;
struct KeyRow {
  int code;
  int event;
  long pressValue, releaseValue;
};
// Worked rows: translateKey(KEY_VOLUMEDOWN, 1) gives {6, -1, 0}. Releasing a numeric key gives
// nothing. KEY_MICMUTE gives 1 when pressed and 0 when released. The hook switch gives 0 when
// pressed and 1 when released.
constexpr std::array kKeys{
    KeyRow{KEY_PHONE, 0, 0, 1},  // hook switch: off hook while held
    KeyRow{KEY_NUMERIC_0, 1, '0', kNone},      KeyRow{KEY_NUMERIC_1, 1, '1', kNone},
    KeyRow{KEY_NUMERIC_2, 1, '2', kNone},      KeyRow{KEY_NUMERIC_3, 1, '3', kNone},
    KeyRow{KEY_NUMERIC_4, 1, '4', kNone},      KeyRow{KEY_NUMERIC_5, 1, '5', kNone},
    KeyRow{KEY_NUMERIC_6, 1, '6', kNone},      KeyRow{KEY_NUMERIC_7, 1, '7', kNone},
    KeyRow{KEY_NUMERIC_8, 1, '8', kNone},      KeyRow{KEY_NUMERIC_9, 1, '9', kNone},
    KeyRow{KEY_NUMERIC_STAR, 1, '*', kNone},   KeyRow{KEY_NUMERIC_POUND, 1, '#', kNone},
    KeyRow{KEY_NUMERIC_A, 1, 'A', kNone},      KeyRow{KEY_NUMERIC_B, 1, 'B', kNone},
    KeyRow{KEY_NUMERIC_C, 1, 'C', kNone},      KeyRow{KEY_NUMERIC_D, 1, 'D', kNone},
    KeyRow{KEY_MICMUTE, 2, 1, 0},
    KeyRow{KEY_VOLUMEUP, 6, 1, kNone},         KeyRow{KEY_VOLUMEDOWN, 6, -1, kNone},
    KeyRow{KEY_SEND, 7, 0, kNone},
};

struct OpenHandset {
  VXHandsetCallback callback;
  void *user;
  int callState = 0;
};

// The reader of telephony input devices, one thread for all of them.
class InputReader {
 public:
  // Scans /dev/input for nodes named event* and keeps the non-blocking ones that pass isTelephony.
  // The name comes from the first device that passes. The thread starts only when at least one
  // device was kept.
  InputReader() {
    if (DIR *dir = ::opendir(kInputDir)) {
      while (const dirent *e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, "event", 5) != 0) continue;
        const std::string path = std::string(kInputDir) + "/" + e->d_name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (isTelephony(fd)) {
          fds_.push_back(fd);
          char name[256] = {};
          // The buffer is one byte bigger than the size given to the ioctl, so the name always
          // stays terminated.
          if (name_.empty() && ::ioctl(fd, EVIOCGNAME(sizeof name - 1), name) >= 0) name_ = name;
        } else {
          ::close(fd);
        }
      }
      ::closedir(dir);
    }
    if (fds_.empty()) return;
    // The thread polls this eventfd together with the devices, and the destructor writes to it to
    // stop the thread.
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "vx-handset");
      run();
    });
  }
  // The eventfd write wakes poll and the thread is joined before any fd is closed, so the thread
  // never polls a closed descriptor.
  ~InputReader() {
    if (thread_.joinable()) {
      uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(stop_, &one, sizeof one);
      thread_.join();
    }
    for (int fd : fds_) ::close(fd);
    if (stop_ >= 0) ::close(stop_);
  }
  const std::string &name() const { return name_; }

 private:
  static bool isTelephony(int fd) {
    // One bit per key code, packed into longs. For example, with 64-bit longs, code 130 is word 2,
    // bit 2.
    std::array<unsigned long, KEY_MAX / (8 * sizeof(unsigned long)) + 1> bits{};
    if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof bits), bits.data()) < 0) return false;
    auto has = [&](int code) { return (bits[code / (8 * sizeof(unsigned long))] >> (code % (8 * sizeof(unsigned long)))) & 1; };
    return has(KEY_PHONE) || has(KEY_NUMERIC_0);
  }
  void run() {
    // Slot 0 is the stop eventfd, and each device follows in the order of fds_.
    std::vector<pollfd> polls{{stop_, POLLIN, 0}};
    for (int fd : fds_) polls.push_back({fd, POLLIN, 0});
    for (;;) {
      // A failed poll, such as one interrupted by a signal, is simply retried.
      if (::poll(polls.data(), polls.size(), -1) < 0) continue;
      if (polls[0].revents) return;
      for (size_t i = 1; i < polls.size(); ++i) {
        if (!(polls[i].revents & POLLIN)) {
          // poll ignores a negative fd, so an unplugged device is dropped while the others keep
          // working.
          if (polls[i].revents & (POLLERR | POLLHUP)) polls[i].fd = -1;  // unplugged: the call goes on
          continue;
        }
        input_event ev{};
        // Reads until the non-blocking fd runs dry. Only EV_KEY events are passed on, and EV_SYN
        // and the others are skipped.
        while (::read(polls[i].fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev))
          if (ev.type == EV_KEY) handsetKey(ev.code, ev.value);
      }
    }
  }
  std::vector<int> fds_;
  int stop_ = -1;
  std::string name_;
  std::thread thread_;
};

std::mutex gHandsetMutex;  // guards everything below
int gServiceUsers = 0;
// Ids start at 1, so no handle is ever null, and a null handle is what VXHandsetOpen returns on
// failure.
uint64_t gNextHandset = 1;
std::map<uint64_t, OpenHandset> gHandsets;
std::unique_ptr<InputReader> gReader;

uint64_t idOf(VXHandset h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

}  // namespace

std::optional<HandsetEvent> translateKey(int code, int value) {
  for (const KeyRow &row : kKeys) {
    if (row.code != code) continue;
    // Only the first row with a matching code counts. An unknown code, and any value other than 0
    // or 1, yields nothing.
    const long v = value == 1 ? row.pressValue : value == 0 ? row.releaseValue : kNone;  // 2 is auto-repeat
    if (v == kNone) return std::nullopt;
    return HandsetEvent{row.event, v, 0};
  }
  return std::nullopt;
}

bool handsetKey(int code, int value) {
  std::optional<HandsetEvent> event = translateKey(code, value);
  if (!event) return false;
  // The handsets are copied under the lock and called outside it, so a callback may call back into
  // the handset functions. A handset closed after the copy can still receive this one event.
  std::vector<std::pair<uint64_t, OpenHandset>> targets;
  {
    std::lock_guard lock(gHandsetMutex);
    targets.assign(gHandsets.begin(), gHandsets.end());
  }
  for (auto &[id, h] : targets)
    h.callback(reinterpret_cast<VXHandset>(static_cast<uintptr_t>(id)), h.user, event->event, event->value1,
               event->value2);
  return true;
}

int handsetCallState(VXHandset handset) {
  std::lock_guard lock(gHandsetMutex);
  auto it = gHandsets.find(idOf(handset));
  return it == gHandsets.end() ? -1 : it->second.callState;
}

}  // namespace vx::media

using namespace vx::media;

extern "C" {

int VXHandsetInit(void) {
  std::lock_guard lock(gHandsetMutex);
  // The reader opens its devices and starts its thread under the lock. The call succeeds even when
  // no telephony device exists.
  if (gServiceUsers++ == 0) gReader = std::make_unique<InputReader>();
  return VX_OK;
}

int VXHandsetShutdown(void) {
  std::unique_ptr<InputReader> reader;
  {
    std::lock_guard lock(gHandsetMutex);
    if (gServiceUsers == 0) return VX_E_NOTINIT;
    // Open handsets stay in the map after the last shutdown, and only the reader goes.
    if (--gServiceUsers == 0) reader = std::move(gReader);
  }
  return VX_OK;  // the reader's thread is joined here, outside the lock its events take
}

int VXHandsetNameGet(char *name, int size) {
  if (!name || size <= 0) return VX_E_INVALIDARG;
  std::lock_guard lock(gHandsetMutex);
  if (gServiceUsers == 0) return VX_E_NOTINIT;
  const std::string &text = gReader ? gReader->name() : std::string();
  // For example, size 5 and the name "USB Phone" copy "USB " and return VX_E_BUFFER. With no
  // device, the result is an empty text and VX_OK.
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(name, text.data(), n);
  name[n] = '\0';
  return n == text.size() ? VX_OK : VX_E_BUFFER;
}

VXHandset VXHandsetOpen(VXHandsetCallback callback, void *user) {
  if (!callback) return nullptr;
  std::lock_guard lock(gHandsetMutex);
  // Refused before VXHandsetInit, and also after the last shutdown.
  if (gServiceUsers == 0) return nullptr;
  const uint64_t id = gNextHandset++;
  gHandsets[id] = {callback, user, 0};
  return reinterpret_cast<VXHandset>(static_cast<uintptr_t>(id));
}

int VXHandsetClose(VXHandset handset) {
  std::lock_guard lock(gHandsetMutex);
  return gHandsets.erase(idOf(handset)) ? VX_OK : VX_E_HANDLE;
}

int VXHandsetCallStateSet(VXHandset handset, int state, int line) {
  if (line < 0) return VX_E_INVALIDARG;
  std::lock_guard lock(gHandsetMutex);
  auto it = gHandsets.find(idOf(handset));
  if (it == gHandsets.end()) return VX_E_HANDLE;
  // Any state outside 0..kMaxCallState is stored as 0, so -1 and 9 both become 0. line is only
  // checked for being non-negative.
  it->second.callState = state >= 0 && state <= kMaxCallState ? state : 0;
  return VX_OK;
}

}  // extern "C"
