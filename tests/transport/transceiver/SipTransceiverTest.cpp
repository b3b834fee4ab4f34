// The transceiver on real loopback sockets, with a plain UDP socket as the peer.
#include <dirent.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "tests/runtime/thread/AssertCounter.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/message/OptionsMsg.hpp"
#include "sip/message/StatusMsg.hpp"
#include "sip/url/SipUrl.hpp"
#include "tests/transport/LoopbackPorts.hpp"
#include "tests/transport/tcp/RawTcp.hpp"
#include "transport/tcp/StreamCipher.hpp"
#include "transport/transceiver/SipDestination.hpp"
#include "transport/transceiver/SipTransceiver.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;

// A UDP socket on a loopback address standing in for the far end.
class Peer {
 public:
  explicit Peer(const char* host = "127.0.0.1") : socket_(host, 0) {}
  std::uint16_t port() const { return socket_.port(); }

  void sendTo(std::uint16_t port, const std::string& text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::sendto(socket_.fd(), text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // One datagram and the port it came from, or nothing within the time-out.
  std::optional<std::pair<std::string, std::uint16_t>> receive(std::chrono::milliseconds timeout) {
    pollfd fd{socket_.fd(), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    std::string buffer(65535, '\0');
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = ::recvfrom(socket_.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return std::make_pair(buffer, ntohs(from.sin_port));
  }

 private:
  test::PortHolder socket_;
};

std::string options(std::uint16_t viaPort, const std::string& callId = "c1") {
  return "OPTIONS sip:ua@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(viaPort) +
         ";branch=z9hG4bK" + callId + "\r\nFrom: <sip:peer@127.0.0.1>;tag=p1\r\nTo: <sip:ua@127.0.0.1>\r\n"
         "Call-ID: " + callId + "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// Collects what the dispatch thread delivers.
class Inbox {
 public:
  void attach(SipTransceiver& transceiver) {
    transceiver.startDispatch([this](SipMsgList& list) {
      std::lock_guard guard(lock_);
      for (auto& msg : list) messages_.push_back(msg);
    });
  }
  std::size_t size() {
    std::lock_guard guard(lock_);
    return messages_.size();
  }
  Sptr<SipMsg> at(std::size_t i) {
    std::lock_guard guard(lock_);
    return messages_.at(i);
  }

 private:
  std::mutex lock_;
  std::vector<Sptr<SipMsg>> messages_;
};

// On a random free port: tests running side by side must not race for the lowest one. With a
// separate sending port, on a pair found free together: another process may hold the port after
// a random one.
std::unique_ptr<SipTransceiver> makeTransceiver(bool separatePort = false, transceiver::ReceiveLimits limits = {}) {
  HostAddress local("127.0.0.1", separatePort ? test::freeConsecutivePorts("127.0.0.1", 2) : 0);
  local.setRandomOrder(true);
  return std::make_unique<SipTransceiver>("test", local, separatePort, true, 0, transaction::RetransmitTimers{},
                                          limits);
}

// An OPTIONS padded with an unknown header to about `size` bytes.
std::string paddedOptions(std::uint16_t viaPort, const std::string& callId, std::size_t size) {
  std::string text = options(viaPort, callId);
  std::size_t pad = size > text.size() + 16 ? size - text.size() - 16 : 1;
  text.insert(text.find("Content-Length"), "X-Pad: " + std::string(pad, 'p') + "\r\n");
  return text;
}

TEST(SipTransceiver, ReceiveWithZeroTimeOutTakesOnlyWhatIsReady) {
  auto transceiver = makeTransceiver();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(transceiver->receive(0).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

  Peer peer;
  peer.sendTo(transceiver->getLocalPort(), options(peer.port()));
  SipMsgList list;
  // Polling with 0 must see the request once it is queued.
  ASSERT_TRUE(test::waitFor([&] {
    list = transceiver->receive(0);
    return !list.empty();
  }, 10s));
  EXPECT_EQ(list.back()->getType(), SIP_OPTIONS);
}

TEST(SipTransceiver, DeliversARequestAndSendsTheAnswerBackAlongTheVia) {
  auto transceiver = makeTransceiver();
  Inbox inbox;
  inbox.attach(*transceiver);
  Peer peer;
  peer.sendTo(transceiver->getLocalPort(), options(peer.port()));
  ASSERT_TRUE(test::waitFor([&] { return inbox.size() == 1; }, 10s));

  auto request = Sptr<SipCommand>::cast(inbox.at(0));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->getReceivedFromHost(), "127.0.0.1");
  auto response = makeSptr<StatusMsg>(*request, 200);
  transceiver->sendResponse(response, *responseDestination(*response));
  auto answer = peer.receive(10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->first.rfind("SIP/2.0 200 OK\r\n", 0), 0u) << answer->first;
  EXPECT_EQ(answer->second, transceiver->getLocalPort());

  // The peer repeats its request: the stored answer goes out again, nothing new is delivered.
  peer.sendTo(transceiver->getLocalPort(), options(peer.port()));
  auto repeat = peer.receive(10s);
  ASSERT_TRUE(repeat);
  EXPECT_EQ(repeat->first, answer->first);
  EXPECT_EQ(inbox.size(), 1u);
}

// The receive buffer is made smaller than a valid request, so that request arrives longer than
// the buffer: it is dropped whole and counted, never read cut short, and reception goes on.
TEST(SipTransceiver, AnOversizedDatagramDoesNotStopReception) {
  transceiver::ReceiveLimits limits;
  limits.datagramBytes = 2048;
  auto transceiver = makeTransceiver(false, limits);
  Inbox inbox;
  inbox.attach(*transceiver);
  Peer peer;
  peer.sendTo(transceiver->getLocalPort(), paddedOptions(peer.port(), "too-long", 4000));
  peer.sendTo(transceiver->getLocalPort(), std::string(1000, '\0'));
  peer.sendTo(transceiver->getLocalPort(), options(peer.port()));
  ASSERT_TRUE(test::waitFor([&] { return inbox.size() == 1; }, 10s));
  EXPECT_EQ(inbox.at(0)->find<SipCallId>()->getCallIdData(), "c1");
  EXPECT_EQ(transceiver->getDatagramsDropped(), 1u);
  auto request = Sptr<SipCommand>::cast(inbox.at(0));
  ASSERT_TRUE(request);
  ASSERT_EQ(request->getType(), SIP_OPTIONS);
  auto response = makeSptr<StatusMsg>(*request, 200);
  transceiver->sendResponse(response, *responseDestination(*response));
  auto answer = peer.receive(10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->first.rfind("SIP/2.0 200 OK\r\n", 0), 0u);
}

// An account on TLS takes nothing in clear: a request that comes by datagram to its port is
// dropped unread and unanswered.
TEST(SipTransceiver, AnAccountOnTlsDropsWhatComesByDatagram) {
  struct NoSessions final : StreamSecurity {
    std::unique_ptr<StreamCipher> clientSession(int, std::string& failure) const override {
      failure = "no sessions in this test";
      return nullptr;
    }
  };
  HostAddress local("127.0.0.1", 0);
  local.setRandomOrder(true);
  auto transceiver = std::make_unique<SipTransceiver>("test", local, false, true, 0, transaction::RetransmitTimers{},
                                                      transceiver::ReceiveLimits{}, std::make_shared<NoSessions>());
  Inbox inbox;
  inbox.attach(*transceiver);
  Peer peer;
  peer.sendTo(transceiver->getLocalPort(), options(peer.port()));
  ASSERT_TRUE(test::waitFor([&] { return transceiver->getDatagramsDropped() == 1; }, 10s));
  EXPECT_EQ(transceiver->getDatagramsQueued(), 0u);
  EXPECT_EQ(inbox.size(), 0u);
  EXPECT_FALSE(peer.receive(0s)) << "nothing is answered in clear";
}

// Nothing can be sent to port 0: the request gets a local 404 at once, as for a host that
// does not resolve, and no copy goes out.
TEST(SipTransceiver, ADestinationWithoutPortGetsALocal404) {
  test::AssertCounter asserts;
  auto transceiver = makeTransceiver();
  Inbox inbox;
  inbox.attach(*transceiver);
  auto request = makeSptr<OptionsMsg>(Sptr<BaseUrl>(makeSptr<SipUrl>(Data("sip:peer@127.0.0.1"))));
  transceiver->sendRequest(request, HostAddress(Data("127.0.0.1"), 0));
  ASSERT_TRUE(test::waitFor([&] { return inbox.size() > 0 && inbox.at(inbox.size() - 1)->getType() == SIP_STATUS; },
                            10s));
  auto response = Sptr<StatusMsg>::cast(inbox.at(inbox.size() - 1));
  EXPECT_EQ(response->getStatusCode(), 404);
  EXPECT_TRUE(response->isLocallyGenerated());
  EXPECT_EQ(asserts.raised(), 0);
}

// With the dispatch thread stalled (not started), datagrams queue up to the byte bound: each
// counts twice its length (text and decoded message), and the rest are dropped and counted.
TEST(SipTransceiver, TheReceivedQueueIsBoundedByBytes) {
  transceiver::ReceiveLimits limits;
  limits.maxQueuedBytes = 5 * 2 * 4000;
  auto transceiver = makeTransceiver(false, limits);
  Peer peer;
  const int sent = 12;
  for (int i = 0; i < sent; ++i) {
    peer.sendTo(transceiver->getLocalPort(), paddedOptions(peer.port(), "q" + std::to_string(i), 3990));
  }
  ASSERT_TRUE(test::waitFor(
      [&] { return transceiver->getDatagramsQueued() + transceiver->getDatagramsDropped() == sent; }, 10s));
  EXPECT_EQ(transceiver->getDatagramsQueued(), 5u);
  EXPECT_EQ(transceiver->getDatagramsDropped(), 7u);

  // Once the user agent catches up, what was queued is delivered and room is made again.
  Inbox inbox;
  inbox.attach(*transceiver);
  ASSERT_TRUE(test::waitFor([&] { return inbox.size() == 5; }, 10s));
  peer.sendTo(transceiver->getLocalPort(), options(peer.port(), "after"));
  ASSERT_TRUE(test::waitFor([&] { return inbox.size() == 6; }, 10s));
}

// Answers every request but ACK 200 along its Via, and keeps the codes of responses delivered.
class AnsweringInbox {
 public:
  void attach(SipTransceiver& transceiver) {
    transceiver.startDispatch([this, &transceiver](SipMsgList& list) {
      if (auto request = Sptr<SipCommand>::cast(list.back())) {
        if (request->getType() == SIP_ACK) return;
        auto response = makeSptr<StatusMsg>(*request, 200);
        transceiver.sendResponse(response, *responseDestination(*response));
      } else if (auto response = Sptr<StatusMsg>::cast(list.back())) {
        std::lock_guard guard(lock_);
        responses_.push_back(response->getStatusCode());
      }
    });
  }
  std::vector<int> responses() {
    std::lock_guard guard(lock_);
    return responses_;
  }

 private:
  std::mutex lock_;
  std::vector<int> responses_;
};

// The status codes of the answers `peer` gets to `count` new OPTIONS, in order; 0 for none. Like a
// client, it sends each again while it is not answered: a refusal may go unanswered when its
// answer is longer than the request.
std::vector<int> askMany(Peer& peer, std::uint16_t port, const std::string& prefix, int count) {
  std::vector<int> codes;
  for (int i = 0; i < count; ++i) {
    std::optional<std::pair<std::string, std::uint16_t>> answer;
    for (int copy = 0; copy < 10 && !answer; ++copy) {
      peer.sendTo(port, options(peer.port(), prefix + std::to_string(i)));
      answer = peer.receive(copy < 9 ? 500ms : 10s);
    }
    codes.push_back(answer ? std::stoi(answer->first.substr(8, 3)) : 0);
  }
  return codes;
}

int countOf(const std::vector<int>& codes, int code) { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }

// One address past its share of the received-request store is answered 503 from where it sent;
// another address, a trusted one past its share, and a response from the flooding address to a
// request of ours all still get through.
TEST(SipTransceiver, AnAddressPastItsShareIsRefusedAndNoOneElseIs) {
  transceiver::ReceiveLimits limits;
  limits.storeBudget = {64 * 1024, 8 * 1024};  // a few OPTIONS from one address
  auto transceiver = makeTransceiver(false, limits);
  AnsweringInbox inbox;
  inbox.attach(*transceiver);
  Peer flooder("127.0.0.2");
  Peer bystander("127.0.0.3");
  Peer registrar("127.0.0.4");
  ASSERT_TRUE(transceiver->trustSource(HostAddress("127.0.0.4", 0)));

  std::vector<int> flooded = askMany(flooder, transceiver->getLocalPort(), "flood-", 20);
  EXPECT_GT(countOf(flooded, 200), 0);
  EXPECT_EQ(countOf(flooded, 200) + countOf(flooded, 503), 20);
  EXPECT_EQ(flooded.back(), 503);
  EXPECT_GE(transceiver->getRequestsRefused(), static_cast<std::uint64_t>(countOf(flooded, 503)));

  EXPECT_EQ(askMany(bystander, transceiver->getLocalPort(), "other-", 1), std::vector<int>{200});
  EXPECT_EQ(countOf(askMany(registrar, transceiver->getLocalPort(), "trusted-", 20), 200), 20);

  // Our own request to the flooding address: its answer is delivered.
  auto request = SipMsg::decode(Data(options(transceiver->getLocalPort(), "ours")));
  HostAddress to("127.0.0.2", flooder.port());
  transceiver->sendRequest(request, to);
  auto received = flooder.receive(10s);
  ASSERT_TRUE(received);
  auto asked = Sptr<SipCommand>::cast(SipMsg::decode(Data(received->first)));
  ASSERT_TRUE(asked);
  flooder.sendTo(transceiver->getLocalPort(), makeSptr<StatusMsg>(*asked, 200)->encode().str());
  EXPECT_TRUE(test::waitFor([&] { return inbox.responses() == std::vector<int>{200}; }, 10s));
}

// Over TCP a refusal goes back on the stream its request came on.
TEST(SipTransceiver, ARefusalOverTcpGoesBackOnTheRequestsStream) {
  constexpr int kRequests = 20;
  transceiver::ReceiveLimits limits;
  limits.storeBudget = {64 * 1024, 8 * 1024};  // a few OPTIONS from one address
  auto transceiver = makeTransceiver(false, limits);
  AnsweringInbox inbox;
  inbox.attach(*transceiver);
  ASSERT_TRUE(transceiver->getTcp());
  test::RawSocket stream = test::connectTo(transceiver->getTcp()->getLocalPort(), 0, "127.0.0.2");
  ASSERT_GE(stream.fd(), 0);
  for (int i = 0; i < kRequests; ++i) {
    std::string text = options(5070, "tcp-" + std::to_string(i));  // answered on the stream, not to the Via
    text.replace(text.find("SIP/2.0/UDP"), 11, "SIP/2.0/TCP");
    ASSERT_TRUE(stream.write(text));
  }
  auto answers = [](const std::string& text) {
    int count = 0;
    for (std::size_t at = text.find("SIP/2.0 "); at != std::string::npos; at = text.find("SIP/2.0 ", at + 1)) ++count;
    return count;
  };
  std::string received;
  EXPECT_TRUE(stream.readUntil(received, [&](const std::string& text) { return answers(text) == kRequests; }))
      << received;
  EXPECT_NE(received.find("SIP/2.0 503"), std::string::npos) << received;
  EXPECT_NE(received.find("Retry-After: "), std::string::npos);
}

// A second start would replace a running thread, which ends the process: it is refused.
TEST(SipTransceiver, ASecondDispatchStartIsRefused) {
  auto transceiver = makeTransceiver();
  Inbox inbox;
  inbox.attach(*transceiver);
  std::atomic<int> secondCalls{0};
  EXPECT_FALSE(transceiver->startDispatch([&](SipMsgList&) { ++secondCalls; }));
  Peer peer;
  peer.sendTo(transceiver->getLocalPort(), options(peer.port()));
  ASSERT_TRUE(test::waitFor([&] { return inbox.size() == 1; }, 10s));
  EXPECT_EQ(secondCalls.load(), 0);
}

// A Via written to steer our responses: a maddr name (never looked up, never followed), and a
// received the sender filled in itself (replaced by where the request came from).
TEST(SipTransceiver, AViaCannotSteerResponsesAway) {
  auto transceiver = makeTransceiver();
  Inbox inbox;
  inbox.attach(*transceiver);
  Peer peer;
  std::string request = options(peer.port(), "steer");
  request.replace(request.find(";branch="), 0, ";maddr=slow.example;received=192.0.2.99");
  peer.sendTo(transceiver->getLocalPort(), request);
  ASSERT_TRUE(test::waitFor([&] { return inbox.size() == 1; }, 10s));
  auto received = Sptr<SipCommand>::cast(inbox.at(0));
  ASSERT_TRUE(received);
  auto response = makeSptr<StatusMsg>(*received, 200);
  std::optional<HostAddress> destination = responseDestination(*response);
  ASSERT_TRUE(destination);
  EXPECT_EQ(destination->getPrintable(), "127.0.0.1:" + std::to_string(peer.port()));
  transceiver->sendResponse(response, *destination);
  auto answer = peer.receive(10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->first.rfind("SIP/2.0 200 OK\r\n", 0), 0u) << answer->first;
}

// A response to a name is not looked up on the answering thread: it is not sent at all.
TEST(SipTransceiver, AResponseToANameIsNotResolvedOrSent) {
  auto transceiver = makeTransceiver();
  Inbox inbox;
  inbox.attach(*transceiver);
  Peer peer;
  peer.sendTo(transceiver->getLocalPort(), options(peer.port(), "named"));
  ASSERT_TRUE(test::waitFor([&] { return inbox.size() == 1; }, 10s));
  auto response = makeSptr<StatusMsg>(*Sptr<SipCommand>::cast(inbox.at(0)), 200);
  // "localhost" would resolve at once to the peer's address if it were looked up.
  transceiver->sendResponse(response, HostAddress(Data("localhost"), peer.port()));
  transceiver->sendResponse(makeSptr<StatusMsg>(*Sptr<SipCommand>::cast(inbox.at(0)), 200),
                            HostAddress(Data("127.0.0.1"), peer.port()));
  auto answer = peer.receive(10s);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(peer.receive(200ms)) << "a second copy came: the name was looked up";
}

// A response without CSeq is sent as it is: reading it on the way out adds no header.
TEST(SipTransceiver, SendingAResponseWithoutCSeqDoesNotChangeIt) {
  auto transceiver = makeTransceiver();
  Peer peer;
  Sptr<SipMsg> response = SipMsg::decode(Data("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                                              std::to_string(peer.port()) + ";branch=z9hG4bKx\r\nCall-ID: x\r\n\r\n"));
  ASSERT_TRUE(response);
  transceiver->sendResponse(response, HostAddress(Data("127.0.0.1"), peer.port()));
  auto sent = peer.receive(10s);
  ASSERT_TRUE(sent);
  EXPECT_EQ(response->count<SipCSeq>(), 0);
  EXPECT_EQ(sent->first.find("CSeq"), std::string::npos) << sent->first;
}

// Our own text past the size this side would refuse to read is never sent: the request gets a
// local 513 instead. Here the parameters of a Contact near the limit are re-joined with "; "
// once read, and so the message outgrows the limit on the way out.
TEST(SipTransceiver, ATextLongerThanTheLimitIsNotSent) {
  auto transceiver = makeTransceiver();
  Inbox inbox;
  inbox.attach(*transceiver);
  Peer peer;
  std::string params;
  while (params.size() < kMaxMessageBytes - 1200) params += ";p" + std::to_string(params.size()) + "=1";
  std::string text = "OPTIONS sip:peer@127.0.0.1:" + std::to_string(peer.port()) +
                     " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKbig\r\n"
                     "From: <sip:ua@127.0.0.1>;tag=1\r\nTo: <sip:peer@127.0.0.1>\r\nCall-ID: big\r\n"
                     "CSeq: 1 OPTIONS\r\nContact: <sip:ua@127.0.0.1>" + params + "\r\nContent-Length: 0\r\n\r\n";
  Sptr<SipMsg> request = SipMsg::decode(Data(text));
  ASSERT_TRUE(request) << "the request itself is within the limit";
  request->get<SipContact>(0);  // read to be changed: now written from its fields
  ASSERT_GT(request->encode().length(), kMaxMessageBytes);
  transceiver->sendRequest(request, HostAddress(Data("127.0.0.1"), peer.port()));
  ASSERT_TRUE(test::waitFor([&] { return inbox.size() > 0 && inbox.at(inbox.size() - 1)->getType() == SIP_STATUS; },
                            10s));
  auto answer = Sptr<StatusMsg>::cast(inbox.at(inbox.size() - 1));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->getStatusCode(), 513);
  EXPECT_TRUE(answer->isLocallyGenerated());
  EXPECT_FALSE(peer.receive(200ms));
}

TEST(SipTransceiver, SeparatePortSendsFromTheNextPort) {
  auto transceiver = makeTransceiver(true);
  Peer peer;
  auto url = makeSptr<SipUrl>(Data("sip:peer@127.0.0.1:" + std::to_string(peer.port())));
  auto request = makeSptr<OptionsMsg>(Sptr<BaseUrl>(url));
  transceiver->sendRequest(request, *requestDestination(*request));
  auto sent = peer.receive(10s);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->second, transceiver->getLocalPort() + 1);
}

int countEntries(const char* directory);

// A user agent may drop an account from inside its dispatch callback.
TEST(SipTransceiver, ACallbackMayDestroyItsOwnTransceiver) {
  auto transceiver = makeTransceiver();
  const std::uint16_t port = transceiver->getLocalPort();
  std::atomic<bool> destroyed{false};
  transceiver->startDispatch([&](SipMsgList&) {
    transceiver.reset();
    destroyed = true;
  });
  Peer peer;
  peer.sendTo(port, options(peer.port()));
  ASSERT_TRUE(test::waitFor([&] { return destroyed.load(); }, 10s));
  // Its port is free again once it is gone.
  EXPECT_TRUE(test::PortHolder("127.0.0.1", port).bound());
}

int countEntries(const char* directory) {
  int count = 0;
  if (DIR* dir = ::opendir(directory)) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

// Each cycle has traffic in flight at teardown: a request still being retransmitted to a silent
// peer, and a received request waiting in the store.
TEST(SipTransceiver, CreateAndDestroyLeavesNoThreadsOrDescriptors) {
  Peer silent;
  auto cycle = [&](int i) {
    Inbox inbox;  // outlives the transceiver whose dispatch thread fills it
    auto transceiver = makeTransceiver(i % 2 == 1);
    inbox.attach(*transceiver);
    auto url = makeSptr<SipUrl>(Data("sip:peer@127.0.0.1:" + std::to_string(silent.port())));
    auto request = makeSptr<OptionsMsg>(Sptr<BaseUrl>(url));
    transceiver->sendRequest(request, *requestDestination(*request));
    silent.sendTo(transceiver->getLocalPort(), options(silent.port(), "cycle" + std::to_string(i)));
    test::waitFor([&] { return inbox.size() == 1; }, 2s);
  };
  // The first transceiver starts the process-wide collector; count from there on.
  cycle(0);
  int threads = countEntries("/proc/self/task");
  int descriptors = countEntries("/proc/self/fd");
  for (int i = 1; i <= 200; ++i) cycle(i);
  // A joined thread may linger in the task list for a moment.
  EXPECT_TRUE(test::waitFor([&] { return countEntries("/proc/self/task") == threads; }, 5s))
      << countEntries("/proc/self/task") << " threads, " << threads << " before";
  EXPECT_EQ(countEntries("/proc/self/fd"), descriptors);
}

}  // namespace
}  // namespace vx
