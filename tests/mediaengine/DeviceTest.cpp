// The device backend against a sound server of the test's own: a headless PulseAudio with null sinks
// (each sink also offers its monitor as a source), and a headless PipeWire for the engine's start and
// stop cycles. Each is skipped when its server cannot start here.
#include <dirent.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>

#include "tests/mediaengine/MediaFixture.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/RunTool.hpp"

namespace vx::test {
namespace {

constexpr auto kServerDeadline = std::chrono::seconds(10);
constexpr auto kCloseDeadline = std::chrono::seconds(5);  // closing a stream waits for nothing a device does

// Closes the stream on a thread of its own; false when it has not returned by the deadline. A close
// stuck in the engine leaves the engine stuck for good: the caller cannot go on (see closeOrDie).
// `took` gets the time the close took.
bool closesWithin(VXStream stream, std::chrono::milliseconds deadline, std::chrono::milliseconds *took = nullptr) {
  auto closed = std::make_shared<std::promise<int>>();
  std::future<int> result = closed->get_future();
  const auto start = std::chrono::steady_clock::now();
  std::thread([stream, closed] { closed->set_value(VXStreamClose(stream)); }).detach();
  if (result.wait_for(deadline) != std::future_status::ready) return false;
  if (took) *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return result.get() == VX_OK;
}

// Runs pactl against the PulseAudio protocol at `address`; its output.
std::string pactlAt(const std::string &address, const std::string &arguments) {
  const std::string command = "env PULSE_SERVER=" + address + " pactl " + arguments + " 2>&1";
  std::string out;
  if (FILE *pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// Our streams a server has: playing into its sinks and recording from its sources.
std::pair<int, int> clientStreamsAt(const std::string &address) {
  auto count = [&](const char *kind) {
    std::istringstream out(pactlAt(address, std::string("list short ") + kind));
    int n = 0;
    for (std::string line; std::getline(out, line);) n += line.find('\t') != std::string::npos;
    return n;
  };
  return {count("sink-inputs"), count("source-outputs")};
}

// A PulseAudio server without devices on a socket in a scratch folder (tests plug null sinks in with
// pactl); the engine and pactl reach it through PULSE_SERVER. Killed with its folder at the end.
class PulseServer {
 public:
  PulseServer() {
    char pattern[] = "/tmp/vxpulse-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(dir_ + "/run");
    std::filesystem::create_directories(dir_ + "/home");
    std::ofstream(dir_ + "/server.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir_
                                       << "/native\n";
    start();
  }
  ~PulseServer() {
    server_->terminate();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // Starts the server (again, after kill) on the same socket; ready() tells whether it answers.
  void start() {
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove(dir_ + "/native", ignored);  // a killed server leaves its socket behind
    // As root PulseAudio only warns; its own runtime folder and home keep it off any real session.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"env", "XDG_RUNTIME_DIR=" + dir_ + "/run", "HOME=" + dir_ + "/home", "pulseaudio",
                                 "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                 "--use-pid-file=false", "-F", dir_ + "/server.pa"},
        dir_ + "/server-" + std::to_string(++starts_) + ".log");
    ready_ = server_->started() && waitUntil([&] { return pactl("info").find("Server Name") != std::string::npos; },
                                             kServerDeadline);
  }
  // The server dies at once, as in a crash: its clients see their connection drop.
  void kill() {
    ::kill(server_->pid(), SIGKILL);
    server_->waitExit(kServerDeadline);
    ready_ = false;
  }
  bool ready() const { return ready_; }
  std::string address() const { return "unix:" + dir_ + "/native"; }
  std::string log() const { return server_->output(); }

  // Plugs a null sink in (its monitor comes with it); the module's index, 0 on failure.
  int addSink(const std::string &name) const {
    return std::atoi(pactl("load-module module-null-sink sink_name=" + name + " sink_properties=device.description=" +
                           name).c_str());
  }
  void removeSink(int module) const { pactl("unload-module " + std::to_string(module)); }
  // Stops the server (it keeps its connections but answers nothing) or lets it go on.
  void freeze(bool stop) const { ::kill(server_->pid(), stop ? SIGSTOP : SIGCONT); }
  // The server stopped for a scope.
  struct Frozen {
    explicit Frozen(const PulseServer &s) : server(s) { server.freeze(true); }
    ~Frozen() { server.freeze(false); }
    Frozen(const Frozen &) = delete;
    Frozen &operator=(const Frozen &) = delete;
    const PulseServer &server;
  };

  // Our streams the server has: playing into its sinks and recording from its sources.
  std::pair<int, int> clientStreams() const { return clientStreamsAt(address()); }
  // Runs pactl against this server; its output.
  std::string pactl(const std::string &arguments) const { return pactlAt(address(), arguments); }

 private:
  std::string dir_;
  std::unique_ptr<ChildProcess> server_;
  bool ready_ = false;
  int starts_ = 0;
};

// A PipeWire of the test's own, headless, as a desktop runs it: a null sink and a null source, the
// session manager that links streams to them (on a bus of its own), and the PulseAudio protocol the
// engine reaches it through. A scratch folder is its runtime folder and home; its processes are
// killed at the end. ready() is false where any of them cannot start.
class PipeWireServer {
 public:
  PipeWireServer() {
    char pattern[] = "/tmp/vxpipewire-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(dir_ + "/run");
    std::filesystem::create_directories(dir_ + "/home");
    std::ofstream(dir_ + "/pipewire.conf") << kConfig;
    start();
  }
  ~PipeWireServer() {
    manager_.reset();
    server_.reset();
    bus_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // Starts the bus, the server and its session manager (again, after kill).
  void start() {
    manager_.reset();
    server_.reset();
    bus_.reset();
    std::error_code ignored;
    std::filesystem::remove(dir_ + "/bus", ignored);
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir_ + "/run", home = "HOME=" + dir_ + "/home";
    const std::string tag = std::to_string(++starts_) + ".log";
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + dir_ + "/bus"},
        dir_ + "/bus-" + tag);
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"env", runtime, home, "pipewire", "-c", dir_ + "/pipewire.conf"}, dir_ + "/server-" + tag);
    ready_ = bus_->started() && server_->started() &&
             waitUntil([&] { return std::filesystem::exists(dir_ + "/bus"); }, kServerDeadline) &&
             waitUntil([&] { return pactl("info").find("Server Name") != std::string::npos; }, kServerDeadline);
    if (!ready_) return;
    manager_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"env", runtime, home, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/bus",
                                 "wireplumber"},
        dir_ + "/manager-" + tag);
    ready_ = manager_->started() &&
             waitUntil([&] { return pactl("list short clients").find("wireplumber") != std::string::npos; },
                       kServerDeadline);
  }
  // The server dies at once, as in a crash; its session manager goes with it.
  void kill() {
    ::kill(server_->pid(), SIGKILL);
    server_->waitExit(kServerDeadline);
    ready_ = false;
  }
  bool ready() const { return ready_; }
  std::string address() const { return "unix:" + dir_ + "/run/pulse/native"; }
  std::string log() const {
    std::string all;
    for (const auto *process : {&bus_, &server_, &manager_})
      if (*process) all += (*process)->output();
    return all;
  }
  std::pair<int, int> clientStreams() const { return clientStreamsAt(address()); }
  std::string pactl(const std::string &arguments) const { return pactlAt(address(), arguments); }

 private:
  static constexpr const char *kConfig = R"(context.properties = { core.daemon = true core.name = pipewire-0 }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
  { name = libpipewire-module-protocol-native } { name = libpipewire-module-metadata }
  { name = libpipewire-module-spa-node-factory } { name = libpipewire-module-client-node }
  { name = libpipewire-module-access } { name = libpipewire-module-adapter }
  { name = libpipewire-module-link-factory } { name = libpipewire-module-session-manager }
  { name = libpipewire-module-profiler }
  { name = libpipewire-module-protocol-pulse args = { server.address = [ "unix:native" ] } }
]
context.objects = [
  { factory = spa-node-factory
    args = { factory.name = support.node.driver node.name = Dummy-Driver priority.driver = 20000 } }
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = VxPipeSink node.description = VxPipeSink
             media.class = Audio/Sink audio.position = [ FL FR ] } }
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = VxPipeSource node.description = VxPipeSource
             media.class = Audio/Source/Virtual audio.position = [ FL FR ] } }
]
)";

  std::string dir_;
  std::unique_ptr<ChildProcess> bus_, server_, manager_;
  bool ready_ = false;
  int starts_ = 0;
};

class DeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PulseServer();
    if (server_->ready()) ::setenv("PULSE_SERVER", server_->address().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->ready()) GTEST_SKIP() << "PulseAudio did not start here: " << server_->log();
    char pattern[] = "/tmp/vxdevice-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ASSERT_EQ(VXStreamInit(), VX_OK);
    ASSERT_EQ(VXStreamConfigurationSet("<VXSSip><Backend>device</Backend></VXSSip>"), VX_OK);
  }
  void TearDown() override {
    if (!server_->ready()) return;
    EXPECT_EQ(VXStreamShutdown(), VX_OK);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // Plugs a sink named `sink` into the server and reads the devices again: the sink's module, and
  // the indexes of the sink as speaker and of its monitor as microphone.
  static void plugIn(const std::string &sink, int &module, int &speaker, int &microphone) {
    module = server_->addSink(sink);
    ASSERT_GT(module, 0);
    ASSERT_EQ(VXStreamConfigurationSet("<VXSSip><Backend>device</Backend></VXSSip>"), VX_OK);
    speaker = indexOf(names(false), sink);
    microphone = indexOf(names(true), "Monitor of " + sink);
    ASSERT_GE(speaker, 0);
    ASSERT_GE(microphone, 0);
  }

  // A call on PCMU between `near`, on the given devices, and `far`, on none; both started.
  static void startCall(Side &near, Side &far, int input, int output) {
    near.open(input, output);
    far.open(VX_DEVICE_NONE);
    connectSides(near, far, VX_CODER_PCMU);
    near.start();
    far.start();
  }

  static std::vector<std::string> names(bool input) {
    int count = 0;
    EXPECT_EQ(input ? VXStreamAudioInputCountGet(&count) : VXStreamAudioOutputCountGet(&count), VX_OK);
    std::vector<std::string> all;
    for (int i = 0; i < count; ++i) {
      char name[256] = "";
      EXPECT_EQ(input ? VXStreamAudioInputNameGet(i, name, sizeof name) : VXStreamAudioOutputNameGet(i, name, sizeof name),
                VX_OK);
      all.emplace_back(name);
    }
    return all;
  }
  static int indexOf(const std::vector<std::string> &all, const std::string &name) {
    auto it = std::find(all.begin(), all.end(), name);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
  }

  // A stream that will not close hangs the engine's shutdown and every later test: the program ends
  // with the reason (and the server with it) rather than at the test's timeout.
  // The time the close took.
  static std::chrono::milliseconds closeOrDie(VXStream stream, const char *which) {
    std::chrono::milliseconds took{};
    if (closesWithin(stream, kCloseDeadline, &took)) return took;
    std::fprintf(stderr, "FAILED: closing the %s stream did not return within %lld s\nserver log:\n%s\n", which,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kCloseDeadline).count()),
                 server_->log().c_str());
    std::fflush(stderr);
    server_->freeze(false);
    delete server_;
    std::_Exit(1);
  }

  static PulseServer *server_;
  std::string dir_;
};

PulseServer *DeviceTest::server_ = nullptr;

TEST_F(DeviceTest, NamesAndCountsFollowTheServersDevices) {
  const int speaker = server_->addSink("VxSpeaker");
  ASSERT_GT(speaker, 0);
  ASSERT_EQ(VXStreamConfigurationSet("<VXSSip><Backend>device</Backend></VXSSip>"), VX_OK);
  const auto outputs = names(false);
  const auto inputs = names(true);
  EXPECT_NE(indexOf(outputs, "VxSpeaker"), -1) << ::testing::PrintToString(outputs);
  EXPECT_NE(indexOf(inputs, "Monitor of VxSpeaker"), -1) << ::testing::PrintToString(inputs);
  char name[256];
  EXPECT_EQ(VXStreamAudioOutputNameGet(static_cast<int>(outputs.size()), name, sizeof name), VX_E_INVALIDARG);

  // A device plugged in is counted once the configuration is read again.
  const int headset = server_->addSink("VxHeadset");
  ASSERT_GT(headset, 0);
  ASSERT_EQ(VXStreamConfigurationSet("<VXSSip><Backend>device</Backend></VXSSip>"), VX_OK);
  const auto more = names(false);
  EXPECT_EQ(more.size(), outputs.size() + 1) << ::testing::PrintToString(more);
  EXPECT_NE(indexOf(more, "VxHeadset"), -1);
  EXPECT_EQ(names(true).size(), inputs.size() + 1);
  server_->removeSink(headset);
  server_->removeSink(speaker);
}

// A call on the system's preferred devices, on none, and on the server's devices by index (its sink as
// speaker, the sink's monitor as microphone): the far side hears what the near side plays into the call.
TEST_F(DeviceTest, CallsUseTheChosenDevices) {
  int module = 0, speaker = -1, microphone = -1;
  ASSERT_NO_FATAL_FAILURE(plugIn("VxPhone", module, speaker, microphone));
  writeWav(path("tone.wav"), sine(kToneA, kToneRate, 20), kToneRate);

  for (auto [input, output] : {std::pair{VX_DEVICE_PREFERRED, VX_DEVICE_PREFERRED},
                               std::pair{VX_DEVICE_NONE, VX_DEVICE_NONE}, std::pair{microphone, speaker}}) {
    SCOPED_TRACE("devices " + std::to_string(input) + "/" + std::to_string(output));
    Side near, far;
    ASSERT_NO_FATAL_FAILURE(startCall(near, far, input, output));
    VXStreamPlayer player = VXStreamPlayerStart(near.stream, path("tone.wav").c_str(), 0, 1);
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(far.log.waitEvent(VX_EVENT_FIRST_MEDIA, reinterpret_cast<uintptr_t>(far.rtp)));
    if (input == microphone) {
      ASSERT_TRUE(waitUntil([&] { return server_->pactl("list short sink-inputs").find('\t') != std::string::npos; }))
          << "the speaker is not playing into the sink";
      ASSERT_TRUE(waitUntil([&] { return server_->pactl("list short source-outputs").find('\t') != std::string::npos; }))
          << "the microphone is not reading the sink's monitor";
    }
    VXStreamRecorder recorder = VXStreamRecorderStart(far.stream, path("far.wav").c_str(), VX_RECORD_PCM16);
    ASSERT_NE(recorder, nullptr);
    const std::string file = path("far.wav");
    ASSERT_TRUE(waitUntil([&] { return fileSize(file) > 44 + static_cast<long>(1.5 * kToneRate * 2); }));
    ASSERT_EQ(VXStreamRecorderStop(recorder), VX_OK);
    auto wav = readWav(file);
    ASSERT_TRUE(wav);
    EXPECT_GT(medianShare(*wav, kToneA, 1.0), 0.5) << "the far side does not hear the near side";
    EXPECT_EQ(VXStreamClose(near.stream), VX_OK);
    EXPECT_EQ(VXStreamClose(far.stream), VX_OK);
  }
  server_->removeSink(module);
}


// The near side's only devices (the server's only sink as speaker, its monitor as microphone) fail
// mid-call, with audio flowing both ways: taken away (by index and as the preferred ones), suspended,
// or the whole server frozen or killed. The call goes on without them: the far side still hears the near
// side's tone, the near side's recording still gets the far side, and both streams close at once
// afterwards (the close times are printed).
TEST_F(DeviceTest, DevicesLostMidCallStopNeitherTheCallNorItsClose) {
  writeWav(path("near.wav"), sine(kToneA, kToneRate, 30), kToneRate);
  writeWav(path("far.wav"), sine(kToneB, kToneRate, 30), kToneRate);
  enum class Fault { Vanish, Stall, Freeze, Kill };
  const char *const faultNames[] = {"taken away", "stalled", "server frozen", "server killed"};
  for (auto [preferred, fault] : {std::pair{false, Fault::Vanish}, std::pair{true, Fault::Vanish},
                                  std::pair{false, Fault::Stall}, std::pair{false, Fault::Freeze},
                                  std::pair{false, Fault::Kill}, std::pair{true, Fault::Kill}}) {
    const std::string label = std::string(preferred ? "preferred devices" : "devices by index") + ", " +
                              faultNames[static_cast<int>(fault)];
    SCOPED_TRACE(label);
    int module = 0, speakerIndex = -1, microphoneIndex = -1;
    ASSERT_NO_FATAL_FAILURE(plugIn("VxGone", module, speakerIndex, microphoneIndex));
    const int speaker = preferred ? VX_DEVICE_PREFERRED : speakerIndex;
    const int microphone = preferred ? VX_DEVICE_PREFERRED : microphoneIndex;
    Side near, far;
    ASSERT_NO_FATAL_FAILURE(startCall(near, far, microphone, speaker));
    ASSERT_NE(VXStreamPlayerStart(near.stream, path("near.wav").c_str(), 0, 1), nullptr);
    ASSERT_NE(VXStreamPlayerStart(far.stream, path("far.wav").c_str(), 0, 1), nullptr);
    ASSERT_TRUE(far.log.waitEvent(VX_EVENT_FIRST_MEDIA, reinterpret_cast<uintptr_t>(far.rtp)));
    ASSERT_TRUE(near.log.waitEvent(VX_EVENT_FIRST_MEDIA, reinterpret_cast<uintptr_t>(near.rtp)));
    ASSERT_TRUE(waitUntil([&] { return server_->pactl("list short sink-inputs").find('\t') != std::string::npos; }))
        << "the speaker is not playing into the sink";
    ASSERT_TRUE(waitUntil([&] { return server_->pactl("list short source-outputs").find('\t') != std::string::npos; }))
        << "the microphone is not reading the sink's monitor";

    std::optional<PulseServer::Frozen> frozen;
    if (fault == Fault::Vanish) {
      server_->removeSink(module);
      ASSERT_TRUE(waitUntil([&] { return server_->pactl("list short sinks").find("VxGone") == std::string::npos; }));
    } else if (fault == Fault::Stall) {
      // The sink suspended under the streams that play into it and record its monitor.
      server_->pactl("suspend-sink VxGone 1");
      ASSERT_TRUE(waitUntil([&] { return server_->pactl("list short sinks").find("SUSPENDED") != std::string::npos; }));
    } else if (fault == Fault::Freeze) {
      // A sound server that stops answering: every device call waits, and the sink's buffer fills.
      frozen.emplace(*server_);
    } else {
      server_->kill();
    }
    // Recorded from after the devices went: both directions still carry audio.
    VXStreamRecorder farRecorder = VXStreamRecorderStart(far.stream, path("far-rec.wav").c_str(), VX_RECORD_PCM16);
    VXStreamRecorder nearRecorder = VXStreamRecorderStart(near.stream, path("near-rec.wav").c_str(), VX_RECORD_PCM16);
    ASSERT_TRUE(farRecorder && nearRecorder);
    for (const char *file : {"far-rec.wav", "near-rec.wav"}) {
      const std::string recording = path(file);
      EXPECT_TRUE(waitUntil([&] { return fileSize(recording) > 44 + static_cast<long>(1.5 * kToneRate * 2); }))
          << file << " stopped growing at " << fileSize(recording) << " bytes";
    }
    EXPECT_EQ(VXStreamRecorderStop(farRecorder), VX_OK);
    EXPECT_EQ(VXStreamRecorderStop(nearRecorder), VX_OK);
    auto farWav = readWav(path("far-rec.wav"));
    auto nearWav = readWav(path("near-rec.wav"));
    ASSERT_TRUE(farWav && nearWav);
    EXPECT_GT(medianShare(*farWav, kToneA, 1.0), 0.5) << "the far side stopped hearing the near side";
    EXPECT_GT(medianShare(*nearWav, kToneB, 1.0), 0.5) << "the near side's recording stopped hearing the far side";

    const auto nearClose = closeOrDie(near.stream, "near");
    const auto farClose = closeOrDie(far.stream, "far");
    std::printf("%s: closed in %lld ms (near, on the devices) and %lld ms (far)\n", label.c_str(),
                static_cast<long long>(nearClose.count()), static_cast<long long>(farClose.count()));
    frozen.reset();
    if (fault == Fault::Kill) {
      server_->start();
      ASSERT_TRUE(server_->ready()) << "PulseAudio did not start again: " << server_->log();
    } else if (fault != Fault::Vanish) {
      server_->removeSink(module);
    }
  }
}

// Devices started while the sound server does not answer (its connection waits for good): the call
// runs without them, the far side hears what the near side plays into the call, and the stream closes
// at once, before the server answers again.
TEST_F(DeviceTest, DevicesStartedOnAServerThatDoesNotAnswerHoldNeitherTheCallNorItsClose) {
  int module = 0, speaker = -1, microphone = -1;
  ASSERT_NO_FATAL_FAILURE(plugIn("VxMute", module, speaker, microphone));
  writeWav(path("near.wav"), sine(kToneA, kToneRate, 30), kToneRate);
  for (bool preferred : {false, true}) {
    const std::string label = preferred ? "preferred devices" : "devices by index";
    SCOPED_TRACE(label);
    Side near, far;
    std::optional<PulseServer::Frozen> frozen(std::in_place, *server_);
    ASSERT_NO_FATAL_FAILURE(startCall(near, far, preferred ? VX_DEVICE_PREFERRED : microphone,
                                      preferred ? VX_DEVICE_PREFERRED : speaker));
    ASSERT_NE(VXStreamPlayerStart(near.stream, path("near.wav").c_str(), 0, 1), nullptr);
    VXStreamRecorder recorder = VXStreamRecorderStart(far.stream, path("far-rec.wav").c_str(), VX_RECORD_PCM16);
    ASSERT_NE(recorder, nullptr);
    const std::string recording = path("far-rec.wav");
    EXPECT_TRUE(waitUntil([&] { return fileSize(recording) > 44 + static_cast<long>(1.5 * kToneRate * 2); }))
        << "the far side's recording stopped at " << fileSize(recording) << " bytes";
    EXPECT_EQ(VXStreamRecorderStop(recorder), VX_OK);
    auto wav = readWav(recording);
    ASSERT_TRUE(wav);
    EXPECT_GT(medianShare(*wav, kToneA, 1.0), 0.5) << "the far side does not hear the near side";
    const auto nearClose = closeOrDie(near.stream, "near");
    std::printf("%s, server not answering: closed in %lld ms\n", label.c_str(),
                static_cast<long long>(nearClose.count()));
    closeOrDie(far.stream, "far");
  }
  server_->removeSink(module);
}

long residentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Streams on the system's preferred devices, both on, opened, started and closed again and again while
// the sound server runs: each cycle connects to the server and leaves it again, and nothing stays
// behind (threads, descriptors such as the server's sockets, memory beyond the first caches).
TEST_F(DeviceTest, ThreeHundredStartStopCyclesOnThePreferredDevicesLeaveNothingBehind) {
  constexpr int kWarmUp = 20, kCycles = 300, kMemoryMark = 100;
  constexpr long kIdlePoolThreads = 2;  // GStreamer keeps a few idle streaming threads for reuse
  // A stream graph left behind costs a few hundred kB, tens of MB over 200 cycles; caches and the
  // allocator's arenas settle well within the slack.
  constexpr long kRssSlackKb = 8 * 1024;
  const int module = server_->addSink("VxCycle");
  ASSERT_GT(module, 0);
  ASSERT_EQ(VXStreamConfigurationSet("<VXSSip><Backend>device</Backend></VXSSip>"), VX_OK);
  // The devices start off the caller's thread, and the speaker's stream reaches the server with the
  // first audio, a mixer latency (about 100 ms) later: most cycles close while the devices are still
  // starting, every tenth only once the server plays and records for us.
  auto cycle = [](bool untilPlaying) {
    EventLog log;
    VXStream stream = VXStreamOpen("cycle", &EventLog::callback, &log);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(VXStreamAudioIdsSet(stream, VX_DEVICE_PREFERRED, VX_DEVICE_PREFERRED), VX_OK);
    ASSERT_EQ(VXStreamInputStart(stream), VX_OK);
    ASSERT_EQ(VXStreamOutputStart(stream), VX_OK);
    if (untilPlaying) {
      ASSERT_TRUE(waitUntil([] { return server_->clientStreams() == std::pair{1, 1}; })) << "the devices did not start";
    }
    ASSERT_TRUE(closesWithin(stream, kCloseDeadline)) << "the stream did not close";
  };
  for (int i = 0; i < kWarmUp; ++i) ASSERT_NO_FATAL_FAILURE(cycle(i % 10 == 0)) << "cycle " << i;
  const long threadsAtRest = entries("/proc/self/task") + kIdlePoolThreads;
  auto settledThreads = [&] {
    long threads = 0;
    EXPECT_TRUE(waitUntil([&] { return (threads = entries("/proc/self/task")) <= threadsAtRest; }))
        << "threads " << threads << ", at rest " << threadsAtRest;
  };
  settledThreads();
  const long descriptors = entries("/proc/self/fd");
  long rssAtMark = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kCycles; ++i) {
    ASSERT_NO_FATAL_FAILURE(cycle(i % 10 == 0)) << "cycle " << i;
    if (i + 1 == kMemoryMark) rssAtMark = residentKb();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  settledThreads();
  // No stream of ours stays connected to the server.
  EXPECT_TRUE(waitUntil([] { return server_->clientStreams() == std::pair{0, 0}; }));
  // The devices are let go of on their own thread: their descriptors close a moment after the streams.
  long open = 0;
  EXPECT_TRUE(waitUntil([&] { return (open = entries("/proc/self/fd")) <= descriptors; }))
      << "descriptors " << open << ", before " << descriptors;
  const long rss = residentKb();
  EXPECT_LT(rss - rssAtMark, kRssSlackKb) << "resident " << rssAtMark << " kB after " << kMemoryMark << " cycles, "
                                          << rss << " kB after " << kCycles;
  std::printf("%d cycles in %.1f s (%.0f ms each); resident %ld kB after %d, %ld kB after %d\n", kCycles, seconds,
              seconds * 1000 / kCycles, rssAtMark, kMemoryMark, rss, kCycles);
  server_->removeSink(module);
}

// The process's descriptors but those whose target starts with `ignored` (nothing ignored when null).
long descriptorsBut(const char *ignored) {
  long n = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    n += !ignored || target.rfind(ignored, 0) != 0;
  }
  return n;
}

// The engine started and stopped again and again with the device backend, a stream on the server's
// devices in each run, and the server killed and started again halfway (`restart`): no crash, and
// nothing stays behind (threads beyond GStreamer's few idle pool threads, descriptors such as the
// server's sockets). `clientStreams` counts our streams the server has; descriptors whose target
// starts with `libraryLeak` are left out of the count (none when null).
void engineStartsAndStopsLeaveNothingBehind(const std::function<std::pair<int, int>()> &clientStreams,
                                            const std::function<void()> &restart, const char *libraryLeak = nullptr) {
  constexpr int kWarmUp = 10, kCycles = 300, kRestartAt = kCycles / 2;
  constexpr long kIdlePoolThreads = 2;  // GStreamer keeps a few idle streaming threads for reuse
  constexpr long kPoolDescriptors = 2;  // and their wake-up descriptors
  auto cycle = [&](int i) {
    ASSERT_EQ(VXStreamInit(), VX_OK);
    ASSERT_EQ(VXStreamConfigurationSet("<VXSSip><Backend>device</Backend></VXSSip>"), VX_OK);
    int outputs = 0;
    ASSERT_EQ(VXStreamAudioOutputCountGet(&outputs), VX_OK);
    ASSERT_GE(outputs, 1) << "the server's sink is not seen";
    EventLog log;
    VXStream stream = VXStreamOpen("cycle", &EventLog::callback, &log);
    ASSERT_NE(stream, nullptr);
    // By index and as the preferred devices in turn.
    const int device = i % 2 ? 0 : VX_DEVICE_PREFERRED;
    ASSERT_EQ(VXStreamAudioIdsSet(stream, device, device), VX_OK);
    ASSERT_EQ(VXStreamInputStart(stream), VX_OK);
    ASSERT_EQ(VXStreamOutputStart(stream), VX_OK);
    // Most runs stop while the devices still start, every tenth once the server plays and records.
    if (i % 10 == 0) {
      ASSERT_TRUE(waitUntil([&] { return clientStreams() == std::pair{1, 1}; })) << "the devices did not start";
    }
    ASSERT_TRUE(closesWithin(stream, kCloseDeadline)) << "the stream did not close";
    ASSERT_EQ(VXStreamShutdown(), VX_OK);
  };
  for (int i = 0; i < kWarmUp; ++i) ASSERT_NO_FATAL_FAILURE(cycle(i)) << "cycle " << i;
  const long threadsAtRest = entries("/proc/self/task") + kIdlePoolThreads;
  const long descriptorsAtRest = descriptorsBut(libraryLeak) + kPoolDescriptors;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kCycles; ++i) {
    if (i == kRestartAt) {
      ASSERT_NO_FATAL_FAILURE(restart());
    }
    ASSERT_NO_FATAL_FAILURE(cycle(i)) << "cycle " << i;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  long threads = 0, descriptors = 0;
  EXPECT_TRUE(waitUntil([&] { return (threads = entries("/proc/self/task")) <= threadsAtRest; }))
      << "threads " << threads << ", at rest " << threadsAtRest;
  EXPECT_TRUE(waitUntil([&] { return (descriptors = descriptorsBut(libraryLeak)) <= descriptorsAtRest; }))
      << "descriptors " << descriptors << ", at rest " << descriptorsAtRest;
  EXPECT_TRUE(waitUntil([&] { return clientStreams() == std::pair{0, 0}; }));
  std::printf("%d engine starts and stops in %.1f s (%.0f ms each)\n", kCycles, seconds, seconds * 1000 / kCycles);
  if (libraryLeak)
    std::printf("descriptors left out (%s...): %ld\n", libraryLeak,
                entries("/proc/self/fd") - descriptorsBut(libraryLeak));
}

TEST_F(DeviceTest, ThreeHundredEngineStartsAndStopsAcrossAServerRestartLeaveNothingBehind) {
  // The fixture's engine goes for the test: each cycle starts and stops the engine itself.
  ASSERT_EQ(VXStreamShutdown(), VX_OK);
  int module = server_->addSink("VxRestart");
  ASSERT_GT(module, 0);
  engineStartsAndStopsLeaveNothingBehind([] { return server_->clientStreams(); },
                                         [&] {
                                           server_->kill();
                                           server_->start();
                                           ASSERT_TRUE(server_->ready())
                                               << "PulseAudio did not start again: " << server_->log();
                                           module = server_->addSink("VxRestart");
                                           ASSERT_GT(module, 0);
                                         });
  server_->removeSink(module);
  ASSERT_EQ(VXStreamInit(), VX_OK);  // the fixture's, let go of in TearDown
}

// The same on PipeWire, reached through its PulseAudio protocol as on a desktop, with a session
// manager linking our streams to its devices. GStreamer's PulseAudio device provider keeps one memory
// pool descriptor of the client library per device listing against this server (a program that only
// lists the devices shows it too; against PulseAudio itself it keeps none): those are printed, not
// counted. Every other descriptor, the server's sockets among them, counts.
TEST(PipeWireDevices, ThreeHundredEngineStartsAndStopsAcrossAServerRestartLeaveNothingBehind) {
  PipeWireServer server;
  if (!server.ready()) GTEST_SKIP() << "PipeWire did not start here: " << server.log();
  const char *before = std::getenv("PULSE_SERVER");
  const std::optional<std::string> previous = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("PULSE_SERVER", server.address().c_str(), 1);
  engineStartsAndStopsLeaveNothingBehind([&] { return server.clientStreams(); },
                                         [&] {
                                           server.kill();
                                           server.start();
                                           ASSERT_TRUE(server.ready()) << "PipeWire did not start again: " << server.log();
                                         },
                                         "/memfd:pulseaudio");
  if (previous) ::setenv("PULSE_SERVER", previous->c_str(), 1);
  else ::unsetenv("PULSE_SERVER");
}

// On a machine without sound (no sound server, no sound card), a call on the device backend writes
// nothing of the libraries under the engine to the terminal: only the tool's own lines may appear.
TEST(QuietWithoutSound, ACallOnTheDeviceBackendWritesNothingOfItsLibraries) {
  char pattern[] = "/tmp/vxquiet-XXXXXX";
  const std::string runtime = ::mkdtemp(pattern);
  const ToolRun run = runTool("env -u PULSE_SERVER -u VX_MEDIA_DEBUG -u GST_DEBUG XDG_RUNTIME_DIR=" + runtime +
                                  " HOME=" + runtime + " VX_AUDIO_BACKEND=device " VX_VXMEDIA_PATH
                                  " loopback --seconds 1 2>&1 >/dev/null",
                              "");
  std::error_code ignored;
  std::filesystem::remove_all(runtime, ignored);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.rfind("vxmedia:", 0), 0u) << "a line not of ours on the terminal: " << line;
}

}  // namespace
}  // namespace vx::test
