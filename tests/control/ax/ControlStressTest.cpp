// Engine threads and time-outs report to the control while the host creates, initializes,
// uninitializes and destroys controls in a loop. Nothing may assert, every event reaches the
// host on its own thread, and threads and descriptors end where they started.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "control/ax/CVXSIP.hpp"
#include "runtime/thread/VXLock.hpp"
#include "runtime/thread/VXThreadManager.hpp"
#include "runtime/thread/VXTimeOut.hpp"
#include "tests/control/ax/ControlFixture.hpp"
#include "tests/runtime/thread/AssertCounter.hpp"
#include "tests/runtime/thread/WaitFor.hpp"

namespace vx::test {
namespace {

// Each BusyUserAgent starts this many reporting threads and this many self-rearming time-outs in
// Initialize, so every control life has six event sources running against it.
constexpr int kEngineThreads = 2;
constexpr int kEngineTimeOuts = 4;
constexpr int kCycles = 40;
// Each life pumps messages until its sink holds at least this many events or ten seconds pass; the
// test then requires at least this many per cycle, so a life that reaches its deadline short of
// 500 fails that cycle.
constexpr std::size_t kEventsPerLife = 500;

// Summed over every control life in the process and never reset, so one call from a wrong thread
// in any cycle fails the final check.
std::atomic<int> gCallsOffHost{0};

// Counts the entries whose names do not start with '.', which drops "." and ".."; a directory that
// cannot be opened counts as 0. On /proc/self/fd the listing's own descriptor is counted, but it
// is counted the same way before and after.
std::size_t entriesOf(const char* directory) {
  std::size_t count = 0;
  if (DIR* listing = ::opendir(directory)) {
    while (dirent* entry = ::readdir(listing)) count += entry->d_name[0] != '.';
    ::closedir(listing);
  }
  return count;
}

// A user agent whose threads and time-outs report all the time, holding its lock as a real one does.
class BusyUserAgent final : public IVXUserAgent {
 public:
  explicit BusyUserAgent(IVXSIPNotify* notify) : notify_(notify) {}
  // Shutdown joins the threads here; a std::thread that is still joinable when it is destroyed
  // calls std::terminate. A second Shutdown finds the vectors already empty.
  ~BusyUserAgent() override { Shutdown(); }

  // Passed to CVXSIP::SetUserAgentFactory, so each control the test creates gets its own
  // BusyUserAgent wired to that control's notify interface.
  static std::shared_ptr<IVXUserAgent> Create(IVXSIPNotify* notify) { return std::make_shared<BusyUserAgent>(notify); }

  // Each time-out is armed with 1 and rearms itself from OnTimeOut, so it keeps firing until
  // Shutdown clears timeOuts_.
  bool Initialize(tConfigurePage*) override {
    for (int t = 0; t < kEngineThreads; ++t) threads_.emplace_back([this, t] { Report(t); });
    for (int i = 0; i < kEngineTimeOuts; ++i) {
      timeOuts_.push_back(std::make_unique<VXTimeOut>());
      timeOuts_.back()->Start(1, OnTimeOut, this);
    }
    return true;
  }
  // Two lines, matching the line index i % 2 (0 or 1) that Report uses.
  std::int32_t GetNumLines() override { return 2; }
  void SetSignals(bool) override {}
  void SetNoRing(bool) override {}
  // Each command the control can send goes through Locked, which records the calling thread and
  // reports success.
  bool Call(std::int32_t, const std::string&, std::int32_t, tMediaType) override { return Locked(); }
  bool Dial(std::int32_t, const std::string&) override { return Locked(); }
  bool Answer(std::int32_t, tMediaType) override { return Locked(); }
  bool Drop(std::int32_t, std::int32_t, const std::string&) override { return Locked(); }
  bool Ring(std::int32_t, bool) override { return Locked(); }
  std::int32_t DisconnectReasonCode(std::int32_t) override { return 0; }
  std::string DisconnectReason(std::int32_t) override { return {}; }
  void SetDisplayName(std::int32_t, const std::string&) override {}
  tRegistrationStates RegistrationState() override { return REGISTRATIONSTATE_REGISTERED; }
  tRegistrationStates RegistrationStateByAccount(std::int32_t) override { return REGISTRATIONSTATE_REGISTERED; }
  std::int32_t RegistrationStateErrorCode(std::int32_t) override { return 0; }
  std::string RegistrationStateErrorDetails(std::int32_t) override { return {}; }
  bool PresenceMonitor(std::int32_t, const std::string&) override { return Locked(); }
  bool GetPresenceState(std::int32_t, tPresenceStates*) override { return false; }
  bool SetPresenceLocalState(tPresenceStates) override { return Locked(); }
  tPresenceStates GetPresenceLocalState() override { return PRESENCESTATE_ONLINE; }
  bool MessageSend(const std::string&, const std::string&) override { return Locked(); }
  void SetMicroMute(std::int32_t, bool) override { Locked(); }
  void SetSpeakersMute(std::int32_t, bool) override { Locked(); }
  void SetUseAudioDevice(std::int32_t, bool) override { Locked(); }
  void SetMusicOnHold(std::int32_t, bool) override {}
  bool GetLevelSpeakers(std::int32_t* level) override {
    *level = 100;
    return Locked();
  }
  bool SetLevelSpeakers(std::int32_t) override { return Locked(); }
  bool HasActiveCall() override { return false; }
  void ConfigurationQuery(int, void*) override {}
  // Returning false tells the control that the engine cannot carry on after a network change.
  bool HandleNetworkChange() override { return false; }
  void SetHandsetCallState(tCallStates) override { Locked(); }
  bool InfoSend(std::int32_t, const std::string&, const std::string&) override { return Locked(); }
  bool GetAccountOfLine(std::int32_t, std::int32_t* account) override {
    *account = 0;
    return Locked();
  }
  bool GetLevelMicro(std::int32_t* level) override {
    *level = 100;
    return Locked();
  }
  bool SetLevelMicro(std::int32_t) override { return Locked(); }
  bool Play(std::int32_t, const std::string&, bool) override { return Locked(); }
  bool StopPlay(std::int32_t) override { return Locked(); }
  bool PausePlay(std::int32_t, bool) override { return Locked(); }
  bool Record(std::int32_t, const std::string&, std::int32_t) override { return Locked(); }
  bool StopRecord(std::int32_t) override { return Locked(); }
  bool PauseRecord(std::int32_t, bool) override { return Locked(); }
  bool MonitorSilence(std::int32_t, std::int32_t) override { return Locked(); }
  bool MonitorMicro(std::int32_t) override { return Locked(); }
  bool MonitorSpeakers(std::int32_t) override { return Locked(); }
  bool GenerateBeep(std::int32_t, std::int32_t) override { return Locked(); }
  bool Transfer(std::int32_t, std::int32_t) override { return Locked(); }
  bool BlindTransfer(std::int32_t, const std::string&) override { return Locked(); }
  bool Park(std::int32_t, const std::string&) override { return Locked(); }
  bool Pickup(std::int32_t, const std::string&, tMediaType) override { return Locked(); }
  bool DirectedPickup(std::int32_t, const std::string&, tMediaType) override { return Locked(); }
  bool GroupPickup(std::int32_t, const std::string&, tMediaType) override { return Locked(); }
  bool Forward(std::int32_t, const std::string&) override { return Locked(); }
  bool SetMediaMode(std::int32_t, tMediaType, tMediaMode) override { return Locked(); }
  bool GetMediaMode(std::int32_t, tMediaType, tMediaMode* mode) override {
    *mode = MEDIAMODE_SENDRCVE;
    return Locked();
  }
  bool UpdateCall(std::int32_t) override { return Locked(); }
  bool Conference(std::int32_t, tMediaType) override { return Locked(); }
  bool LocalConference(std::int32_t, std::int32_t, bool) override { return Locked(); }
  bool AddToConference(std::int32_t, std::int32_t) override { return Locked(); }
  bool GetConferenceLineNo(std::int32_t, std::int32_t* line) override {
    *line = -1;
    return Locked();
  }
  bool GetIsConference(std::int32_t, bool* conference) override {
    *conference = false;
    return Locked();
  }
  // stop_ is set before the joins so the Report loops can end; the time-outs are cleared only
  // after the threads are gone.
  void Shutdown() override {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    timeOuts_.clear();  // waits for running callbacks: they do not take the lock held here (none)
  }

 private:
  // Every call the control makes into the user agent; it must come from the host's thread.
  bool Locked() {
    // Taking the same lock the reporters hold makes the control's calls wait behind a report in
    // progress. Comparing against host_ adds 1 for each call made on any other thread.
    VXLockHolder held(lock_);
    gCallsOffHost += std::this_thread::get_id() != host_;
    return true;
  }

  void Report(int thread) {
    for (int i = 0; !stop_; ++i) {
      VXLockHolder held(lock_);  // engine threads report under the user agent's lock
      notify_->OnCallStateChanged(i % 2, i % 3 ? CALLSTATE_CONNECTED : CALLSTATE_OFFERING);
      notify_->OnLevelMicro(i % 100);
      notify_->OnSpeakersMeter(i % 50);
      notify_->OnRegistrationStateByAccountChanged(thread, i % 2 ? REGISTRATIONSTATE_REGISTERED
                                                                 : REGISTRATIONSTATE_NOTREGISTERED);
      if (i % 16 == 0) {
        notify_->OnPhoneKey('5');
        notify_->OnPhoneFunctionKey(FUNCTIONKEY_VOLUME, 0, true);
        notify_->ApplyLineAudioSettings(1);
        notify_->OnCallerId(1, "Alice", "sip:alice@127.0.0.1", "127.0.0.1");
      }
      if (i % 64 == 0) std::this_thread::yield();
    }
  }

  // The inner block ends the lock before the call to Start, so the time-out is rearmed without the
  // user agent's lock held.
  static void OnTimeOut(void* data, VXTimeOut* self) {
    auto* ua = static_cast<BusyUserAgent*>(data);
    {
      VXLockHolder held(ua->lock_);
      ua->notify_->OnRegistrationStateChanged(REGISTRATIONSTATE_REGISTERED);
      ua->notify_->OnDTMF(0, '#');
    }
    self->Start(1, OnTimeOut, data);
  }

  // Borrowed from the control that created this agent; it is not released here.
  IVXSIPNotify* notify_;
  const std::thread::id host_ = std::this_thread::get_id();  // created by Initialize on the host's thread
  VXLock lock_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  std::vector<std::unique_ptr<VXTimeOut>> timeOuts_;
};

// One control's life on the host's thread; returns the events its sink saw.
std::size_t liveOneControl(int cycle, std::thread::id host, int* offThread) {
  // One control life: advise, initialize, let the engine report, optionally uninitialize, destroy,
  // then count the events that reached the sink on another thread.
  auto* control = new CVXSIP;
  auto* sink = new RecordingSink;
  sink->AddRef();
  DWORD cookie = 0;
  // Advise comes before Initialize, so the first reports from the engine threads already reach the
  // sink.
  EXPECT_EQ(control->Advise(sink, &cookie), S_OK);
  EXPECT_EQ(control->Initialize(INITFLAG_PHONE | INITFLAG_SILENT), S_OK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sink->events.size() < kEventsPerLife && std::chrono::steady_clock::now() < deadline) PumpMessage(10);
  // Odd cycles uninitialize before destroying and even cycles destroy an initialized control, so
  // both teardown paths run while the engine is still reporting.
  if (cycle % 2) {
    EXPECT_EQ(control->Uninitialize(), S_OK);
  }
  EXPECT_EQ(control->Destroy(), S_OK);
  // Delivers events still queued after Destroy, so they are included in the off-thread count and
  // in the returned total.
  DispatchPendingMessages();
  // A bool adds 0 or 1: each event whose recorded thread is not the host adds one.
  for (const SeenEvent& e : sink->events) *offThread += e.thread != host;
  std::size_t seen = sink->events.size();
  // The count was taken before these releases, because the sink may not outlive them.
  control->Release();
  sink->Release();
  return seen;
}

TEST(ControlStressTest, EnginesReportWhileTheHostInitializesAndDestroysControls) {
  TempRegistry registry;
  // Reset to nullptr at the end of the test so later tests build their usual user agent.
  CVXSIP::SetUserAgentFactory(BusyUserAgent::Create);
  AssertCounter asserts;
  // A process-wide time-out firing all along, as the transaction collector's does.
  struct Collector {
    // Atomic because tick runs on the time-out's thread while the test reads the count on the host
    // thread.
    std::atomic<long> ticks{0};
    static void tick(void* data, VXTimeOut* self) {
      ++static_cast<Collector*>(data)->ticks;
      self->Start(1, tick, data);
    }
  } collector;
  auto host = std::this_thread::get_id();
  int offThread = 0;
  // The baselines are taken after this first life, so resources that stay open for the rest of the
  // process do not show up as leaks.
  liveOneControl(0, host, &offThread);  // the first life opens what stays open: log, registry cache
  std::size_t threadsBefore = entriesOf("/proc/self/task");
  std::size_t descriptorsBefore = entriesOf("/proc/self/fd");
  {
    // Scoped so the collector's time-out is destroyed before the thread count is compared.
    VXTimeOut collectorTimeOut;
    collectorTimeOut.Start(1, Collector::tick, &collector);
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
      // Uses >= because a life keeps pumping until it has 500 events; a life that stops at its
      // ten-second deadline returns fewer.
      EXPECT_GE(liveOneControl(cycle, host, &offThread), kEventsPerLife) << "cycle " << cycle;
    }
    // Shows that the process-wide time-out kept firing while controls were being created and
    // destroyed.
    EXPECT_GT(collector.ticks.load(), 0);
  }
  VXThreadManager::Instance().DestroyAll();  // what the collector's last callbacks started
  EXPECT_EQ(offThread, 0) << "events raised off the host's thread";
  EXPECT_EQ(gCallsOffHost.load(), 0) << "the control called the user agent on an engine thread";
  EXPECT_EQ(asserts.raised(), 0);
  // A joined thread can stay listed for a moment: the kernel wakes the joiner before it takes the
  // thread out of the process's task list.
  EXPECT_TRUE(test::waitFor([&] { return entriesOf("/proc/self/task") == threadsBefore; }, std::chrono::seconds(1)))
      << entriesOf("/proc/self/task") << " threads, " << threadsBefore << " before";
  // Compared at once, with no wait: closed descriptors leave /proc/self/fd straight away.
  EXPECT_EQ(entriesOf("/proc/self/fd"), descriptorsBefore);
  CVXSIP::SetUserAgentFactory(nullptr);
}

}  // namespace
}  // namespace vx::test
