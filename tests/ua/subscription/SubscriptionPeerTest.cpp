// Subscriptions and instant messages against sipp peers on the loopback network: a voicemail
// server, presence servers sending XPIDF and PIDF, watchers subscribing to the phone, and
// MESSAGE both ways; and a bare UDP peer where the order of answers must be forced.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "sip/header/SipAuthHeaders.hpp"
#include "sip/header/SipContentType.hpp"
#include "tests/transport/LoopbackPorts.hpp"
#include "tests/transport/support/Sipp.hpp"
#include "tests/ua/support/RawSipPeer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::RecordingNotify;
using test::TestPhone;
using Waiting = RecordingNotify::Waiting;

// Retries shortened for the tests that wait for them; the others keep the 30 s, so a retry
// cannot come in between.
subscription::Timings fastRetry() {
  subscription::Timings timings;
  timings.retry = 100ms;
  return timings;
}

// A sipp server on its own port and a phone whose service host it is. A phone with a user
// registers first, and its REGISTER is one more call for sipp.
struct ServerAndPhone {
  ServerAndPhone(const std::string& scenario, int calls, UserAgentConfig config,
                 subscription::Timings timings = {}) {
    if (!accountSettings(config.sip, 0).user.empty()) ++calls;
    if (!accountSettings(config.sip, 1).uri.empty() && !accountSettings(config.sip, 1).user.empty()) ++calls;
    sipp = test::startSipp({scenario, "", calls, 10, {}}, port);
    // The phone's first requests are not repeated after a refused send: sipp must listen first.
    ready = test::waitFor([&] { return !test::PortHolder("127.0.0.1", port).bound(); });
    phone = std::make_unique<TestPhone>(config, "127.0.0.1:" + std::to_string(port), test::fastTimings(),
                                        test::kPhoneAddress, false, timings);
  }
  test::SippRun wait() { return test::waitSipp(*sipp, 20s); }
  std::string log() { return sipp->output(); }

  std::uint16_t port = 0;
  bool ready = false;
  std::unique_ptr<ChildProcess> sipp;
  std::unique_ptr<TestPhone> phone;
};

UserAgentConfig withVoicemail() {
  UserAgentConfig config = test::phoneConfig("alice", "secret");
  config.messagesWaitingUri = "sip:voicemail@example.test";
  return config;
}

// --- Message waiting ---

TEST(MessagesWaiting, SummaryGivesFiveCallsAndTerminationSubscribesAgain) {
  // Two subscriptions of the server: the second only comes after the first was terminated.
  ServerAndPhone peer("uas_mwi.xml", 2, withVoicemail(), fastRetry());
  ASSERT_TRUE(peer.ready) << peer.log();
  ASSERT_TRUE(peer.phone->start());
  test::SippRun run = peer.wait();
  ASSERT_EQ(run.exitCode, 0) << run.output;

  std::vector<Waiting> waiting = peer.phone->notify.waiting();
  const std::vector<Waiting> summary = {
      {MESSAGESWAITING_VOICE, 1, 0, 8, 2}, {MESSAGESWAITING_FAX, 0, 0, 0, 0},
      {MESSAGESWAITING_TEXT, 0, 0, 0, 0},  {MESSAGESWAITING_PAGER, 0, 0, 0, 0},
      {MESSAGESWAITING_MULTIMEDIA, 0, 0, 0, 0},
  };
  ASSERT_EQ(waiting.size(), 10u);
  for (std::size_t i = 0; i < waiting.size(); ++i) EXPECT_EQ(waiting[i], summary[i % 5]) << i;
}

TEST(MessagesWaiting, RefusedSubscriptionIsTriedAgain) {
  ServerAndPhone peer("uas_mwi_forbidden.xml", 3, withVoicemail(), fastRetry());
  ASSERT_TRUE(peer.ready) << peer.log();
  ASSERT_TRUE(peer.phone->start());
  test::SippRun run = peer.wait();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(peer.phone->agent->MessagesWaitingState(), CVXSipMessagesWaitingDialog::Subscribing);
}

TEST(MessagesWaiting, WrongPasswordIsTriedOncePerSubscribe) {
  ServerAndPhone peer("uas_mwi_wrong_password.xml", 1, withVoicemail());
  ASSERT_TRUE(peer.ready) << peer.log();
  ASSERT_TRUE(peer.phone->start());
  // sipp fails the call when a third SUBSCRIBE comes before the 200 to its NOTIFY.
  test::SippRun run = peer.wait();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // "Messages-Waiting: no": five calls with zero counts.
  std::vector<Waiting> waiting = peer.phone->notify.waiting();
  ASSERT_EQ(waiting.size(), 5u);
  for (const Waiting& w : waiting) EXPECT_EQ(w, (Waiting{w.type, 0, 0, 0, 0}));
  EXPECT_EQ(peer.phone->agent->MessagesWaitingState(), CVXSipMessagesWaitingDialog::Subscribing);
}

TEST(MessagesWaiting, UnsolicitedSummaryIsTakenFromTheServerOnly) {
  // No voicemail address, so no subscription: the summaries come unasked. The phone's server is
  // 127.0.0.1, where the second sipp sends from; the first sends from another loopback address.
  std::uint16_t serverPort = test::freePort("127.0.0.1");
  TestPhone phone(test::phoneConfig(), "127.0.0.1:" + std::to_string(serverPort));
  ASSERT_TRUE(phone.start());
  std::string target = std::string(test::kPhoneAddress) + ":" + std::to_string(phone.agent->LocalPort(0));

  test::SippOptions stranger{"uac_mwi_notify_refused.xml", target, 1, 10, {}};
  stranger.address = "127.0.0.3";
  test::SippRun refused = test::runSipp(stranger);
  ASSERT_EQ(refused.exitCode, 0) << "not answered 481: " << refused.output;

  test::SippOptions server{"uac_mwi_notify.xml", target, 1, 10, {}};
  server.port = serverPort;
  test::SippRun taken = test::runSipp(server);
  ASSERT_EQ(taken.exitCode, 0) << taken.output;
  ASSERT_TRUE(test::waitFor([&] { return phone.notify.waiting().size() >= 5; }));
  // Only the server's five calls: the stranger's summary reached the host not once.
  std::vector<Waiting> waiting = phone.notify.waiting();
  ASSERT_EQ(waiting.size(), 5u);
  EXPECT_EQ(waiting[0], (Waiting{MESSAGESWAITING_VOICE, 0, 0, 1, 3}));
  EXPECT_EQ(waiting[4], (Waiting{MESSAGESWAITING_MULTIMEDIA, 0, 0, 0, 0}));
}

// --- Presence of a contact ---

TEST(Presence, XpidfAndPidfStatesAreReportedAndRejectionStopsForGood) {
  ServerAndPhone peer("uas_presence.xml", 1, test::phoneConfig("alice", "secret"));
  ASSERT_TRUE(peer.ready) << peer.log();
  ASSERT_TRUE(peer.phone->start());
  ASSERT_TRUE(peer.phone->agent->PresenceMonitor(3, "bob"));
  // sipp fails the call when a SUBSCRIBE comes right after the first termination.
  test::SippRun run = peer.wait();
  ASSERT_EQ(run.exitCode, 0) << run.output;

  using P = std::pair<std::int32_t, tPresenceStates>;
  const std::vector<P> expected = {{3, PRESENCESTATE_OFFLINE}, {3, PRESENCESTATE_BUSY},   {3, PRESENCESTATE_AWAY},
                                   {3, PRESENCESTATE_OFFLINE}, {3, PRESENCESTATE_ONLINE}, {3, PRESENCESTATE_OFFLINE}};
  EXPECT_EQ(peer.phone->notify.presence(), expected);
  tPresenceStates state = PRESENCESTATE_UNDEFINED;
  ASSERT_TRUE(peer.phone->agent->GetPresenceState(3, &state));
  EXPECT_EQ(state, PRESENCESTATE_OFFLINE);
  // Rejected: no retry is armed.
  EXPECT_FALSE(peer.phone->agent->PresenceActive(3));
}

TEST(Presence, TerminatedSubscriptionIsRenewedAfterTheRetryDelay) {
  ServerAndPhone peer("uas_presence_retry.xml", 1, test::phoneConfig("alice", "secret"), fastRetry());
  ASSERT_TRUE(peer.ready) << peer.log();
  ASSERT_TRUE(peer.phone->start());
  ASSERT_TRUE(peer.phone->agent->PresenceMonitor(0, "sip:bob@example.test"));
  test::SippRun run = peer.wait();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(peer.phone->agent->PresenceActive(0));
}

TEST(Presence, ChallengeIsAnsweredWithTheAccountOfTheRequest) {
  UserAgentConfig config = test::phoneConfig("alice", "secret0");
  test::setAccount(config, 1, {"sip:bob@example.test", "Bob", "bob", "secret1", 0});
  ServerAndPhone peer("uas_presence_auth.xml", 1, config);
  ASSERT_TRUE(peer.ready) << peer.log();
  ASSERT_TRUE(peer.phone->start());
  ASSERT_TRUE(peer.phone->agent->PresenceMonitor(7, "#1carol"));
  test::SippRun run = peer.wait();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // OFFLINE is reported once the subscription was accepted, which takes bob's password.
  ASSERT_TRUE(test::waitFor([&] { return !peer.phone->notify.presence().empty(); })) << run.output;
  EXPECT_EQ(peer.phone->notify.presence().front(), std::make_pair(7, PRESENCESTATE_OFFLINE));
}

TEST(Presence, BadIndexAndBadStateAreErrors) {
  ServerAndPhone peer("uas_mwi_forbidden.xml", 1, test::phoneConfig());
  ASSERT_TRUE(peer.ready) << peer.log();
  ASSERT_TRUE(peer.phone->start());
  tPresenceStates state{};
  EXPECT_FALSE(peer.phone->agent->GetPresenceState(42, &state));
  EXPECT_FALSE(peer.phone->agent->SetPresenceLocalState(PRESENCESTATE_UNDEFINED));
  EXPECT_FALSE(peer.phone->agent->PresenceMonitor(1, "sip:"));
  std::vector<RecordingNotify::Error> errors = peer.phone->notify.errors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].code, ERROR_INVALIDLINENO);
  EXPECT_EQ(errors[1].code, ERROR_INVALIDVALUE);
  EXPECT_EQ(errors[2].code, ERROR_INVALIDNUMBER);
  EXPECT_EQ(peer.phone->agent->GetPresenceLocalState(), PRESENCESTATE_ONLINE);
}

// --- Watchers of this side ---

// The watchers' sipp is the phone's service host, so the phone's NOTIFYs reach it: its port
// is chosen before the phone starts.
struct WatcherPeer {
  WatcherPeer() : sippPort(test::freePort("127.0.0.1")),
                  phone(test::phoneConfig(), "127.0.0.1:" + std::to_string(sippPort)) {}
  std::unique_ptr<ChildProcess> run(const std::string& scenario, int calls) {
    std::uint16_t port = 0;
    test::SippOptions options{scenario, std::string(test::kPhoneAddress) + ":" + std::to_string(phone.agent->LocalPort(0)),
                              calls, 200, {}};
    options.port = sippPort;
    return test::startSipp(options, port);
  }
  std::uint16_t sippPort;
  TestPhone phone;
};

TEST(Watchers, WatcherIsNotifiedOfChangesAndDroppedWhenItsSubscriptionRunsOut) {
  WatcherPeer peer;
  ASSERT_TRUE(peer.phone.start());
  auto sipp = peer.run("uac_watcher.xml", 1);
  ASSERT_TRUE(test::waitFor([&] { return peer.phone.agent->WatcherCount() == 1; })) << sipp->output();
  ASSERT_TRUE(peer.phone.agent->SetPresenceLocalState(PRESENCESTATE_AWAY));
  // The subscription asked for 2 s: then the last NOTIFY goes out and the watcher ends.
  ASSERT_TRUE(test::waitFor([&] { return peer.phone.agent->WatcherCount() == 0; })) << sipp->output();
  test::SippRun run = test::waitSipp(*sipp, 20s);
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(Watchers, WatchersBeyondTheCapAreTurnedAway) {
  WatcherPeer peer;
  ASSERT_TRUE(peer.phone.start());
  auto hold = peer.run("uac_watcher_hold.xml", static_cast<int>(subscription::kMaxWatchers));
  test::SippRun held = test::waitSipp(*hold, 30s);
  ASSERT_EQ(held.exitCode, 0) << held.output;
  EXPECT_EQ(peer.phone.agent->WatcherCount(), subscription::kMaxWatchers);
  auto refused = peer.run("uac_watcher_refused.xml", 1);
  test::SippRun run = test::waitSipp(*refused, 20s);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(peer.phone.agent->WatcherCount(), subscription::kMaxWatchers);
}

// --- Instant messages ---

constexpr const char* kGreeting = "Gr\xC3\xBC\xC3\x9F" "e, \xE4\xB8\x96\xE7\x95\x8C";  // "Grüße, 世界"

TEST(Messages, ReceivedUtf8TextReachesTheHostUnchanged) {
  TestPhone phone(test::phoneConfig(), "127.0.0.1:5060");
  ASSERT_TRUE(phone.start());
  test::SippOptions options{"uac_message.xml", std::string(test::kPhoneAddress) + ":" +
                                                   std::to_string(phone.agent->LocalPort(0)), 1, 10, {}};
  test::SippRun run = test::runSipp(options);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<RecordingNotify::Message> messages = phone.notify.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].from, "sip:bob@example.test");
  // sipp ends the body with a line break; the text is handed on as it came.
  EXPECT_EQ(messages[0].text, std::string(kGreeting) + "\r\n");
}

TEST(Messages, ChallengeIsAnsweredOnce) {
  struct Case {
    const char* password;
    bool refused;
  };
  for (Case c : {Case{"secret", false}, Case{"wrong", true}}) {
    ServerAndPhone peer("uas_message_auth.xml", 1, test::phoneConfig("alice", c.password));
    ASSERT_TRUE(peer.ready) << peer.log();
  ASSERT_TRUE(peer.phone->start());
    ASSERT_TRUE(peer.phone->agent->MessageSend("bob", kGreeting));
    // With the wrong password sipp fails the call when the MESSAGE comes a third time.
    test::SippRun run = peer.wait();
    ASSERT_EQ(run.exitCode, 0) << c.password << "\n" << run.output;
    std::vector<RecordingNotify::Message> messages = peer.phone->notify.messages();
    EXPECT_EQ(messages.size(), c.refused ? 1u : 0u) << c.password << "\n" << run.output;
    ASSERT_TRUE(test::waitFor([&] { return peer.phone->agent->PendingMessageCount() == 0; })) << c.password;
  }
}

TEST(Messages, EveryChallengedMessageIsSentAgain) {
  // The peer holds back its answer to the first MESSAGE until the second came, then challenges
  // both: each must go out again with credentials.
  std::mutex lock;
  std::vector<std::pair<Sptr<SipMsg>, std::uint16_t>> held;
  std::unique_ptr<test::RawSipPeer> peer;
  peer = std::make_unique<test::RawSipPeer>("127.0.0.1", [&](SipMsg& request) -> std::optional<std::string> {
    if (request.read<SipCSeq>()->getMethodType() != SIP_MESSAGE) return test::responseText(request, 200, "OK");
    if (request.count<SipProxyAuthorization>() > 0) return test::responseText(request, 200, "OK");
    const std::string challenge = "Proxy-Authenticate: Digest realm=\"example.test\", nonce=\"abc123\"\r\n";
    std::lock_guard guard(lock);
    if (held.empty()) {
      held.emplace_back(request.duplicate(), 0);
      return std::nullopt;
    }
    // Repeats of the first MESSAGE stay unanswered until another MESSAGE came.
    if (request.read<SipCallId>()->getCallIdData() == held.front().first->read<SipCallId>()->getCallIdData()) {
      return std::nullopt;
    }
    return test::responseText(*held.front().first, 407, "Proxy Authentication Required", challenge);
  });
  TestPhone phone(test::phoneConfig("alice", "secret"), peer->address());
  ASSERT_TRUE(phone.start());
  ASSERT_TRUE(phone.agent->MessageSend("bob", kGreeting));
  ASSERT_TRUE(peer->waitForCount("MESSAGE", 1));
  ASSERT_TRUE(phone.agent->MessageSend("carol", "second"));
  ASSERT_TRUE(test::waitFor([&] {
    std::set<std::string> callIds;
    for (const test::Received& r : peer->receivedStarting("MESSAGE")) callIds.insert(r.msg->read<SipCallId>()->getCallIdData().str());
    return callIds.size() == 2;
  }));
  // The second MESSAGE's own challenge.
  std::vector<test::Received> sent = peer->receivedStarting("MESSAGE");
  Data firstCallId = sent[0].msg->read<SipCallId>()->getCallIdData();
  auto second = std::find_if(sent.begin(), sent.end(), [&](const test::Received& r) {
    return r.msg->read<SipCallId>()->getCallIdData() != firstCallId;
  });
  ASSERT_NE(second, sent.end());
  peer->sendTo(test::kPhoneAddress, second->fromPort, test::responseText(*second->msg, 407, "Proxy Authentication Required",
                                                    "Proxy-Authenticate: Digest realm=\"example.test\", nonce=\"def\"\r\n"));
  auto authenticated = [&] {
    std::set<std::string> callIds;
    for (const test::Received& r : peer->receivedStarting("MESSAGE")) {
      if (r.msg->count<SipProxyAuthorization>() > 0) callIds.insert(r.msg->read<SipCallId>()->getCallIdData().str());
    }
    return callIds.size();
  };
  EXPECT_TRUE(test::waitFor([&] { return authenticated() == 2; })) << authenticated();
  ASSERT_TRUE(test::waitFor([&] { return phone.agent->PendingMessageCount() == 0; }));
  // The text went out as UTF-8 plain text.
  EXPECT_EQ(sent[0].msg->getBody().str(), kGreeting);
  EXPECT_EQ(sent[0].msg->read<SipContentType>()->getSubType().str(), "plain");
  EXPECT_EQ(sent[0].msg->read<SipFrom>()->getUrl()->encode().str(), "sip:alice@example.test");
  EXPECT_FALSE(sent[0].msg->read<SipFrom>()->getTag().empty());
}

TEST(Messages, EmptyAddressOrTextAndBadAddressAreErrors) {
  TestPhone phone(test::phoneConfig(), "127.0.0.1:5060");
  ASSERT_TRUE(phone.start());
  EXPECT_FALSE(phone.agent->MessageSend("", "text"));
  EXPECT_FALSE(phone.agent->MessageSend("bob", ""));
  EXPECT_FALSE(phone.agent->MessageSend("sip:", "text"));
  std::vector<RecordingNotify::Error> errors = phone.notify.errors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].code, ERROR_INVALIDVALUE);
  EXPECT_EQ(errors[1].code, ERROR_INVALIDVALUE);
  EXPECT_EQ(errors[2].code, ERROR_INVALIDNUMBER);
}

}  // namespace
}  // namespace vx
