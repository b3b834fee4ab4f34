// The phone manager against a fake control: which members each request becomes, in order, the
// error box of a failed member, levels both ways, and the events it sends to the main page.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "desktop/core/bridge/InvokeParser.hpp"
#include "desktop/core/bridge/InvokeWriter.hpp"
#include "desktop/core/bridge/MovieCallQueue.hpp"
#include "desktop/core/phone/OrviMediaManager.hpp"
#include "tests/desktop/bridge/BridgeFakes.hpp"
#include "tests/desktop/phone/FakeControl.hpp"

namespace vx::phone {
namespace {

using Lines = std::vector<std::string>;

// Drives OrviMediaManager against a scripted fake control and records every error box, page call
// and host action in one shared list, so a test checks both what reached the control and the order
// of the side effects. Requests such as dial or hold are checked against the control's log.
// Control events go in through onControlEvent and are checked against the events list. FakeHost's
// four public flags answer the manager's questions about the page, login, network and server, and
// all start true, so events pass by default. The last two tests build their own manager: one with
// a real call queue, one with no control at all.
class FakeHost final : public PhoneHost {
 public:
  explicit FakeHost(Lines& log) : log_(log) {}
  bool mainPageShown() const override { return pageShown; }
  bool loggedIn() const override { return isLoggedIn; }
  bool networkAlive() const override { return alive; }
  bool serverReachable() const override { return reachable; }
  void ringStart() override { log_.push_back("ring.start"); }
  void ringStop() override { log_.push_back("ring.stop"); }
  void callEnded() override { log_.push_back("host.callEnded"); }
  void callerShown() override { log_.push_back("host.callerShown"); }

  bool pageShown = true;
  bool isLoggedIn = true;
  bool alive = true;
  bool reachable = true;

 private:
  Lines& log_;
};

// Members are built in declaration order, so the fake control, the events list and the three sinks
// exist before the manager that holds them. Boxes, movie and host all write into events, so their
// order relative to each other is checked too.
struct ManagerFixture : ::testing::Test {
  ComPtr<test::FakeControl> control{new test::FakeControl};
  Lines events;  // boxes, calls into the page and host actions, in order
  bridge::test::FakeBoxes boxes{events};
  bridge::test::FakeMovieCalls movie{events};
  FakeHost host{events};
  // The second argument is the outbound proxy that the manager writes into the control, as
  // configureAs expects.
  OrviMediaManager manager{ComPtr<IDispatch>(control.get()), "sip.example.test", host, movie, boxes};

  PhoneAccount alice{"alice", "sip:alice@127.0.0.1", "alice", "secret"};
  // The members enable() writes before it may start the client.
  Lines configureAs(const PhoneAccount& a) {
    // The last two writes are fixed and do not depend on the account.
    return {"SIPUserAgentName=" + a.userAgentName,
            "SIPUserAgentURI=" + a.userAgentUri,
            "SIPRegistrationUser=" + a.registrationUser,
            "SIPRegistrationPassword=" + a.registrationPassword,
            "SIPOutboundProxy=sip.example.test",
            "RTPPortRangeSet(10000,20000)",
            "NetworkAdapter=-1"};
  }
  // Starting is Initialize followed by a read of Error, which is how a failure right after the
  // start reaches a box.
  Lines startLines() { return {"Initialize(4)", "Error?"}; }
  // Stopping uninitializes the control and then writes empty values over the account fields and
  // the proxy.
  Lines stopLines() {
    return {"Uninitialize()", "SIPUserAgentName=", "SIPUserAgentURI=", "SIPRegistrationUser=", "SIPRegistrationPassword=",
            "SIPOutboundProxy="};
  }
  // Clears the control's log after a successful start, so a test sees only what its own calls
  // cause. ASSERT_TRUE returns from this helper only, so a caller keeps running after a failed
  // start.
  void enableAlice() {
    manager.setAccount(alice);
    manager.enable();
    ASSERT_TRUE(manager.enabled());
    control->log.clear();
  }
  static Lines concat(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

TEST_F(ManagerFixture, EnableConfiguresThenStartsTheClient) {
  manager.setAccount(alice);
  manager.enable();
  EXPECT_TRUE(manager.enabled());
  EXPECT_EQ(control->log, concat({configureAs(alice), startLines()}));
  // A clean start raises no box and makes no page call.
  EXPECT_TRUE(events.empty());
  // Enabling again stops the running client first.
  control->log.clear();
  manager.enable();
  EXPECT_EQ(control->log, concat({stopLines(), configureAs(alice), startLines()}));
}

TEST_F(ManagerFixture, WithoutAUserAgentNameTheControlIsConfiguredButNotStarted) {
  PhoneAccount nameless{"", "sip:x@127.0.0.1", "x", "y"};
  manager.setAccount(nameless);
  manager.enable();
  EXPECT_FALSE(manager.enabled());
  EXPECT_EQ(control->log, configureAs(nameless));
  // Disabling a client that never started touches nothing.
  control->log.clear();
  manager.disable();
  EXPECT_TRUE(control->log.empty());
}

TEST_F(ManagerFixture, AnErrorAfterInitializeIsShownAndTheClientStillCountsAsEnabled) {
  // Error is read after Initialize. A nonzero value, 7 here, makes a box, and ErrorString goes
  // into that box unescaped, unlike text sent to the page.
  control->answers["Error"] = Variant::I4(7);
  control->answers["ErrorString"] = Variant::String("no audio <device> & \"more\"");
  manager.setAccount(alice);
  manager.enable();
  EXPECT_TRUE(manager.enabled());
  EXPECT_EQ(events, Lines{"box[main,Error,0] Orvi Error: 7\nErrorString: no audio <device> & \"more\""});
}

TEST_F(ManagerFixture, AFailedMemberStopsTheOperationAndShowsTheControlsError) {
  // The third account write fails, so the remaining writes and the start are skipped. The manager
  // then reads ErrorString and Error in that order, although the box shows the code first.
  control->failing = {"SIPRegistrationUser"};
  control->answers["Error"] = Variant::I4(12);
  control->answers["ErrorString"] = Variant::String("Invalid values");
  manager.setAccount(alice);
  manager.enable();
  EXPECT_FALSE(manager.enabled());
  EXPECT_EQ(control->log, (Lines{"SIPUserAgentName=alice", "SIPUserAgentURI=sip:alice@127.0.0.1",
                                 "SIPRegistrationUser=alice", "ErrorString?", "Error?"}));
  EXPECT_EQ(events, Lines{"box[main,Error,0] Orvi Error: 12\nErrorString: Invalid values"});
}

TEST_F(ManagerFixture, AStartedClientIsStoppedLaterEvenWhenAStepAfterTheStartFailed) {
  // Making the Error read itself fail gives one box, yet the client still counts as started, so
  // disable must run the full stop sequence.
  control->failing = {"Error"};
  manager.setAccount(alice);
  manager.enable();
  EXPECT_EQ(events.size(), 1u);
  EXPECT_TRUE(manager.enabled());
  control->failing.clear();
  control->log.clear();
  manager.disable();
  EXPECT_EQ(control->log, stopLines());
}

// One request: a label for the trace, the call to make, and the control members expected from it.
struct OperationCase {
  const char* what;
  std::function<void(OrviMediaManager&)> run;
  Lines members;
};

TEST_F(ManagerFixture, EachRequestBecomesItsMembersInOrder) {
  // Each list request reads the count and then one name per index, so a count of 2 gives two name
  // reads. Dial reads the line's state before it calls and dials.
  const OperationCase cases[] = {
      {"dial", [](OrviMediaManager& m) { m.dial(0, "bob"); }, {"CallState(0)?", "Call(0,,2,1)", "Dial(0,bob)"}},
      {"dtmf", [](OrviMediaManager& m) { m.dtmf(0, "12#"); }, {"Dial(0,12#)"}},
      {"hangup", [](OrviMediaManager& m) { m.hangup(0, 0, ""); }, {"Drop(0,0,)"}},
      {"answer", [](OrviMediaManager& m) { m.answer(0); }, {"Answer(0,1)"}},
      {"hold", [](OrviMediaManager& m) { m.hold(0, true); }, {"MediaMode(0,1)=1", "UpdateCall(0)"}},
      {"resume", [](OrviMediaManager& m) { m.hold(0, false); }, {"MediaMode(0,1)=3", "UpdateCall(0)"}},
      {"micro", [](OrviMediaManager& m) { m.setMicro(0, false); }, {"Micro(0)=False"}},
      {"speakers", [](OrviMediaManager& m) { m.setSpeakers(0, true); }, {"Speakers(0)=True"}},
      {"forward", [](OrviMediaManager& m) { m.forward("200"); }, {"Forward(0,200)"}},
      {"transfer", [](OrviMediaManager& m) { m.transfer("carol"); }, {"BlindTransfer(0,carol)"}},
      {"codecs", [](OrviMediaManager& m) { m.codecs(); },
       {"AudioCoderCount?", "AudioCoderDisplayName(0)?", "AudioCoderDisplayName(1)?"}},
      {"playback", [](OrviMediaManager& m) { m.playbackDevices(); },
       {"AudioAdapterPlaybackCount?", "AudioAdapterPlaybackName(0)?", "AudioAdapterPlaybackName(1)?"}},
      {"recording", [](OrviMediaManager& m) { m.recordingDevices(); },
       {"AudioAdapterRecordingCount?", "AudioAdapterRecordingName(0)?", "AudioAdapterRecordingName(1)?"}},
      {"adapters", [](OrviMediaManager& m) { m.networkAdapters(); },
       {"NetworkAdapterCount?", "NetworkAdapterName(0)?", "NetworkAdapterName(1)?"}},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.what);
    control->log.clear();
    // Answers are reset for each case, so every list sees a count of 2 and nothing else is
    // answered. In particular CallState(0) is left unanswered, and dial goes ahead.
    control->answers = {{"AudioCoderCount", Variant::I4(2)},          {"AudioAdapterPlaybackCount", Variant::I4(2)},
                        {"AudioAdapterRecordingCount", Variant::I4(2)}, {"NetworkAdapterCount", Variant::I4(2)}};
    c.run(manager);
    EXPECT_EQ(control->log, c.members);
  }
  // No request here should raise a box or reach the page.
  EXPECT_TRUE(events.empty());
}

TEST_F(ManagerFixture, ListsHoldTheControlsNames) {
  control->answers = {{"AudioCoderCount", Variant::I4(2)},
                      {"AudioCoderDisplayName(0)", Variant::String("G.711 u-law")},
                      {"AudioCoderDisplayName(1)", Variant::String("Opus")}};
  EXPECT_EQ(manager.codecs(), (Lines{"G.711 u-law", "Opus"}));
  // A count beyond reason is cut, so a broken control cannot make the page list grow without end.
  control->answers = {{"NetworkAdapterCount", Variant::I4(1 << 30)}};
  EXPECT_EQ(manager.networkAdapters().size(), static_cast<std::size_t>(kMaxListEntries));
}

TEST_F(ManagerFixture, DialOnlyFromAnIdleLine) {
  // A line state of 5 stops dial right after the state read, with no Call or Dial.
  control->answers["CallState(0)"] = Variant::I4(5);
  manager.dial(0, "bob");
  EXPECT_EQ(control->log, Lines{"CallState(0)?"});
}

TEST_F(ManagerFixture, DialOnAClientThatNeverStartedShowsTheControlsError) {
  // A failing CallState read counts as a failed member: the error is read and boxed, and no call
  // is placed.
  control->failing = {"CallState"};
  control->answers["Error"] = Variant::I4(14);
  control->answers["ErrorString"] = Variant::String("Not initialized");
  manager.dial(0, "bob");
  EXPECT_EQ(control->log, (Lines{"CallState(0)?", "ErrorString?", "Error?"}));
  EXPECT_EQ(events, Lines{"box[main,Error,0] Orvi Error: 14\nErrorString: Not initialized"});
}

TEST_F(ManagerFixture, LevelsBothWays) {
  struct Case {
    double volume;
    std::int32_t level;
  };
  // controlLevel scales 0 to 100 onto 0 to 65535 and drops the fraction. 50 gives 32767.5, kept as
  // 32767. 99.9 gives 65469.465, kept as 65469.
  for (Case c : {Case{0, 0}, Case{1, 655}, Case{50, 32767}, Case{99.9, 65469}, Case{100, 65535}}) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(controlLevel(c.volume), c.level);
  }
  // pageLevel maps back without rounding: 32767 becomes 49.9992370, printed with six decimals as
  // 49.999237. So a round trip from 50 does not come back as exactly 50.
  EXPECT_EQ(pageLevel(65535), 100.0);
  EXPECT_EQ(pageLevel(0), 0.0);
  EXPECT_EQ(bridge::formatPageNumber(pageLevel(32767)), "49.999237");
  EXPECT_EQ(bridge::formatPageNumber(pageLevel(655)), "0.999466");

  // Both level setters write the converted value straight to the control.
  manager.setSpeakerLevel(50);
  manager.setMicroLevel(100);
  EXPECT_EQ(control->log, (Lines{"LevelSpeakers=32767", "LevelMicro=65535"}));
}

TEST_F(ManagerFixture, SoundSettingsRestartOnlyARunningClient) {
  SoundSettings s{false, true, 2, 1, 3, 0};
  const Lines settings = {"AudioUseVAD=True", "AudioUseNoiseReductor=True", "AudioCoder=2",
                          "NetworkAdapter=1", "AudioUseAEC=3",             "AudioUseAGC=0"};
  // With no client running, the settings are written and nothing is started.
  manager.setSoundSettings(s);
  EXPECT_EQ(control->log, settings);
  EXPECT_FALSE(manager.enabled());

  enableAlice();
  manager.setSoundSettings(s);
  // With a running client the order is stop, settings, configure, start, so the settings are
  // written while the client is down.
  EXPECT_EQ(control->log, concat({stopLines(), settings, configureAs(alice), startLines()}));
  EXPECT_TRUE(manager.enabled());
}

TEST_F(ManagerFixture, ARefusedSoundSettingStillRestartsTheClient) {
  enableAlice();
  // A refused AudioCoder write raises one box but does not stop the restart.
  control->failing = {"AudioCoder"};
  manager.setSoundSettings({true, false, 99, 0, 0, 0});
  control->failing.clear();
  EXPECT_EQ(events.size(), 1u);
  EXPECT_TRUE(manager.enabled());
}

TEST_F(ManagerFixture, AudioAdaptersAlwaysStartTheClient) {
  manager.setAccount(alice);
  // Unlike sound settings, adapters start the client even though it was not enabled before.
  manager.setAudioAdapters(1, 2);
  EXPECT_EQ(control->log, concat({{"AudioAdapterRecording=1", "AudioAdapterPlayback=2"}, configureAs(alice), startLines()}));
  EXPECT_TRUE(manager.enabled());
}

TEST_F(ManagerFixture, DisableStopsAndClearsTheAccount) {
  enableAlice();
  manager.disable();
  // Disabling writes empty account values, as stopLines shows, and enabled() turns false.
  EXPECT_EQ(control->log, stopLines());
  EXPECT_FALSE(manager.enabled());
}

// --- Events.

std::string invoke1(const char* name, const std::string& arg) {
  // Builds the text FakeMovieCalls records for one page call, prefixed with movie.
  return std::string("movie <invoke name=\"") + name + "\"><arguments>" + arg + "</arguments></invoke>";
}

TEST_F(ManagerFixture, CallStatesReachThePage) {
  // Ring actions come before the page call. The page gets the state and then a second number,
  // which stays 0 for these states and carries the disconnect code for an ended call.
  manager.onControlEvent(event::OnCallStateChanged, {Variant::I4(0), Variant::I4(1)});
  manager.onControlEvent(event::OnCallStateChanged, {Variant::I4(0), Variant::I4(5)});
  EXPECT_EQ(events, (Lines{"ring.start", invoke1("onCallStateChanged", "<number>1</number><number>0</number>"),
                           "ring.stop", invoke1("onCallStateChanged", "<number>5</number><number>0</number>")}));
  // The control measures only a call's media: the meters start once the call has connected.
  EXPECT_EQ(control->log, (Lines{"MonitorSpeakers(300)", "MonitorMicro(300)"}));
}

TEST_F(ManagerFixture, MetersAreNotStartedWithoutAConnectedCall) {
  manager.setAccount(alice);
  manager.enable();
  for (std::int32_t state : {0, 1, 2, 3, 4, 7}) {
    manager.onControlEvent(event::OnCallStateChanged, {Variant::I4(0), Variant::I4(state)});
  }
  // rfind with position 0 is a prefix test, so any Monitor call fails the test.
  for (const std::string& line : control->log) EXPECT_EQ(line.rfind("Monitor", 0), std::string::npos) << line;
}

TEST_F(ManagerFixture, AnEndedCallIsDroppedUnlessTheFarEndWasBusy) {
  // An ended call, state 6, reads the disconnect code. With 486 the line is left alone; with 200
  // the manager also drops it. In both cases the page gets the code and the host hears callEnded
  // last.
  control->answers["DisconnectReasonCode(0)"] = Variant::I4(486);
  manager.onControlEvent(event::OnCallStateChanged, {Variant::I4(0), Variant::I4(6)});
  EXPECT_EQ(control->log, Lines{"DisconnectReasonCode(0)?"});
  EXPECT_EQ(events, (Lines{"ring.stop", invoke1("onCallStateChanged", "<number>6</number><number>486</number>"),
                           "host.callEnded"}));

  control->log.clear();
  events.clear();
  control->answers["DisconnectReasonCode(0)"] = Variant::I4(200);
  manager.onControlEvent(event::OnCallStateChanged, {Variant::I4(0), Variant::I4(6)});
  EXPECT_EQ(control->log, (Lines{"DisconnectReasonCode(0)?", "Drop(0,0,)"}));
  EXPECT_EQ(events, (Lines{"ring.stop", invoke1("onCallStateChanged", "<number>6</number><number>200</number>"),
                           "host.callEnded"}));
}

TEST_F(ManagerFixture, ACallersNameReachesThePageEscaped) {
  // The fourth argument is not passed on. The name is escaped for the page and the URI goes as
  // given.
  manager.onControlEvent(event::OnCallerId, {Variant::I4(0), Variant::String("<b>&\"x\""),
                                             Variant::String("sip:bob@127.0.0.1"), Variant::String("127.0.0.1")});
  EXPECT_EQ(events, (Lines{invoke1("onIncomingCall", "<string>&lt;b&gt;&amp;&quot;x&quot;</string>"
                                                     "<string>sip:bob@127.0.0.1</string>"),
                           "host.callerShown"}));
}

TEST_F(ManagerFixture, MetersAreSentAsPageLevels) {
  // Each meter event sends the event's own value as activity, then reads the matching level from
  // the control and sends it as volume. For example, 65535 gives 100.000000, and the read 32767
  // gives 49.999237.
  control->answers["LevelMicro"] = Variant::I4(32767);
  control->answers["LevelSpeakers"] = Variant::I4(0);
  manager.onControlEvent(event::OnMicroMeter, {Variant::I4(65535)});
  manager.onControlEvent(event::OnSpeakersMeter, {Variant::I4(655)});
  EXPECT_EQ(events, (Lines{invoke1("onMicroActivity", "<number>100.000000</number>"),
                           invoke1("onMicroVolume", "<number>49.999237</number>"),
                           invoke1("onSpeakersActivity", "<number>0.999466</number>"),
                           invoke1("onSpeakersVolume", "<number>0.000000</number>")}));
}

TEST_F(ManagerFixture, AMeterWhoseLevelCannotBeReadShowsNoBox) {
  // A failed level read drops only the volume call, on every tick, and never shows a box, even
  // with an error code set.
  control->failing = {"LevelMicro"};
  control->answers["Error"] = Variant::I4(115);
  for (int tick = 0; tick < 3; ++tick) manager.onControlEvent(event::OnMicroMeter, {Variant::I4(65535)});
  EXPECT_EQ(events, Lines(3, invoke1("onMicroActivity", "<number>100.000000</number>")));
}

TEST_F(ManagerFixture, RegistrationStateAndItsErrorReachThePage) {
  // Every registration event reads RegistrationStateErrorCode(0). Only when the code is nonzero,
  // 403 here, are the details read and sent escaped as onError after the state.
  manager.onControlEvent(event::OnRegistrationStateByAccountChanged, {Variant::I4(1), Variant::I4(2)});
  EXPECT_EQ(control->log, Lines{"RegistrationStateErrorCode(0)?"});
  control->answers["RegistrationStateErrorCode(0)"] = Variant::I4(403);
  control->answers["RegistrationStateErrorDetails(0)"] = Variant::String("Forbidden <realm & \"x\">");
  manager.onControlEvent(event::OnRegistrationStateByAccountChanged, {Variant::I4(0), Variant::I4(3)});
  EXPECT_EQ(events, (Lines{invoke1("onRegistrationStateChanged", "<number>2</number>"),
                           invoke1("onRegistrationStateChanged", "<number>3</number>"),
                           invoke1("onError", "<number>403</number><string>Forbidden &lt;realm &amp; "
                                              "&quot;x&quot;&gt;</string>")}));
}

TEST_F(ManagerFixture, NewVoiceMessagesReachThePage) {
  // Class, urgent read, urgent unread, read, unread.
  auto waiting = [](int type, int urgentUnread, int unread) {
    // The read counts, 9 and 7, never reach the page.
    return std::vector<Variant>{Variant::I4(type), Variant::I4(9), Variant::I4(urgentUnread), Variant::I4(7),
                                Variant::I4(unread)};
  };
  // Class 1 sends urgent unread plus unread, 1 + 2 = 3. Class 2 is not sent at all. A later class
  // 1 with zero counts still sends 0.
  manager.onControlEvent(event::OnMessagesWaiting, waiting(1, 1, 2));
  manager.onControlEvent(event::OnMessagesWaiting, waiting(2, 5, 5));
  manager.onControlEvent(event::OnMessagesWaiting, waiting(1, 0, 0));
  EXPECT_EQ(events, (Lines{invoke1("onMessageWaiting", "<number>3</number>"),
                           invoke1("onMessageWaiting", "<number>0</number>")}));
  EXPECT_TRUE(control->log.empty());
}

TEST_F(ManagerFixture, EventsReachThePageOnlyWhileItIsShown) {
  // With the page hidden nothing is sent and the host gets no ring or call actions. The control is
  // not read either, so the disconnect answer and the meters stay untouched.
  host.pageShown = false;
  control->answers["DisconnectReasonCode(0)"] = Variant::I4(200);
  manager.onControlEvent(event::OnCallStateChanged, {Variant::I4(0), Variant::I4(1)});
  manager.onControlEvent(event::OnCallStateChanged, {Variant::I4(0), Variant::I4(6)});
  manager.onControlEvent(event::OnCallerId,
                         {Variant::I4(0), Variant::String("b"), Variant::String("sip:b@x"), Variant::String("")});
  manager.onControlEvent(event::OnMicroMeter, {Variant::I4(1)});
  manager.onControlEvent(event::OnSpeakersMeter, {Variant::I4(1)});
  manager.onControlEvent(event::OnRegistrationStateByAccountChanged, {Variant::I4(0), Variant::I4(2)});
  manager.onControlEvent(event::OnMessagesWaiting,
                         {Variant::I4(1), Variant::I4(0), Variant::I4(1), Variant::I4(0), Variant::I4(1)});
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(control->log.empty());
}

TEST_F(ManagerFixture, ANetworkChangeRestartsTheClientOnlyWhenEverythingAllows) {
  manager.setAccount(alice);
  struct Case {
    // reinit is the event's one argument; restarts is whether any control member was touched.
    bool alive, reachable, loggedIn, pageShown, reinit, restarts;
  };
  // The second row shows that a hidden page does not block the restart. Each of the other four
  // conditions blocks it when false.
  const Case cases[] = {
      {true, true, true, true, true, true},    {true, true, true, false, true, true},
      {false, true, true, true, true, false},  {true, false, true, true, true, false},
      {true, true, false, true, true, false},  {true, true, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.alive << c.reachable << c.loggedIn << c.pageShown << c.reinit);
    control->log.clear();
    host.alive = c.alive;
    host.reachable = c.reachable;
    host.isLoggedIn = c.loggedIn;
    host.pageShown = c.pageShown;
    manager.onControlEvent(event::OnNetworkChanged, {Variant::Bool(c.reinit)});
    // Any log line at all counts as a restart here.
    EXPECT_EQ(!control->log.empty(), c.restarts);
  }
}

TEST_F(ManagerFixture, ShortEventsAndOtherEventsAreIgnored) {
  // Events with too few arguments, and event ids the manager does not handle, cause nothing.
  manager.onControlEvent(event::OnCallStateChanged, {Variant::I4(0)});
  manager.onControlEvent(event::OnCallerId, {Variant::I4(0)});
  manager.onControlEvent(0x06, {Variant::I4(2)});
  manager.onControlEvent(0x21, {Variant::I4(0), Variant::I4(1)});
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(control->log.empty());
}

// Events go through the same queue as every call into the page, so none reaches the page in the
// middle of one of its own calls; the caller's name arrives as the control gave it.
TEST(ManagerEvents, ReachThePageThroughTheQueueOnly) {
  // A page that is always ready and records each request it accepts.
  struct Page final : bridge::MainMovie {
    Lines received;
    bool ready() const override { return true; }
    bool callFunction(const std::string& request) override {
      received.push_back(request);
      return true;
    }
  } page;
  std::deque<std::function<void()>> loop;
  Lines events;
  bridge::test::FakeBoxes boxes{events};
  // The queue posts each page call as a task into loop instead of running it, so the test decides
  // when the page sees it.
  bridge::MovieCallQueue queue{[&](std::function<void()> task) { loop.push_back(std::move(task)); }, page, boxes};
  FakeHost host{events};
  ComPtr<test::FakeControl> control{new test::FakeControl};
  OrviMediaManager manager{ComPtr<IDispatch>(control.get()), "sip.example.test", host, queue, boxes};

  const std::string name = "Bob <b>&\"x\" 'y'";
  manager.onControlEvent(event::OnCallerId,
                         {Variant::I4(0), Variant::String(name), Variant::String("sip:bob@127.0.0.1"), Variant::String("")});
  // onControlEvent has returned, yet the page has nothing: the call waits in the queue.
  EXPECT_TRUE(page.received.empty());
  while (!loop.empty()) {
    auto task = std::move(loop.front());
    loop.pop_front();
    task();
  }
  ASSERT_EQ(page.received.size(), 1u);
  // Parsing the request undoes the escaping, so the argument text must equal the raw name, quotes
  // and apostrophe included.
  std::optional<bridge::InvokeRequest> request = bridge::parseInvoke(page.received[0]);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->name, "onIncomingCall");
  ASSERT_EQ(request->arguments.size(), 2u);
  EXPECT_EQ(request->arguments[0].text(), name);
  EXPECT_EQ(request->arguments[1].text(), "sip:bob@127.0.0.1");
}

TEST(ManagerWithoutControl, RequestsDoNothing) {
  Lines events;
  bridge::test::FakeBoxes boxes{events};
  bridge::test::FakeMovieCalls movie{events};
  FakeHost host{events};
  // With an empty control pointer every request is skipped quietly: no box, no page call, not
  // enabled.
  OrviMediaManager manager{ComPtr<IDispatch>(), "sip.example.test", host, movie, boxes};
  manager.setAccount({"alice", "", "", ""});
  manager.enable();
  manager.dial(0, "bob");
  EXPECT_TRUE(manager.codecs().empty());
  EXPECT_FALSE(manager.enabled());
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace vx::phone
