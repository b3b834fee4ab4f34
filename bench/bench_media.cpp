// The media engine at work: CPU per G.711 call (both directions, plain RTP and SRTP), the spacing of sent RTP packets,
// and the one-way audio delay (a click in the input file, heard back through a reflector), beside
// baresip's and beside a bare GStreamer phone's CPU. The call length is VX_BENCH_CALL_SECONDS (60 by
// default); VX_BENCH_THREAD_CPU set prints the CPU of each kind of thread of the engine's call and of
// the bare phone's. VX_BENCH_HOPS set counts, for the engine's call and the bare phone's, the buffers
// handed from one element to the next per phone and packet time: the GStreamer work a call does,
// free of this machine's noise (the count itself costs CPU, so CPU figures of such a run are not
// comparable with others).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mediaengine/engine/Engine.hpp"
#include "mediaengine/include/VXSSip.h"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/Wav.hpp"

namespace {

constexpr int kRate = 16000;
// A figure of the summary printed at the end, over every repetition of its benchmark: run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true, the cases alternate, so the
// ratios compare means taken over the same stretch of this machine's ups and downs.
struct Figure {
  double sum = 0, worst = 0;
  int runs = 0;
  void add(double value) {
    sum += value;
    worst = runs ? std::max(worst, value) : value;
    ++runs;
  }
  bool known() const { return runs > 0; }
  double mean() const { return runs ? sum / runs : 0; }
};
Figure gOurCpu, gBaresipCpu, gBareGstCpu;  // per call, for the ratios printed at the end
Figure gOurSrtpCpu;                       // per call with SRTP both ways
Figure gOurCpuOfEight;                    // per call, while eight calls run at once
Figure gOurDelay, gBaresipDelay;          // ms, mouth to ear
Figure gOurPacing, gBaresipPacing, gSleeperPacing;  // ms, the worst of p1 and p99 off 20 ms
constexpr double kPacketMs = 20.0;

int callSeconds() {
  const char *env = std::getenv("VX_BENCH_CALL_SECONDS");
  return env ? std::max(2, std::atoi(env)) : 60;
}

void nop(VXStream, void *, int, uintptr_t, long) {}

// Context switches (each a thread woken or put aside) of `who` so far.
long switches(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

// The threads of a process, and the context switches all of them have made so far.
struct TaskCount {
  int threads = 0;
  long switches = 0;
};
TaskCount tasksOf(const std::string &pid) {
  TaskCount count;
  std::error_code error;
  for (const auto &task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        count.switches += std::atol(line.substr(line.find(':') + 1).c_str());
    ++count.threads;
  }
  return count;
}

// Each thread of this process: its name with the digits left out (GStreamer names a streaming
// thread after its element, which carries the stream's id) and the CPU seconds it has used so far, by
// the scheduler's own count (exact where clock ticks would miss a thread that runs briefly and often).
struct ThreadCpu {
  std::string name;
  double seconds = 0;
};
std::map<std::string, ThreadCpu> threadCpu() {
  std::map<std::string, ThreadCpu> byTask;
  std::error_code error;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm"), schedstat(task.path() / "schedstat");
    std::string raw;
    std::getline(comm, raw);
    ThreadCpu &t = byTask[task.path().filename()];
    for (char c : raw)
      if (!std::isdigit(static_cast<unsigned char>(c))) t.name += c;
    double ns = 0;
    if (schedstat >> ns) t.seconds = ns / 1e9;
  }
  return byTask;
}

// Prints, with VX_BENCH_THREAD_CPU set, the CPU per call that each kind of thread used since `before`
// (a pooled thread counts under the name it has now): where the CPU of a call goes, without a profiler.
void printThreadCpu(const std::map<std::string, ThreadCpu> &before, double wall, int calls) {
  if (!std::getenv("VX_BENCH_THREAD_CPU")) return;
  std::map<std::string, double> byName;
  for (const auto &[task, now] : threadCpu()) {
    auto was = before.find(task);
    byName[now.name] += now.seconds - (was == before.end() ? 0 : was->second.seconds);
  }
  std::vector<std::pair<double, std::string>> used;
  for (const auto &[name, seconds] : byName) used.emplace_back(seconds, name);
  std::sort(used.rbegin(), used.rend());
  for (const auto &[seconds, name] : used)
    if (seconds > 0) std::printf("  thread %-16s %.3f %% per call\n", name.c_str(), 100.0 * seconds / wall / calls);
}

// Buffers (and buffer lists) handed from one element to the next in every pipeline of the process,
// counted from the moment the counter is made; the count is only kept with VX_BENCH_HOPS set.
struct HopCounter {
  GstTracer parent;
};
struct HopCounterClass {
  GstTracerClass parent;
};
std::atomic<long> gHops{0};
G_DEFINE_TYPE(HopCounter, hop_counter, GST_TYPE_TRACER)
void countHop(GstTracer *, guint64, GstPad *, gpointer) { gHops.fetch_add(1, std::memory_order_relaxed); }
void hop_counter_class_init(HopCounterClass *) {}
void hop_counter_init(HopCounter *self) {
  for (const char *hook : {"pad-push-pre", "pad-push-list-pre"})
    gst_tracing_register_hook(GST_TRACER(self), hook, G_CALLBACK(countHop));
}

// Counts the element hops of one call's window (nothing without VX_BENCH_HOPS).
class Hops {
 public:
  Hops() {
    static const bool counting = [] {
      if (!std::getenv("VX_BENCH_HOPS")) return false;
      gst_init(nullptr, nullptr);
      g_object_new(hop_counter_get_type(), nullptr);  // kept for the life of the process
      return true;
    }();
    counting_ = counting;
    before_ = gHops.load();
  }
  // Per phone and packet time, into the benchmark's counters.
  void report(benchmark::State &state, double wall, int phones) const {
    if (counting_)
      state.counters["element_hops_per_packet"] =
          static_cast<double>(gHops.load() - before_) / (wall * 1000.0 / kPacketMs) / phones;
  }

 private:
  bool counting_ = false;
  long before_ = 0;
};

double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int boundSocket(int &port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Receives a datagram with the kernel's receive time stamp (SO_TIMESTAMPNS must be on for `fd`).
ssize_t receiveStamped(int fd, void *buffer, size_t size, timespec &stamp, sockaddr *from = nullptr,
                       socklen_t fromSize = 0) {
  iovec part{buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr message{};
  message.msg_name = from;
  message.msg_namelen = fromSize;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &message, 0);
  for (cmsghdr *c = CMSG_FIRSTHDR(&message); n > 0 && c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
  return n;
}

double milliseconds(const timespec &t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Sends every packet back where it came from, with another SSRC so it counts as a peer.
class Reflector {
 public:
  Reflector() { fd_ = boundSocket(port_); }
  ~Reflector() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  void start() {
    thread_ = std::thread([this] {
      char buffer[2048];
      pollfd p{fd_, POLLIN, 0};
      while (!stop_) {
        if (::poll(&p, 1, 50) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 12) continue;
        buffer[8] = static_cast<char>(buffer[8] ^ 0x5a);
        ::sendto(fd_, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&from), len);
      }
    });
  }

 private:
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Folder {
  Folder() {
    char pattern[] = "/tmp/vxbench-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const char *name) const { return path + "/" + name; }
  std::string path;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// The spacing of consecutive packets (or wake-ups), as counters: p1, p50, p99 and the worst of p1 and
// p99 away from the packet time.
void countGaps(benchmark::State &state, const std::vector<double> &gaps) {
  state.counters["gap_p1_ms"] = percentile(gaps, 0.01);
  state.counters["gap_p50_ms"] = percentile(gaps, 0.5);
  state.counters["gap_p99_ms"] = percentile(gaps, 0.99);
  state.counters["gap_p99_off_ms"] =
      std::max(std::abs(percentile(gaps, 0.99) - kPacketMs), std::abs(percentile(gaps, 0.01) - kPacketMs));
}

std::vector<double> gapsOf(const std::vector<double> &times) {
  std::vector<double> gaps;
  for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  return gaps;
}

// Each phone's microphone for a call of `seconds`: 1000 Hz into a.wav, 440 Hz into b.wav.
void writeCallTones(const Folder &dir, int seconds) {
  vx::test::writeWav(dir.file("a.wav"), vx::test::sine(1000, kRate, seconds + 5), kRate);
  vx::test::writeWav(dir.file("b.wav"), vx::test::sine(440, kRate, seconds + 5), kRate);
}

// A packet socket on the loopback interface (needs root), or -1.
int loopbackPacketSocket() {
  int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
  if (fd < 0) return -1;
  sockaddr_ll at{};
  at.sll_family = AF_PACKET;
  at.sll_protocol = htons(ETH_P_IP);
  at.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
  if (::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A PCMU RTP packet seen on the packet socket: its SSRC and where its RTP header starts.
struct PcmuPacket {
  uint32_t ssrc = 0;
  const uint8_t *rtp = nullptr;
  size_t length = 0;  // from the RTP header on
};

// The PCMU packet in what the socket read, if it is one; each packet shows twice on loopback, and only
// its arrival counts.
bool readPcmu(const uint8_t *packet, ssize_t n, const sockaddr_ll &from, PcmuPacket &out) {
  if (n < 20 || from.sll_pkttype == PACKET_OUTGOING) return false;
  const auto *ip = reinterpret_cast<const iphdr *>(packet);
  const size_t ipLength = static_cast<size_t>(ip->ihl) * 4;
  if (ip->protocol != IPPROTO_UDP || static_cast<size_t>(n) < ipLength + 8 + 12) return false;
  const uint8_t *rtp = packet + ipLength + 8;
  if ((rtp[0] >> 6) != 2 || (rtp[1] & 0x7f) != 0) return false;
  out.ssrc = (uint32_t{rtp[8]} << 24) | (uint32_t{rtp[9]} << 16) | (uint32_t{rtp[10]} << 8) | rtp[11];
  out.rtp = rtp;
  out.length = static_cast<size_t>(n) - ipLength - 8;
  return true;
}

// Notes the kernel's time stamp of every PCMU packet on the loopback interface, per SSRC: the
// departures of each phone's packets.
class WireTimes {
 public:
  WireTimes() : fd_(loopbackPacketSocket()) {
    if (fd_ < 0) return;
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    thread_ = std::thread([this] { run(); });
  }
  ~WireTimes() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // The gaps between consecutive packets of each stream, all streams together (read after stopping).
  std::vector<double> gaps() {
    stop();
    std::vector<double> all;
    for (const auto &[ssrc, times] : times_) {
      const std::vector<double> gaps = gapsOf(times);
      all.insert(all.end(), gaps.begin(), gaps.end());
    }
    return all;
  }
  // The watcher's own CPU and context switches: in the process it watches, they are not the phone's.
  double cpu() {
    stop();
    return cpu_;
  }
  long switches() {
    stop();
    return switches_;
  }

 private:
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void run() {
    uint8_t packet[2048];
    pollfd p{fd_, POLLIN, 0};
    while (!stop_) {
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_ll from{};
      timespec stamp{};
      const ssize_t n =
          receiveStamped(fd_, packet, sizeof packet, stamp, reinterpret_cast<sockaddr *>(&from), sizeof from);
      PcmuPacket pcmu;
      if (readPcmu(packet, n, from, pcmu)) times_[pcmu.ssrc].push_back(milliseconds(stamp));
    }
    cpu_ = cpuSeconds(RUSAGE_THREAD);
    switches_ = ::switches(RUSAGE_THREAD);
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::map<uint32_t, std::vector<double>> times_;
  double cpu_ = 0;
  long switches_ = 0;
  std::thread thread_;
};

// A G.711 session with telephone events both ways, as the phone's calls negotiate them by default.
VXStreamRtp openSession(VXStream stream, int remotePort, int &port) {
  VXStreamRtp rtp = VXStreamRtpOpen(stream, 0, 0, "127.0.0.1", 0, 0);
  VXStreamRtpFormatSet(rtp, VX_CODER_PCMU, 20);
  VXStreamRtpTelephoneEventSet(rtp, 101, 101);
  VXStreamRtpRemoteSet(rtp, "127.0.0.1", remotePort);
  VXStreamRtpLocalPortGet(rtp, &port);
  return rtp;
}

// One G.711 call between two streams of the engine, each sending straight to the other as the bare
// GStreamer phones do, plain or with SRTP (each side its own key, AES_CM_128_HMAC_SHA1_80); the CPU per
// call goes to `cpuPerCall`. The packets' spacing is read off the wire.
void engineCall(benchmark::State &state, bool srtp, Figure &cpuPerCall) {
  const int seconds = callSeconds();
  Folder dir;
  writeCallTones(dir, seconds);
  VXStreamInit();
  const std::string config = "<VXSSip><Backend>file</Backend><InputFile>" + dir.file("a.wav") +
                             "</InputFile><InputFile>" + dir.file("b.wav") + "</InputFile><OutputFile>" +
                             dir.file("outa.wav") + "</OutputFile><OutputFile>" + dir.file("outb.wav") +
                             "</OutputFile></VXSSip>";
  VXStreamConfigurationSet(config.c_str());
  for (auto _ : state) {
    VXStream a = VXStreamOpen("bench", &nop, nullptr), b = VXStreamOpen("bench", &nop, nullptr);
    VXStreamAudioIdsSet(a, 0, 0);
    VXStreamAudioIdsSet(b, 1, 1);
    int portA = 0, portB = 0;
    VXStreamRtp ra = openSession(a, 9, portA), rb = openSession(b, 9, portB);
    VXStreamRtpRemoteSet(ra, "127.0.0.1", portB);
    VXStreamRtpRemoteSet(rb, "127.0.0.1", portA);
    if (srtp) {
      unsigned char keyA[VX_SRTP_KEY_BYTES], keyB[VX_SRTP_KEY_BYTES];
      for (int i = 0; i < VX_SRTP_KEY_BYTES; ++i) {
        keyA[i] = static_cast<unsigned char>(i);
        keyB[i] = static_cast<unsigned char>(0xff - i);
      }
      VXStreamRtpSrtpSet(ra, VX_SRTP_AES_CM_128_HMAC_SHA1_80, keyA, keyB);
      VXStreamRtpSrtpSet(rb, VX_SRTP_AES_CM_128_HMAC_SHA1_80, keyB, keyA);
    }
    WireTimes wire;
    const Hops hops;
    const auto threadCpuBefore = threadCpu();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const long switchesBefore = switches(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    for (VXStreamRtp r : {ra, rb}) {
      VXStreamRtpReceiveStart(r);
      VXStreamRtpSendStart(r);
    }
    for (VXStream s : {a, b}) {
      VXStreamInputStart(s);
      VXStreamOutputStart(s);
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const long switched = switches(RUSAGE_SELF) - switchesBefore;
    const int threads = tasksOf("self").threads;
    printThreadCpu(threadCpuBefore, wall, 2);
    hops.report(state, wall, 2);
    state.SetIterationTime(wall);
    const std::vector<double> gaps = wire.gaps();
    if (srtp) {
      unsigned long dropped = 0;
      VXStreamRtpSrtpDroppedGet(ra, &dropped);
      state.counters["srtp_dropped"] = static_cast<double>(dropped);
    }
    VXStreamClose(a);
    VXStreamClose(b);
    // Two phones run in this process: half the engine's CPU is one phone's call, both directions.
    state.counters["cpu_pct_per_call"] = 100.0 * (cpu - wire.cpu()) / wall / 2;
    cpuPerCall.add(state.counters["cpu_pct_per_call"]);
    // The benchmark's own threads (the caller and the wire's watcher) are not the phones'.
    state.counters["threads_per_call"] = (threads - 1 - (wire.ok() ? 1 : 0)) / 2.0;
    state.counters["switches_per_s_per_call"] = static_cast<double>(switched - wire.switches()) / wall / 2;
    if (wire.ok()) {
      state.counters["packets"] = static_cast<double>(gaps.size());
      countGaps(state, gaps);
      if (!srtp) gOurPacing.add(state.counters["gap_p99_off_ms"]);
    }
  }
  VXStreamShutdown();
}

void BM_EngineG711Call(benchmark::State &state) { engineCall(state, false, gOurCpu); }
BENCHMARK(BM_EngineG711Call)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_EngineG711SrtpCall(benchmark::State &state) { engineCall(state, true, gOurSrtpCpu); }
BENCHMARK(BM_EngineG711SrtpCall)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Eight G.711 calls at once in one engine, each between two streams of its own that send straight
// to each other (file devices: a stream per input and output file). As above, a call is one phone's:
// sixteen streams are sixteen phones' calls, each sending and receiving.
void BM_EngineEightG711Calls(benchmark::State &state) {
  constexpr int kCalls = 8;
  constexpr int kPhones = 2 * kCalls;
  const int seconds = callSeconds();
  Folder dir;
  writeCallTones(dir, seconds);
  std::string config = "<VXSSip><Backend>file</Backend>";
  for (int i = 0; i < kPhones; ++i) config += "<InputFile>" + dir.file(i % 2 ? "b.wav" : "a.wav") + "</InputFile>";
  for (int i = 0; i < kPhones; ++i) {
    const std::string output = "out" + std::to_string(i) + ".wav";
    config += "<OutputFile>" + dir.file(output.c_str()) + "</OutputFile>";
  }
  config += "</VXSSip>";
  VXStreamInit();
  VXStreamConfigurationSet(config.c_str());
  for (auto _ : state) {
    std::vector<VXStream> streams;
    std::vector<VXStreamRtp> sessions;
    for (int i = 0; i < kPhones; ++i) {
      streams.push_back(VXStreamOpen("bench", &nop, nullptr));
      VXStreamAudioIdsSet(streams.back(), i, i);
      int port = 0;
      sessions.push_back(openSession(streams.back(), 9, port));
    }
    for (int i = 0; i < kPhones; i += 2) {
      int portA = 0, portB = 0;
      VXStreamRtpLocalPortGet(sessions[i], &portA);
      VXStreamRtpLocalPortGet(sessions[i + 1], &portB);
      VXStreamRtpRemoteSet(sessions[i], "127.0.0.1", portB);
      VXStreamRtpRemoteSet(sessions[i + 1], "127.0.0.1", portA);
    }
    const auto threadCpuBefore = threadCpu();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const long switchesBefore = switches(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    for (VXStreamRtp r : sessions) {
      VXStreamRtpReceiveStart(r);
      VXStreamRtpSendStart(r);
    }
    for (VXStream s : streams) {
      VXStreamInputStart(s);
      VXStreamOutputStart(s);
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const long switched = switches(RUSAGE_SELF) - switchesBefore;
    const int threads = tasksOf("self").threads;
    printThreadCpu(threadCpuBefore, wall, kPhones);
    for (VXStream s : streams) VXStreamClose(s);
    state.SetIterationTime(wall);
    state.counters["cpu_pct_per_call"] = 100.0 * cpu / wall / kPhones;
    gOurCpuOfEight.add(state.counters["cpu_pct_per_call"]);
    state.counters["threads_per_call"] = (threads - 1) / static_cast<double>(kPhones);  // all but the caller
    state.counters["switches_per_s_per_call"] = static_cast<double>(switched) / wall / kPhones;
  }
  VXStreamShutdown();
}
BENCHMARK(BM_EngineEightG711Calls)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The floor under the CPU of any phone built on GStreamer: two phones in one pipeline, each only
// a paced file source coded to PCMU and sent, and received packets through a jitter buffer decoded
// into a file. No mixer, no RTCP, no events: what is left is GStreamer's own cost per packet.
std::string bareGstPhone(const std::string &in, const std::string &out, int sendPort, int receivePort) {
  return "filesrc location=" + in +
         " ! wavparse ! audioconvert ! audioresample ! audio/x-raw,rate=8000 ! audiobuffersplit "
         "output-buffer-duration=1/50 ! clocksync ! mulawenc ! rtppcmupay min-ptime=20000000 max-ptime=20000000 ! "
         "udpsink host=127.0.0.1 port=" +
         std::to_string(sendPort) + " sync=false async=false  udpsrc address=127.0.0.1 port=" +
         std::to_string(receivePort) +
         " caps=\"application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMU,payload=0\" ! rtpjitterbuffer "
         "latency=40 ! rtppcmudepay ! mulawdec ! audioresample ! audio/x-raw,rate=16000 ! wavenc ! filesink "
         "location=" +
         out + " async=false  ";
}

// A loopback UDP port that was free when asked.
int freePort() {
  int port = 0;
  ::close(boundSocket(port));
  return port;
}

void BM_BareGstreamerG711Call(benchmark::State &state) {
  const int seconds = callSeconds();
  Folder dir;
  writeCallTones(dir, seconds);
  gst_init(nullptr, nullptr);
  for (auto _ : state) {
    const int portA = freePort(), portB = freePort();
    const std::string description = bareGstPhone(dir.file("a.wav"), dir.file("outa.wav"), portB, portA) +
                                    bareGstPhone(dir.file("b.wav"), dir.file("outb.wav"), portA, portB);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline || error) {
      state.SkipWithError(error ? error->message : "no pipeline");
      if (error) g_error_free(error);
      if (pipeline) gst_object_unref(pipeline);
      break;
    }
    WireTimes wire;  // as in the engine's call: the wire's watcher costs the senders alike
    const Hops hops;
    const auto threadCpuBefore = threadCpu();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const long switchesBefore = switches(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const long switched = switches(RUSAGE_SELF) - switchesBefore;
    const int threads = tasksOf("self").threads;
    printThreadCpu(threadCpuBefore, wall, 2);
    hops.report(state, wall, 2);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    state.SetIterationTime(wall);
    state.counters["cpu_pct_per_call"] = 100.0 * (cpu - wire.cpu()) / wall / 2;
    state.counters["threads_per_call"] = (threads - 1 - (wire.ok() ? 1 : 0)) / 2.0;  // all but the benchmark's own
    state.counters["switches_per_s_per_call"] = static_cast<double>(switched - wire.switches()) / wall / 2;
    if (wire.ok()) countGaps(state, wire.gaps());
    // The floor counts only if the audio went through: seconds of it each phone recorded.
    std::error_code ignored;
    const double heard = static_cast<double>(std::min(std::filesystem::file_size(dir.file("outa.wav"), ignored),
                                                      std::filesystem::file_size(dir.file("outb.wav"), ignored))) /
                         (kRate * 2);
    state.counters["heard_s"] = heard;
    if (heard < 0.9 * wall)
      state.SkipWithError("the bare GStreamer phones did not carry the call's audio");
    else
      gBareGstCpu.add(state.counters["cpu_pct_per_call"]);
  }
}
BENCHMARK(BM_BareGstreamerG711Call)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The floor under any program's packet pacing on this machine: a thread that does nothing but sleep
// to the next 20 ms, at the priority the engine's sending thread asks for. In a virtual machine an
// idle processor wakes late, whatever the thread's priority.
void BM_SleeperPacing(benchmark::State &state) {
  const int periods = std::min(callSeconds(), 20) * 1000 / static_cast<int>(kPacketMs);
  for (auto _ : state) {
    std::vector<double> wakes;
    std::thread sleeper([&] {
      sched_param param{};
      param.sched_priority = vx::media::kSenderPriority;
      sched_setscheduler(0, SCHED_RR, &param);  // as the sending thread: where the process may
      timespec due{};
      clock_gettime(CLOCK_MONOTONIC, &due);
      for (int i = 0; i < periods; ++i) {
        due.tv_nsec += static_cast<long>(kPacketMs * 1e6);
        if (due.tv_nsec >= 1'000'000'000L) {
          due.tv_nsec -= 1'000'000'000L;
          ++due.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        wakes.push_back(milliseconds(now));
      }
    });
    sleeper.join();
    state.SetIterationTime(wakes.empty() ? 0 : (wakes.back() - wakes.front()) / 1e3);
    countGaps(state, gapsOf(wakes));
    gSleeperPacing.add(state.counters["gap_p99_off_ms"]);
  }
}
BENCHMARK(BM_SleeperPacing)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The first sample above the threshold at or after `from`, or -1.
long findClick(const std::vector<int16_t> &s, long from, int threshold) {
  for (long i = std::max(0L, from); i < static_cast<long>(s.size()); ++i)
    if (std::abs(s[static_cast<size_t>(i)]) > threshold) return i;
  return -1;
}

void BM_EngineOneWayDelay(benchmark::State &state) {
  Folder dir;
  std::vector<int16_t> clicks(static_cast<size_t>(kRate * 6), 0);
  for (int second = 1; second <= 4; ++second)
    for (int i = 0; i < kRate / 1000; ++i) clicks[static_cast<size_t>(second * kRate + i)] = 30000;
  vx::test::writeWav(dir.file("click.wav"), clicks, kRate);
  VXStreamInit();
  const std::string config = "<VXSSip><Backend>file</Backend><InputFile>" + dir.file("click.wav") +
                             "</InputFile><OutputFile>" + dir.file("out.wav") + "</OutputFile></VXSSip>";
  VXStreamConfigurationSet(config.c_str());
  for (auto _ : state) {
    Reflector reflector;
    reflector.start();
    VXStream a = VXStreamOpen("bench", &nop, nullptr);
    VXStreamAudioIdsSet(a, 0, 0);
    int port = 0;
    VXStreamRtp rtp = openSession(a, reflector.port(), port);
    VXStreamRtpReceiveStart(rtp);
    VXStreamRtpSendStart(rtp);
    VXStreamOutputStart(a);
    VXStreamRecorder recorder = VXStreamRecorderStart(a, dir.file("rec.wav").c_str(), VX_RECORD_PCM16);
    VXStreamInputStart(a);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    VXStreamRecorderStop(recorder);
    VXStreamClose(a);
    // The recording mixes the microphone and the speaker on one timeline: each click appears twice,
    // as said and as heard back; the distance is the engine's mouth-to-ear delay.
    auto wav = vx::test::readWav(dir.file("rec.wav"));
    std::vector<double> delays;
    long at = 0;
    while (wav) {
      const long said = findClick(wav->samples, at, 8000);
      if (said < 0) break;
      const long heard = findClick(wav->samples, said + wav->rate / 200, 3000);  // 5 ms past the click
      if (heard < 0 || heard - said > wav->rate / 2) break;
      delays.push_back(1000.0 * static_cast<double>(heard - said) / wav->rate);
      at = heard + wav->rate / 4;
    }
    state.SetIterationTime(5);
    state.counters["clicks"] = static_cast<double>(delays.size());
    state.counters["one_way_delay_ms"] = percentile(delays, 0.5);
    gOurDelay.add(state.counters["one_way_delay_ms"]);
  }
  VXStreamShutdown();
}
BENCHMARK(BM_EngineOneWayDelay)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The CPU seconds a process has used so far (user and system).
double processCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));  // past the command name
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool waitForText(const vx::test::ChildProcess &p, const std::string &text, std::chrono::seconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (p.output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A baresip phone's configuration folder: G.711 only, audio from `source`, played into the bridge
// device `player`, answering calls by itself.
void writeBaresipFolder(const std::string &folder, const std::string &name, int port, const std::string &player,
                        const std::string &source) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/config")
      << "sip_listen 127.0.0.1:" << port << "\nnet_interface 127.0.0.1\naudio_player aubridge," << player
      << "\naudio_alert aubridge," << name << "\naudio_source " << source
      << "\naudio_srate 8000\naudio_channels 1\nmodule_path /usr/lib/baresip/modules\nmodule g711.so\n"
         "module aufile.so\nmodule aubridge.so\nmodule_app account.so\nmodule_app menu.so\n";
  std::ofstream(folder + "/accounts")
      << "<sip:" << name << "@127.0.0.1:" << port << ">;regint=0;answermode=auto;audio_codecs=PCMU\n";
  std::ofstream(folder + "/contacts");
}

// The same G.711 call between two baresip phones on loopback, audio from a file, played nowhere.
void BM_BaresipG711Call(benchmark::State &state) {
  const int seconds = callSeconds();
  Folder dir;
  vx::test::writeWav(dir.file("tone.wav"), vx::test::sine(1000, 8000, seconds + 10), 8000);
  const int ports[2] = {freePort(), freePort()};
  const char *names[2] = {"a", "b"};
  for (int i = 0; i < 2; ++i)
    writeBaresipFolder(dir.file(names[i]), names[i], ports[i], names[i], "aufile," + dir.file("tone.wav"));
  for (auto _ : state) {
    vx::test::ChildProcess b({"baresip", "-f", dir.file("b")}, dir.file("b.log"));
    if (!waitForText(b, "baresip is ready", std::chrono::seconds(10))) {
      state.SkipWithError(("baresip did not start: " + b.output()).c_str());
      break;
    }
    vx::test::ChildProcess a({"baresip", "-f", dir.file("a"), "-e", "/dial sip:b@127.0.0.1:" + std::to_string(ports[1])},
                             dir.file("a.log"));
    if (!waitForText(a, "Call established", std::chrono::seconds(10)) ||
        !waitForText(b, "Call established", std::chrono::seconds(10))) {
      state.SkipWithError(("no baresip call: " + a.output()).c_str());
      break;
    }
    WireTimes wire;
    const double before = processCpuSeconds(a.pid()) + processCpuSeconds(b.pid());
    const TaskCount tasksBefore[2] = {tasksOf(std::to_string(a.pid())), tasksOf(std::to_string(b.pid()))};
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = processCpuSeconds(a.pid()) + processCpuSeconds(b.pid()) - before;
    const TaskCount tasksAfter[2] = {tasksOf(std::to_string(a.pid())), tasksOf(std::to_string(b.pid()))};
    state.SetIterationTime(wall);
    state.counters["cpu_pct_per_call"] = 100.0 * cpu / wall / 2;
    gBaresipCpu.add(state.counters["cpu_pct_per_call"]);
    state.counters["threads_per_call"] = (tasksAfter[0].threads + tasksAfter[1].threads) / 2.0;
    state.counters["switches_per_s_per_call"] =
        static_cast<double>(tasksAfter[0].switches + tasksAfter[1].switches - tasksBefore[0].switches -
                            tasksBefore[1].switches) /
        wall / 2;
    if (wire.ok()) {
      countGaps(state, wire.gaps());
      gBaresipPacing.add(state.counters["gap_p99_off_ms"]);
    }
  }
}
BENCHMARK(BM_BaresipG711Call)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Watches G.711 RTP on the loopback interface (a packet socket; needs root) and notes, per SSRC, when
// a packet carrying a click passed: the wire times of a click said by one phone and echoed by the other.
class ClickSniffer {
 public:
  ClickSniffer() : fd_(loopbackPacketSocket()) {
    if (fd_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~ClickSniffer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  struct Click {
    uint32_t ssrc;
    double ms;  // wire time of the click's first loud sample
  };
  std::vector<Click> clicks() {
    std::lock_guard lock(mutex_);
    return clicks_;
  }

 private:
  static int ulawToLinear(uint8_t u) {
    u = static_cast<uint8_t>(~u);
    int t = ((u & 0x0f) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return (u & 0x80) ? 0x84 - t : t - 0x84;
  }
  void run() {
    std::vector<uint8_t> packet(2048);
    std::map<uint32_t, double> quietUntil;  // per SSRC: one click counts once
    pollfd p{fd_, POLLIN, 0};
    while (!stop_) {
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_ll from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&from), &len);
      const double now =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
      PcmuPacket pcmu;
      if (!readPcmu(packet.data(), n, from, pcmu)) continue;
      for (size_t i = 12; i < pcmu.length; ++i) {
        if (std::abs(ulawToLinear(pcmu.rtp[i])) < 8000) continue;
        const double at = now - static_cast<double>(pcmu.length - i) / 8.0;  // the sample's place in the packet
        if (at >= quietUntil[pcmu.ssrc]) {
          std::lock_guard lock(mutex_);
          clicks_.push_back({pcmu.ssrc, at});
        }
        quietUntil[pcmu.ssrc] = at + 250;
        break;
      }
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Click> clicks_;
  std::thread thread_;
};

// The delays from each click of one stream to the next click of another within half a second, for the
// pair of streams that has the most: the click said and its echo. Other programs on the loopback
// interface (a test running alongside) can show loud packets too; they do not pair up a second apart.
std::vector<double> echoDelays(const std::vector<ClickSniffer::Click> &seen) {
  std::map<uint32_t, std::vector<double>> bySsrc;
  for (const ClickSniffer::Click &c : seen) bySsrc[c.ssrc].push_back(c.ms);
  std::vector<double> best;
  for (const auto &[said, saidAt] : bySsrc)
    for (const auto &[echoed, echoedAt] : bySsrc) {
      if (said == echoed) continue;
      std::vector<double> delays;
      for (double at : saidAt) {
        auto next = std::upper_bound(echoedAt.begin(), echoedAt.end(), at);
        if (next != echoedAt.end() && *next - at < 500) delays.push_back(*next - at);
      }
      if (delays.size() > best.size()) best = delays;
    }
  return best;
}

// baresip's mouth-to-ear delay: phone A says clicks (file source), phone B plays what it hears into a
// bridge that is its own microphone, so it says the clicks back. From A's click on the wire to B's
// echo on the wire is B's receive path (jitter buffer, playout) plus its send path (capture,
// packetising): one mouth-to-ear delay, as the engine's figure above.
void BM_BaresipOneWayDelay(benchmark::State &state) {
  Folder dir;
  std::vector<int16_t> clicks(static_cast<size_t>(8000 * 8), 0);
  for (int second = 2; second <= 6; ++second)
    for (int i = 0; i < 8; ++i) clicks[static_cast<size_t>(second * 8000 + i)] = 30000;
  vx::test::writeWav(dir.file("click.wav"), clicks, 8000);
  const int ports[2] = {freePort(), freePort()};
  const char *names[2] = {"a", "b"};
  const std::string sources[2] = {"aufile," + dir.file("click.wav"), "aubridge,echo"};
  for (int i = 0; i < 2; ++i)
    writeBaresipFolder(dir.file(names[i]), names[i], ports[i], i == 0 ? "a" : "echo", sources[i]);
  for (auto _ : state) {
    ClickSniffer sniffer;
    if (!sniffer.ok()) {
      state.SkipWithError("no packet socket on lo (needs root)");
      break;
    }
    vx::test::ChildProcess b({"baresip", "-f", dir.file("b")}, dir.file("b.log"));
    if (!waitForText(b, "baresip is ready", std::chrono::seconds(10))) {
      state.SkipWithError(("baresip did not start: " + b.output()).c_str());
      break;
    }
    vx::test::ChildProcess a({"baresip", "-f", dir.file("a"), "-e", "/dial sip:b@127.0.0.1:" + std::to_string(ports[1])},
                             dir.file("a.log"));
    if (!waitForText(a, "Call established", std::chrono::seconds(10))) {
      state.SkipWithError(("no baresip call: " + a.output()).c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(7));
    const std::vector<double> delays = echoDelays(sniffer.clicks());
    state.SetIterationTime(7);
    state.counters["clicks"] = static_cast<double>(delays.size());
    state.counters["one_way_delay_ms"] = percentile(delays, 0.5);
    gBaresipDelay.add(state.counters["one_way_delay_ms"]);
  }
}
BENCHMARK(BM_BaresipOneWayDelay)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A pacing figure for the summary (the worst run's), or "-" when its benchmark did not run.
std::string pacingText(const Figure &pacing) {
  if (!pacing.known()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", pacing.worst);
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gOurCpu.runs > 1 || gBareGstCpu.runs > 1)
    std::printf("Means over %d runs of ours and %d of the bare GStreamer phone\n", gOurCpu.runs, gBareGstCpu.runs);
  if (gOurCpu.known() && gBaresipCpu.known())
    std::printf("CPU per G.711 call: ours %.2f %%, baresip %.2f %%, ratio ours/baresip %.2f\n", gOurCpu.mean(),
                gBaresipCpu.mean(), gOurCpu.mean() / gBaresipCpu.mean());
  if (gOurCpu.known() && gOurSrtpCpu.known())
    std::printf("CPU per G.711 call with SRTP: %.2f %%, plain RTP %.2f %%, ratio SRTP/plain %.2f\n", gOurSrtpCpu.mean(),
                gOurCpu.mean(), gOurSrtpCpu.mean() / gOurCpu.mean());
  if (gOurCpuOfEight.known())
    std::printf("CPU per G.711 call with eight at once: ours %.2f %% (one call alone: %.2f %%)\n",
                gOurCpuOfEight.mean(), gOurCpu.mean());
  if (gOurCpu.known() && gBareGstCpu.known())
    std::printf("CPU per G.711 call of a bare GStreamer phone: %.2f %%, ours to it %.2f\n", gBareGstCpu.mean(),
                gOurCpu.mean() / gBareGstCpu.mean());
  if (gBareGstCpu.known() && gBaresipCpu.known())
    std::printf("CPU per G.711 call of a bare GStreamer phone to baresip's: %.2f\n",
                gBareGstCpu.mean() / gBaresipCpu.mean());
  if (gOurPacing.known())
    std::printf("Packet pacing, worst of p1 and p99 off 20 ms: ours %s, baresip %s, a bare 20 ms sleeper %s\n",
                pacingText(gOurPacing).c_str(), pacingText(gBaresipPacing).c_str(), pacingText(gSleeperPacing).c_str());
  if (gOurDelay.known() && gBaresipDelay.known())
    std::printf("One-way delay: ours %.1f ms, baresip %.1f ms, ratio ours/baresip %.2f\n", gOurDelay.mean(),
                gBaresipDelay.mean(), gOurDelay.mean() / gBaresipDelay.mean());
  return 0;
}
