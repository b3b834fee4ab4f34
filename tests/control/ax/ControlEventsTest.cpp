#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "runtime/log/Assert.hpp"
#include "tests/control/ax/ControlFixture.hpp"

namespace vx::test {
namespace {

// Dispatch ids the sink records for each On* report. The tests compare SeenEvent::dispid with
// these, so they must match the ids the control raises.
constexpr DISPID kOnCallStateChanged = 0x1;
constexpr DISPID kOnEndPlay = 0xb;
constexpr DISPID kOnLevelMicro = 0xc;
constexpr DISPID kOnLevelSpeakers = 0xd;
constexpr DISPID kOnCallerId = 0x3;
constexpr DISPID kOnMessagesWaiting = 0x24;

TEST_F(ControlTest, EventsFromManyThreadsArriveOnTheHostThreadInEachPostersOrder) {
  // Six threads each post 500 end-play and 500 caller-id events, 6000 in all. The end-play value
  // p*500+i carries its poster as value/500 and its sequence as value%500; for example, 1203 is
  // poster 2's event 203.
  constexpr int kPosters = 6;
  constexpr int kEach = 500;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([this, p] {
      for (int i = 0; i < kEach; ++i) {
        control_->OnEndPlay(p * kEach + i);
        // Records with strings too, so that the heap path is exercised under ASan.
        control_->OnCallerId(p, "Alice", "sip:alice@example.com", "127.0.0.1");
      }
    });
  }
  // Pumping runs on this thread while the posters still post, so every recorded event must carry
  // this id.
  auto host = std::this_thread::get_id();
  // Pumps until all 6000 events are in. A false return from PumpMessage fails the test instead of
  // looping forever when events stop coming.
  while (sink_->events.size() < 2u * kPosters * kEach) {
    ASSERT_TRUE(PumpMessage(10000)) << "events stopped arriving";
  }
  // Joined only once the events are in; the extra dispatch then shows that nothing beyond the 6000
  // was queued.
  for (auto& t : posters) t.join();
  DispatchPendingMessages();
  ASSERT_EQ(sink_->events.size(), 2u * kPosters * kEach);

  // next[p] is the sequence number expected next from poster p. Caller-id events are not counted,
  // but each is checked for its string argument surviving the queue.
  std::vector<int> next(kPosters, 0);
  for (const SeenEvent& e : sink_->events) {
    EXPECT_EQ(e.thread, host);
    if (e.dispid != kOnEndPlay) {
      EXPECT_EQ(e.dispid, kOnCallerId);
      EXPECT_EQ(e.args[2], Variant::String("sip:alice@example.com"));
      continue;
    }
    std::int32_t value = 0;
    e.args[0].toI4(&value);
    int poster = value / kEach;
    EXPECT_EQ(value % kEach, next[poster]++) << "poster " << poster << " out of order";
  }
}

TEST_F(ControlTest, UnchangedCallStateRaisesOneEvent) {
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  control_->OnCallStateChanged(1, CALLSTATE_OFFERING);
  control_->OnCallStateChanged(1, CALLSTATE_OFFERING);
  control_->OnCallStateChanged(1, CALLSTATE_CONNECTED);
  DispatchPendingMessages();
  ASSERT_EQ(sink_->events.size(), 2u);
  EXPECT_EQ(sink_->events[0].dispid, kOnCallStateChanged);
  EXPECT_EQ(sink_->events[0].args, (std::vector<Variant>{Variant::I4(1), Variant::I4(CALLSTATE_OFFERING)}));
  Variant state;
  EXPECT_EQ(invoke("CallState", DISPATCH_PROPERTYGET, {Variant::I4(1)}, &state), S_OK);
  EXPECT_EQ(state, Variant::I4(CALLSTATE_CONNECTED));
  EXPECT_TRUE(FakeUserAgent::current->handsetStates.empty()) << "only line 0 drives the handset";
}

// Two events are queued and then the control is destroyed. The later dispatch must raise neither,
// and a report made after Destroy is not queued at all.
TEST_F(ControlTest, EventsPendingAtDestroyAreFreedWithoutBeingRaised) {
  control_->OnMessage("sip:bob@example.com", "hello");
  control_->OnCallerId(0, "Bob", "sip:bob@example.com", "10.0.0.1");
  EXPECT_EQ(invoke("Destroy", DISPATCH_METHOD), S_OK);
  control_->OnMessage("sip:late@example.com", "lost");  // after Destroy: dropped quietly
  DispatchPendingMessages();
  EXPECT_TRUE(sink_->events.empty());
}

// The handler gives up a reference, which the extra AddRef provides. TearDown's own Release
// therefore still has the fixture's reference to drop.
TEST_F(ControlTest, ASinkMayDestroyAndReleaseTheControlInsideAHandler) {
  control_->AddRef();  // the reference the handler gives up
  // Runs on the first event only: it invokes member 0xc2 and releases. The second end-play and the
  // messages-waiting event stay queued and must be dropped, leaving exactly one recorded event,
  // the first one posted.
  sink_->onEvent = [this](DISPID) {
    std::vector<Variant> none;
    control_->Invoke(0xc2, DISPATCH_METHOD, none, nullptr);
    control_->Release();
  };
  control_->OnEndPlay(1);
  control_->OnEndPlay(2);
  control_->OnMessagesWaiting(MESSAGESWAITING_VOICE, 0, 1, 2, 3);
  DispatchPendingMessages();
  ASSERT_EQ(sink_->events.size(), 1u) << "events after Destroy were raised";
  EXPECT_EQ(sink_->events[0].dispid, kOnEndPlay);
  EXPECT_EQ(sink_->events[0].args, std::vector<Variant>{Variant::I4(1)}) << "not the first event posted";
}

TEST_F(ControlTest, HandsetDrivesCallsWhenThePhoneFlagIsSet) {
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(INITFLAG_PHONE)}), S_OK);
  auto& ua = *FakeUserAgent::current;

  control_->OnCallStateChanged(0, CALLSTATE_OFFERING);
  control_->OnPhoneOffHook(-1, false);  // hanging up while it rings does nothing
  control_->OnPhoneOffHook(-1, true);   // taking it off hook answers
  DispatchPendingMessages();
  control_->OnCallStateChanged(0, CALLSTATE_CONNECTED);
  control_->OnPhoneKey('5');
  control_->OnPhoneOffHook(0, false);
  DispatchPendingMessages();
  control_->OnCallStateChanged(0, CALLSTATE_IDLE);
  control_->OnPhoneOffHook(0, true);
  // Before the last dispatch, only the first three user-agent calls and two handset states have
  // happened. The idle state and the off-hook call stay queued until dispatch, even though they
  // were reported on this thread.
  EXPECT_TRUE(ua.log.size() == 3 && ua.handsetStates.size() == 2) << "the user agent was called on the engine's thread";
  DispatchPendingMessages();
  EXPECT_EQ(ua.log, (std::vector<std::string>{"Answer(0,-1)", "Dial(0,5)", "Drop(0,0)", "Call(0,)"}));
  EXPECT_EQ(ua.handsetStates, (std::vector<tCallStates>{CALLSTATE_OFFERING, CALLSTATE_CONNECTED, CALLSTATE_IDLE}));
}

// With the phone flag, each volume-key press moves the speaker level. A press down from 1000 ends
// at 0 and a press up from 65000 ends at 65535, so the level stays within 0..65535.
TEST_F(ControlTest, VolumeKeyStepsTheSpeakersWithinTheirRange) {
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(INITFLAG_PHONE)}), S_OK);
  auto& ua = *FakeUserAgent::current;
  ua.speakers = 1000;
  control_->OnPhoneFunctionKey(FUNCTIONKEY_VOLUME, 0, false);
  DispatchPendingMessages();
  EXPECT_EQ(ua.speakers, 0);
  ua.speakers = 65000;
  control_->OnPhoneFunctionKey(FUNCTIONKEY_VOLUME, 0, true);
  DispatchPendingMessages();
  EXPECT_EQ(ua.speakers, 65535);
  control_->OnPhoneFunctionKey(FUNCTIONKEY_VOLUME, 7, false);
  DispatchPendingMessages();
  EXPECT_EQ(ua.speakers, 65535) << "data other than 0 does nothing";
  DispatchPendingMessages();
  // Only the two presses that changed the level raise a level-speakers event; the press with data
  // 7 raises none.
  std::vector<Variant> levels;
  for (const SeenEvent& e : sink_->events) {
    if (e.dispid == kOnLevelSpeakers) levels.push_back(e.args[0]);
  }
  EXPECT_EQ(levels, (std::vector<Variant>{Variant::I4(0), Variant::I4(65535)}));
}

// Without the phone flag, the key and the hook only raise their two events to the sink, and
// nothing reaches the user agent.
TEST_F(ControlTest, WithoutThePhoneFlagTheHandsetOnlyReports) {
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  control_->OnPhoneKey('1');
  control_->OnPhoneOffHook(0, true);
  DispatchPendingMessages();
  EXPECT_TRUE(FakeUserAgent::current->log.empty());
  EXPECT_EQ(sink_->events.size(), 2u);
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

// A second sink is advised next to the fixture's. The first sink destroys the control inside its
// handler, so the second sink must not receive that same event.
TEST_F(ControlTest, NoSinkHearsAnEventAfterAnotherSinkDestroyedTheControl) {
  auto* second = new RecordingSink;
  second->AddRef();
  DWORD cookie = 0;
  ASSERT_EQ(control_->Advise(second, &cookie), S_OK);
  sink_->onEvent = [this](DISPID) { control_->Destroy(); };
  control_->OnLevelMicro(1);
  DispatchPendingMessages();
  EXPECT_EQ(sink_->events.size(), 1u);
  EXPECT_TRUE(second->events.empty()) << "an event reached a sink after Destroy";
  second->Release();
}

// Engine threads report one line at once (a dialog's thread and a time-out): the last event the
// host sees must be the state CallState gives.
TEST_F(ControlTest, TheLastCallStateEventAgreesWithCallStateWhenTwoThreadsReportOneLine) {
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  constexpr int kRounds = 100;
  constexpr int kReports = 50;  // per thread and round; each one a change, as the threads' states differ
  constexpr tCallStates kStates[] = {CALLSTATE_OFFERING, CALLSTATE_CONNECTED, CALLSTATE_PROCEEDING, CALLSTATE_RINGBACK};
  std::barrier start(3), done(3);
  auto reporter = [&](int first) {
    for (int round = 0; round < kRounds; ++round) {
      start.arrive_and_wait();
      // Thread a (first 0) alternates OFFERING and CONNECTED, while thread b (first 2) alternates
      // PROCEEDING and RINGBACK. Any two consecutive reports therefore differ, and none is dropped
      // as unchanged.
      for (int i = 0; i < kReports; ++i) control_->OnCallStateChanged(1, kStates[first + i % 2]);
      done.arrive_and_wait();
    }
  };
  std::thread a(reporter, 0), b(reporter, 2);
  std::vector<std::int32_t> stored;
  for (int round = 0; round < kRounds; ++round) {
    start.arrive_and_wait();
    done.arrive_and_wait();
    std::int32_t state = -1;
    // The state is read and the round marker posted while both reporters wait at start. The last
    // call-state event before marker round must therefore equal stored[round].
    control_->get_CallState(1, &state);
    stored.push_back(state);
    control_->OnEndPlay(round);  // marks the end of the round in the event stream
  }
  a.join();
  b.join();
  DispatchPendingMessages();
  // last starts at IDLE and follows the second argument of each call-state event. Each end-play
  // closes one round and is compared with that round's stored state.
  std::int32_t last = CALLSTATE_IDLE;
  int round = 0, disagreements = 0;
  for (const SeenEvent& e : sink_->events) {
    if (e.dispid == kOnCallStateChanged) e.args[1].toI4(&last);
    if (e.dispid != kOnEndPlay) continue;
    disagreements += last != stored[round++];
  }
  ASSERT_EQ(round, kRounds);
  EXPECT_EQ(disagreements, 0) << "rounds whose last event differs from the stored state";
}

// Handset keys and hook, line 0's call state and audio settings lead the control into the user
// agent. Reported on an engine thread that holds the user agent's lock, that call must wait for
// the host's thread instead of re-entering the user agent there.
TEST_F(ControlTest, EngineReportsReachTheUserAgentOnlyOnTheHostThread) {
  // Every report here runs on a separate thread that is joined before any dispatch. The user agent
  // must stay untouched until this thread dispatches.
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(INITFLAG_PHONE)}), S_OK);
  auto& ua = *FakeUserAgent::current;
  std::thread engine([this] {
    control_->OnCallStateChanged(0, CALLSTATE_OFFERING);
    control_->OnPhoneOffHook(0, true);
    control_->OnPhoneKey('7');
    control_->OnPhoneFunctionKey(FUNCTIONKEY_MUTE, 0, true);
    control_->ApplyLineAudioSettings(0);
  });
  engine.join();
  EXPECT_TRUE(ua.log.empty()) << "the user agent was called on the engine's thread";
  EXPECT_TRUE(ua.handsetStates.empty()) << "the handset state was set on the engine's thread";
  DispatchPendingMessages();
  EXPECT_EQ(ua.log, (std::vector<std::string>{"Answer(0,-1)", "Dial(0,7)", "Micro(0,1)", "Micro(0,1)"}));
  EXPECT_EQ(ua.handsetStates, std::vector<tCallStates>{CALLSTATE_OFFERING});
}

// Levels and meters pile up while the host is busy (a long login): each kind keeps only its
// latest pending value, in the place of the first, and other events are not touched.
TEST_F(ControlTest, PendingLevelsAndMetersKeepOnlyTheirLatestValue) {
  // Queues 1000 rounds of micro level, micro meter and speakers meter, with an end-play every 250
  // rounds. Expected: one micro level (1000), one micro meter (1000%100 = 0) and one speakers
  // meter (7), each in its first's place, then the four end-plays, then the speakers level.
  for (int i = 1; i <= 1000; ++i) {
    control_->OnLevelMicro(i);
    control_->OnMicroMeter(i % 100);
    control_->OnSpeakersMeter(7);
    if (i % 250 == 0) control_->OnEndPlay(i);
  }
  control_->OnLevelSpeakers(3);
  DispatchPendingMessages();
  std::vector<std::pair<DISPID, std::int32_t>> seen;
  for (const SeenEvent& e : sink_->events) {
    std::int32_t value = 0;
    e.args[0].toI4(&value);
    seen.emplace_back(e.dispid, value);
  }
  constexpr DISPID kOnMicroMeter = 0x22, kOnSpeakersMeter = 0x23;
  EXPECT_EQ(seen, (std::vector<std::pair<DISPID, std::int32_t>>{{kOnLevelMicro, 1000}, {kOnMicroMeter, 0},
                                                                {kOnSpeakersMeter, 7}, {kOnEndPlay, 250},
                                                                {kOnEndPlay, 500}, {kOnEndPlay, 750},
                                                                {kOnEndPlay, 1000}, {kOnLevelSpeakers, 3}}));
  // A level raised by the last dispatch is gone from the queue. A new one is queued fresh instead
  // of merging with it.
  control_->OnLevelMicro(5);
  DispatchPendingMessages();
  EXPECT_EQ(sink_->events.back().args, std::vector<Variant>{Variant::I4(5)}) << "a taken value is not replaced";
}

// An engine thread that asserts may hold a lock the host needs, and a desktop front end must not
// run its dialog off its main thread: the dialog waits for the host's thread.
TEST_F(ControlTest, AnAssertionOnAnEngineThreadShowsItsDialogOnTheHostThread) {
  SetAssertMode(kAssertDialog);
  std::vector<std::thread::id> shownOn;
  std::vector<std::string> texts;
  SetMessageBoxBackend([&](HWND, const std::string& text, const std::string&, UINT) {
    shownOn.push_back(std::this_thread::get_id());
    texts.push_back(text);
    // Every dialog is answered with IDIGNORE; the thread and the text of each call are recorded.
    return IDIGNORE;
  });
  bool debug = true;
  // On a thread other than the host's, Assert returns false without waiting and only queues its
  // dialog.
  std::thread engine([&] { debug = Assert("Engine.cpp", 7, nullptr); });
  engine.join();
  EXPECT_FALSE(debug) << "the engine thread cannot wait for the answer";
  EXPECT_TRUE(shownOn.empty()) << "the dialog ran on the engine thread";
  DispatchPendingMessages();
  ASSERT_EQ(shownOn.size(), 1u);
  EXPECT_EQ(shownOn[0], std::this_thread::get_id());
  // The dialog's text carries the line number passed to Assert as "Line : 7".
  EXPECT_NE(texts[0].find("Line : 7\n"), std::string::npos) << texts[0];

  // On the host's thread the dialog shows at once, with no dispatch needed.
  Assert("Host.cpp", 8, nullptr);
  EXPECT_EQ(shownOn.size(), 2u) << "the host's own assertion shows at once";

  // A prompt still pending when the last control goes is freed unshown.
  std::thread late([] { Assert("Engine.cpp", 9, nullptr); });
  late.join();
  control_->Destroy();
  DispatchPendingMessages();
  EXPECT_EQ(shownOn.size(), 2u);
  // The hook captures this test's local vectors, so it is removed before they go.
  SetMessageBoxBackend(nullptr);
}

TEST_F(ControlTest, UninitializeStopsTheEngineBeforeLettingItGo) {
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  // The shared_ptr copy keeps the fake alive after the control lets its user agent go, so shutDown
  // can still be read.
  auto ua = FakeUserAgent::current;
  EXPECT_EQ(invoke("Uninitialize", DISPATCH_METHOD), S_OK);
  EXPECT_TRUE(ua->shutDown);
}

}  // namespace
}  // namespace vx::test
