#pragma once
// Shared pieces of the media engine tests: an event log fed by the stream callback, a scratch folder
// with tone files, and an engine running the file backend (each stream reads and writes its own WAV).
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mediaengine/include/VXSSip.h"
#include "tests/support/Goertzel.hpp"
#include "tests/support/Wav.hpp"

namespace vx::test {

constexpr int kToneRate = 16000;
constexpr double kToneA = 1000.0;  // what side A says
constexpr double kToneB = 440.0;   // what side B says
constexpr auto kDeadline = std::chrono::seconds(10);

struct Event {
  VXStream stream;
  int event;
  uintptr_t handle;
  long value;
};

class EventLog {
 public:
  static void callback(VXStream stream, void *user, int event, uintptr_t handle, long value) {
    auto *log = static_cast<EventLog *>(user);
    std::lock_guard lock(log->mutex_);
    log->events_.push_back({stream, event, handle, value});
    log->cv_.notify_all();
  }
  // Waits until `pred` holds for the events so far; false at the deadline.
  bool waitFor(const std::function<bool(const std::vector<Event> &)> &pred,
               std::chrono::milliseconds deadline = kDeadline) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, deadline, [&] { return pred(events_); });
  }
  bool waitEvent(int event, uintptr_t handle, std::chrono::milliseconds deadline = kDeadline) {
    return waitFor(
        [&](const std::vector<Event> &all) {
          for (const Event &e : all)
            if (e.event == event && (handle == 0 || e.handle == handle)) return true;
          return false;
        },
        deadline);
  }
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

inline bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds deadline = kDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The entries of a folder such as /proc/self/task (threads) or /proc/self/fd (descriptors).
inline long entries(const char *dir) {
  long n = 0;
  if (DIR *d = ::opendir(dir)) {
    while (const dirent *e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// What the process holds: threads, open descriptors and heap in use.
struct Footprint {
  long threads = 0, descriptors = 0, heapKb = 0;
};

inline Footprint footprint() {
  const struct mallinfo2 heap = ::mallinfo2();
  return {entries("/proc/self/task"), entries("/proc/self/fd"), static_cast<long>((heap.uordblks + heap.hblkhd) / 1024)};
}

inline long fileSize(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// An engine on the file backend: input device i reads in<i>.wav, output device i writes out<i>.wav.
class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vxmedia-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    writeWav(path("in0.wav"), sine(kToneA, kToneRate, 8), kToneRate);
    writeWav(path("in1.wav"), sine(kToneB, kToneRate, 8), kToneRate);
    ASSERT_EQ(VXStreamInit(), VX_OK);
    // A GLib or GStreamer warning or critical is an engine fault (a bad property, a dead element): fatal.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    const std::string config = "<VXSSip><Backend>file</Backend><InputFile>" + path("in0.wav") +
                               "</InputFile><InputFile>" + path("in1.wav") + "</InputFile><OutputFile>" +
                               path("out0.wav") + "</OutputFile><OutputFile>" + path("out1.wav") +
                               "</OutputFile></VXSSip>";
    ASSERT_EQ(VXStreamConfigurationSet(config.c_str()), VX_OK);
  }
  void TearDown() override {
    EXPECT_EQ(VXStreamShutdown(), VX_OK);
    std::error_code ignored;
    if (!std::getenv("VX_KEEP_MEDIA_FILES")) std::filesystem::remove_all(dir_, ignored);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // Waits until an output or recording holds `seconds` of audio past its header.
  bool waitAudio(const std::string &file, double seconds, int bytesPerSecond = kToneRate * 2) {
    return waitUntil([&] { return fileSize(file) > 44 + static_cast<long>(seconds * bytesPerSecond); });
  }

  std::string dir_;
};

// One side of a call: a stream with one RTP session on 127.0.0.1 and its device files.
struct Side {
  VXStream stream = nullptr;
  VXStreamRtp rtp = nullptr;
  int port = 0;
  EventLog log;

  void open(int device) { open(device, device); }
  void open(int input, int output) {
    stream = VXStreamOpen("vx-test", &EventLog::callback, &log);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(VXStreamAudioIdsSet(stream, input, output), VX_OK);
    rtp = VXStreamRtpOpen(stream, 0, 0, "127.0.0.1", 0, 0);
    ASSERT_NE(rtp, nullptr);
    ASSERT_EQ(VXStreamRtpLocalPortGet(rtp, &port), VX_OK);
  }
  void start() {
    ASSERT_EQ(VXStreamRtpReceiveStart(rtp), VX_OK);
    ASSERT_EQ(VXStreamRtpSendStart(rtp), VX_OK);
    ASSERT_EQ(VXStreamInputStart(stream), VX_OK);
    ASSERT_EQ(VXStreamOutputStart(stream), VX_OK);
  }
};

// Two sides talking to each other on loopback with one coder.
inline void connectSides(Side &a, Side &b, int coder) {
  for (auto [x, y] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    ASSERT_EQ(VXStreamRtpFormatSet(x->rtp, coder, 20), VX_OK);
    ASSERT_EQ(VXStreamRtpPayloadSet(x->rtp, coder, coder, nullptr), VX_OK);
    ASSERT_EQ(VXStreamRtpRemoteSet(x->rtp, "127.0.0.1", y->port), VX_OK);
  }
}

// The last `seconds` of a recording, so the start (before media flowed) does not count.
inline std::vector<int16_t> tail(const Wav &wav, double seconds) {
  const size_t n = static_cast<size_t>(seconds * wav.rate);
  if (wav.samples.size() <= n) return wav.samples;
  return {wav.samples.end() - static_cast<std::ptrdiff_t>(n), wav.samples.end()};
}

// The median share of a frequency over the 100 ms stretches of a recording's last `seconds`: a
// dropout of a loaded machine spoils a stretch or two, not the verdict.
inline double medianShare(const Wav &wav, double freq, double seconds) {
  const std::vector<int16_t> last = tail(wav, seconds);
  const size_t window = static_cast<size_t>(wav.rate / 10);
  std::vector<double> shares;
  for (size_t at = 0; at + window <= last.size(); at += window)
    shares.push_back(toneShare({last.begin() + static_cast<std::ptrdiff_t>(at),
                                last.begin() + static_cast<std::ptrdiff_t>(at + window)},
                               wav.rate, freq));
  if (shares.empty()) return 0;
  std::sort(shares.begin(), shares.end());
  return shares[shares.size() / 2];
}

}  // namespace vx::test
