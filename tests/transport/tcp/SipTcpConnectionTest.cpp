// The stream transport against plain TCP peers of the test's own: framing, answers on the
// request's stream, local answers, reuse of streams, limits and a clean stop.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sip/header/SipCallId.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/SipMsgLimits.hpp"
#include "sip/message/StatusMsg.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/transport/tcp/RawTcp.hpp"
#include "transport/tcp/SipTcpConnection.hpp"
#include "transport/tcp/StreamCipher.hpp"
#include "transport/tcp/TcpLimits.hpp"
#include "transport/transaction/SipTransactionGC.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::RawSocket;

std::string request(const std::string& method, const std::string& callId, const std::string& extra = "",
                    const std::string& body = "") {
  return method + " sip:peer@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bK" + callId +
         "\r\nFrom: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:peer@127.0.0.1>\r\nCall-ID: " + callId + "\r\nCSeq: 1 " +
         method + "\r\nMax-Forwards: 70\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

// Counts of a text in another.
int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Any free port of 127.0.0.1, tried in random order so that parallel tests do not meet.
HostAddress anyLoopbackPort() {
  HostAddress local(Data("127.0.0.1"), 0);
  local.setRandomOrder(true);
  return local;
}

HostAddress loopback(std::uint16_t port) {
  HostAddress destination(Data("127.0.0.1"), port);
  destination.resolve();
  return destination;
}

// The received queue's bounds, as the transceiver gives them.
constexpr std::size_t kQueueMessages = 10000;
constexpr std::size_t kQueueBytes = 64 * 1024 * 1024;

class TcpTransport : public ::testing::Test {
 protected:
  explicit TcpTransport(transaction::RetransmitTimers timers = {}, std::size_t maxReceivedBytes = kQueueBytes,
                        tcp::StreamTimeouts streamTimeouts = {}) {
    SipTransactionGC::instance();
    transport_ = std::make_unique<SipTcpConnection>(received_, anyLoopbackPort(), 0, kQueueMessages,
                                                    maxReceivedBytes, timers, streamTimeouts);
  }

  std::uint16_t port() const { return transport_->getLocalPort(); }

  SipMsgContainerPtr next(std::chrono::milliseconds limit = 10s) {
    std::optional<SipMsgContainerPtr> container = received_.getNext(limit);
    return container ? *container : nullptr;
  }

  static std::string callIdOf(const SipMsgContainerPtr& container) {
    return container->getMsg()->get<SipCallId>(0)->getCallIdData().str();
  }

  static int statusOf(const SipMsgContainerPtr& container) {
    auto status = Sptr<StatusMsg>::cast(container->getMsg());
    return status ? status->getStatusCode() : 0;
  }

  // Sends a message from text to a destination, as the transceiver hands one over.
  // A text past the decoder's limit goes out as it is, with its start for the message.
  void sendTo(const std::string& text, const HostAddress& destination) {
    auto container = std::make_shared<SipMsgContainer>(SipMsg::decode(Data(text.substr(0, 4096))));
    if (text.size() > 4096) container->setText(Data(text));
    container->setDestination(destination);
    sent_.push_back(container);
    transport_->send(container);
  }

  void answer(const SipMsgContainerPtr& requestContainer, int code) {
    auto requestMsg = Sptr<SipCommand>::cast(requestContainer->getMsg());
    auto response = makeSptr<StatusMsg>(*requestMsg, code);
    transport_->send(std::make_shared<SipMsgContainer>(Sptr<SipMsg>(response)));
  }

  SipTcpConnection::ReceivedQueue received_;
  std::unique_ptr<SipTcpConnection> transport_;
  std::vector<SipMsgContainerPtr> sent_;
};

TEST_F(TcpTransport, ManyMessagesInOneSegmentAndOneSplitAcrossSegmentsAllArriveWholeInOrder) {
  RawSocket client = test::connectTo(port());
  ASSERT_GE(client.fd(), 0);
  ASSERT_TRUE(client.write(request("OPTIONS", "one") + "\r\n" + request("MESSAGE", "two", "", "l: 7\r\nbody") +
                           request("OPTIONS", "three")));
  for (const char* id : {"one", "two", "three"}) {
    SipMsgContainerPtr container = next();
    ASSERT_TRUE(container) << id;
    EXPECT_EQ(callIdOf(container), id);
  }
  const std::string split = request("MESSAGE", "four", "", "Content-Length: 0\r\n");
  for (std::size_t at = 0; at < split.size(); at += 40) {
    ASSERT_TRUE(client.write(split.substr(at, 40)));
    std::this_thread::yield();
  }
  SipMsgContainerPtr container = next();
  ASSERT_TRUE(container);
  EXPECT_EQ(callIdOf(container), "four");
  EXPECT_EQ(container->getText().str(), split);
  // The sender's address is the stream's far end.
  EXPECT_EQ(container->getMsg()->getReceivedFromHost(), "127.0.0.1");
}

// A received queue of a few kilobytes: a handful of messages with bodies fill it.
class TcpTransportSmallQueue : public TcpTransport {
 protected:
  static constexpr std::size_t kSmallQueueBytes = 16 * 1024;
  TcpTransportSmallQueue() : TcpTransport({}, kSmallQueueBytes) {}
};

TEST_F(TcpTransportSmallQueue, MessagesPastTheQueuesByteBoundAreDroppedUntilItIsTaken) {
  const std::string body(2000, 'x');
  std::string burst;
  const int sent = 10;
  for (int i = 0; i < sent; ++i) burst += request("MESSAGE", "m" + std::to_string(i), "", body);
  const std::size_t fitting = kSmallQueueBytes / (request("MESSAGE", "m0", "", body).size() * tcp::kQueuedCopies);
  ASSERT_LT(fitting, static_cast<std::size_t>(sent));  // the count bound alone would take them all

  RawSocket client = test::connectTo(port());
  ASSERT_TRUE(client.write(burst));
  ASSERT_TRUE(test::waitFor([&] { return transport_->getStats().dropped == sent - fitting; }))
      << transport_->getStats().dropped;
  EXPECT_EQ(received_.size(), fitting);
  EXPECT_LE(received_.bytes(), kSmallQueueBytes);
  // The first ones are kept, in order; once they are taken, the stream is served again.
  for (std::size_t i = 0; i < fitting; ++i) {
    SipMsgContainerPtr container = next(0ms);
    ASSERT_TRUE(container);
    EXPECT_EQ(callIdOf(container), "m" + std::to_string(i));
  }
  ASSERT_TRUE(client.write(request("MESSAGE", "after", "", body)));
  SipMsgContainerPtr after = next();
  ASSERT_TRUE(after);
  EXPECT_EQ(callIdOf(after), "after");
}

TEST_F(TcpTransport, AnswersGoOnTheRequestsStreamUntilTheFinalOne) {
  RawSocket client = test::connectTo(port());
  ASSERT_TRUE(client.write(request("INVITE", "call")));
  SipMsgContainerPtr invite = next();
  ASSERT_TRUE(invite);
  answer(invite, 180);
  answer(invite, 200);
  answer(invite, 200);  // after the final one the way back is gone: not sent
  ASSERT_TRUE(client.write(request("OPTIONS", "marker")));
  SipMsgContainerPtr options = next();
  ASSERT_TRUE(options);
  answer(options, 200);
  std::string got;
  // One send thread keeps the order: a second 200 to INVITE would come before the marker's.
  ASSERT_TRUE(client.readUntil(got, [](const std::string& s) { return s.find("1 OPTIONS") != std::string::npos; }));
  EXPECT_EQ(occurrences(got, "SIP/2.0 180"), 1) << got;
  EXPECT_EQ(occurrences(got, "SIP/2.0 200"), 2) << got;
  EXPECT_LT(got.find("SIP/2.0 180"), got.find("1 OPTIONS"));
}

TEST_F(TcpTransport, AnswerRouteGoesWhenItsTransactionIsCollected) {
  RawSocket client = test::connectTo(port());
  ASSERT_TRUE(client.write(request("OPTIONS", "unanswered")));
  SipMsgContainerPtr container = next();
  ASSERT_TRUE(container);
  EXPECT_EQ(transport_->getStats().routes, 1u);
  // The store lets go of the request; the stream stays open.
  container.reset();
  EXPECT_TRUE(test::waitFor([&] { return transport_->getStats().routes == 0; }, 5s));
  EXPECT_EQ(transport_->getStats().connections, 1u);
}

TEST_F(TcpTransport, AnInboundStreamCarriesRequestsToTheContactOfItsPeer) {
  RawSocket client = test::connectTo(port());
  ASSERT_TRUE(client.write(request("REGISTER", "reg", "Contact: <sip:phone@127.0.0.1:5999;transport=tcp>\r\n")));
  ASSERT_TRUE(next());
  // Nothing listens on 5999: only the inbound stream can carry this.
  sendTo(request("OPTIONS", "to-contact"), loopback(5999));
  std::string got;
  EXPECT_TRUE(client.readUntil(got, [](const std::string& s) { return s.find("Call-ID: to-contact") != std::string::npos; }));
}

TEST_F(TcpTransport, AClosedInboundStreamIsNeverWrittenThroughItsOldDescriptor) {
  {
    RawSocket client = test::connectTo(port());
    ASSERT_TRUE(client.write(request("INVITE", "inv", "Contact: <sip:phone@127.0.0.1:5999>\r\n")));
    ASSERT_TRUE(next());
  }
  ASSERT_TRUE(test::waitFor([&] { return transport_->getStats().connections == 0; }));
  // A new peer may well be given the old descriptor number; the contact's requests must not reach it.
  RawSocket other = test::connectTo(port());
  ASSERT_TRUE(other.write(request("OPTIONS", "other")));
  ASSERT_TRUE(next());
  sendTo(request("OPTIONS", "to-contact"), loopback(5999));
  SipMsgContainerPtr local = next();
  ASSERT_TRUE(local);
  EXPECT_EQ(statusOf(local), 503);  // nothing listens there, and the old stream is gone
  EXPECT_EQ(test::bytesWaiting(other.fd()), 0);
}

TEST_F(TcpTransport, ARetransmissionIsNotSent) {
  test::RawServer server;
  // What the stores hand over to repeat a message keeps its text only.
  auto repeat = std::make_shared<SipMsgContainer>();
  repeat->setText(Data(request("OPTIONS", "repeat")));
  repeat->setDestination(loopback(server.port()));
  transport_->send(repeat);
  sendTo(request("OPTIONS", "marker"), loopback(server.port()));
  RawSocket accepted = server.accept();
  std::string got;
  ASSERT_TRUE(accepted.readUntil(got, [](const std::string& s) { return s.find("Call-ID: marker") != std::string::npos; }));
  EXPECT_EQ(got.find("Call-ID: repeat"), std::string::npos);
}

TEST_F(TcpTransport, AStreamThePeerClosedIsReplacedByANewOne) {
  test::RawServer server;
  sendTo(request("OPTIONS", "first"), loopback(server.port()));
  std::string got;
  {
    RawSocket accepted = server.accept();
    ASSERT_TRUE(accepted.readUntil(got, [](const std::string& s) { return s.find("Call-ID: first") != std::string::npos; }));
  }
  ASSERT_TRUE(test::waitFor([&] { return transport_->getStats().connections == 0; }));
  sendTo(request("OPTIONS", "second"), loopback(server.port()));
  RawSocket again = server.accept();
  EXPECT_TRUE(again.readUntil(got, [](const std::string& s) { return s.find("Call-ID: second") != std::string::npos; }));
}

// Short timers: an unanswered request gets its 408 in a fraction of a second.
class TcpTransportShortTimers : public TcpTransport {
 protected:
  TcpTransportShortTimers() : TcpTransport({10ms, 40ms}) {}
};

TEST_F(TcpTransportShortTimers, RequestsThatCannotBeSentOrGetNoAnswerAreAnsweredLocally) {
  test::RawServer refusing(false);
  test::RawServer silent;
  struct Case {
    const char* callId;
    HostAddress destination;
    int expected;
    std::size_t bodyBytes = 0;
  };
  const Case cases[] = {
      {"refused", loopback(refusing.port()), 503},
      {"silent", loopback(silent.port()), 408},
      {"nowhere", HostAddress(Data("no-such-host.invalid"), 5060), 404},  // never resolved
      // Our own text is read back whatever its size: larger than a received message may be.
      {"large", loopback(refusing.port()), 503, kMaxMessageBytes + 1024},
  };
  for (const Case& c : cases) {
    const std::string body(c.bodyBytes, 'x');
    sendTo(request("OPTIONS", c.callId, body.empty() ? "" : "Content-Type: text/plain\r\n", body), c.destination);
    SipMsgContainerPtr local = next();
    ASSERT_TRUE(local) << c.callId;
    EXPECT_EQ(statusOf(local), c.expected) << c.callId;
    EXPECT_EQ(callIdOf(local), c.callId);
    EXPECT_TRUE(local->getMsg()->isLocallyGenerated());
  }
}

TEST_F(TcpTransport, AConnectThatNeverEndsGetsALocal408WithoutHoldingUpOthers) {
  // A listener whose queue is full drops further connects, so they stay pending.
  test::RawServer full;
  std::vector<RawSocket> queued;
  for (int i = 0; i < 64; ++i) {
    RawSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address = test::loopbackAddress(full.port());
    ::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    queued.push_back(std::move(socket));
  }
  auto start = std::chrono::steady_clock::now();
  sendTo(request("OPTIONS", "pending"), loopback(full.port()));
  // Meanwhile another peer is served.
  RawSocket good = test::connectTo(port());
  ASSERT_TRUE(good.write(request("OPTIONS", "meanwhile")));
  SipMsgContainerPtr options = next();
  ASSERT_TRUE(options);
  EXPECT_EQ(callIdOf(options), "meanwhile");
  SipMsgContainerPtr local = next(tcp::kConnectTimeout + 10s);
  ASSERT_TRUE(local);
  EXPECT_EQ(callIdOf(local), "pending");
  EXPECT_EQ(statusOf(local), 408);
  EXPECT_GE(std::chrono::steady_clock::now() - start, tcp::kConnectTimeout);
}

TEST_F(TcpTransportShortTimers, AnAnsweredRequestGetsNoLocal408) {
  test::RawServer server;
  sendTo(request("OPTIONS", "answered"), loopback(server.port()));
  RawSocket accepted = server.accept();
  std::string got;
  ASSERT_TRUE(accepted.readUntil(got, [](const std::string& s) { return s.find("Call-ID: answered") != std::string::npos; }));
  sent_.back()->stopRetransmission();  // what the store does when the answer comes
  sendTo(request("OPTIONS", "unanswered"), loopback(server.port()));
  // The answered one would time out first: the first local answer is the other's.
  SipMsgContainerPtr local = next();
  ASSERT_TRUE(local);
  EXPECT_EQ(callIdOf(local), "unanswered");
  EXPECT_EQ(statusOf(local), 408);
}

TEST_F(TcpTransport, HostileStreamsAreClosedWhileAWellBehavedClientIsServed) {
  std::string endless = "OPTIONS sip:x@y SIP/2.0\r\n";
  while (endless.size() <= tcp::kMaxMessageBytes) endless += "X-Pad: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  const std::string noBlankLine = "OPTIONS sip:x@y SIP/2.0\r\nContent-Length:200\r\n" + endless.substr(25);
  const std::string hostile[] = {
      request("OPTIONS", "huge", "Content-Length: 1000000000000\r\n"),
      endless,
      noBlankLine,
      request("OPTIONS", "big-body", "", std::string(tcp::kMaxMessageBytes, 'b')),
  };
  RawSocket good = test::connectTo(port());
  int round = 0;
  for (const std::string& text : hostile) {
    RawSocket bad = test::connectTo(port());
    bad.write(text);  // the transport may close the stream before it has all of it
    EXPECT_TRUE(bad.waitClosed()) << "hostile stream " << round;
    const std::string callId = "good-" + std::to_string(round++);
    ASSERT_TRUE(good.write(request("OPTIONS", callId)));
    SipMsgContainerPtr container = next();
    ASSERT_TRUE(container);
    EXPECT_EQ(callIdOf(container), callId);
    EXPECT_LE(transport_->getStats().bufferedBytes, tcp::kMaxMessageBytes + tcp::kReadChunkBytes);
  }
}

// A stream of 127.0.0.0/8 from the i-th address past 127.0.0.1, a few streams to each, so that
// no address passes its own limit.
std::string sourceAddress(std::size_t i) {
  return "127.0.0." + std::to_string(10 + i / tcp::kMaxConnectionsPerAddress);
}

// What a proxy answers to request("OPTIONS", callId).
std::string okFor(const std::string& callId) {
  return "SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bK" + callId +
         "\r\nFrom: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:peer@127.0.0.1>;tag=p\r\nCall-ID: " + callId +
         "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
}

TEST_F(TcpTransport, StreamsPastTheLimitAreRefusedAndTheOthersStillServed) {
  RawSocket good = test::connectTo(port());
  ASSERT_TRUE(test::waitFor([&] { return transport_->getStats().connections == 1; }));
  std::vector<RawSocket> idle;
  // Those past the limit are reset as soon as they are accepted; which ones depends on the order
  // the kernel hands them over in. A connect still in its handshake when that happens (the listen
  // queue was full, its SYN is sent again a second later) fails: it was refused too.
  std::size_t refused = 0;
  for (std::size_t i = 0; i < tcp::kMaxAcceptedConnections + 20; ++i) {
    RawSocket stream = test::connectTo(port(), 0, sourceAddress(i).c_str());
    if (stream.fd() >= 0) {
      idle.push_back(std::move(stream));
    } else {
      ++refused;
    }
  }
  ASSERT_TRUE(test::waitFor([&] { return transport_->getStats().connections == tcp::kMaxAcceptedConnections; }));
  std::vector<bool> closed(idle.size(), false);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (refused < 20 && std::chrono::steady_clock::now() < deadline) {
    for (std::size_t i = 0; i < idle.size(); ++i) {
      if (!closed[i] && idle[i].waitClosed(std::chrono::milliseconds(2))) {
        closed[i] = true;
        ++refused;
      }
    }
  }
  EXPECT_GE(refused, 20u);
  EXPECT_EQ(transport_->getStats().connections, tcp::kMaxAcceptedConnections);
  ASSERT_TRUE(good.write(request("OPTIONS", "still-served")));
  SipMsgContainerPtr container = next();
  ASSERT_TRUE(container);
  EXPECT_EQ(callIdOf(container), "still-served");

  // Peers' streams leave the phone's own untouched: a request to the proxy goes out and its
  // answer comes back.
  test::RawServer proxy;
  sendTo(request("OPTIONS", "to-proxy"), loopback(proxy.port()));
  RawSocket accepted = proxy.accept();
  std::string got;
  ASSERT_TRUE(accepted.readUntil(got, [](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; }));
  ASSERT_TRUE(accepted.write(okFor("to-proxy")));
  SipMsgContainerPtr answer = next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(statusOf(answer), 200);
  EXPECT_EQ(callIdOf(answer), "to-proxy");
}

TEST_F(TcpTransport, StreamsPastTheLimitOfOneAddressAreRefusedWhileOthersAreTaken) {
  std::vector<RawSocket> idle;
  for (std::size_t i = 0; i < tcp::kMaxConnectionsPerAddress + 10; ++i) {
    idle.push_back(test::connectTo(port(), 0, "127.0.0.2"));
  }
  ASSERT_TRUE(test::waitFor([&] { return transport_->getStats().connections == tcp::kMaxConnectionsPerAddress; }));
  RawSocket other = test::connectTo(port(), 0, "127.0.0.3");
  ASSERT_TRUE(other.write(request("OPTIONS", "other-address")));
  SipMsgContainerPtr container = next();
  ASSERT_TRUE(container);
  EXPECT_EQ(callIdOf(container), "other-address");
  EXPECT_EQ(transport_->getStats().connections, tcp::kMaxConnectionsPerAddress + 1);
  // Streams that close make room for others from their address.
  idle.clear();
  ASSERT_TRUE(test::waitFor([&] { return transport_->getStats().connections == 1; }));
  RawSocket again = test::connectTo(port(), 0, "127.0.0.2");
  ASSERT_TRUE(again.write(request("OPTIONS", "room-again")));
  container = next();
  ASSERT_TRUE(container);
  EXPECT_EQ(callIdOf(container), "room-again");
}

// Accepted streams with short time limits.
class TcpTransportShortStreamLimits : public TcpTransport {
 protected:
  static constexpr std::chrono::milliseconds kUnfinished{1000};
  static constexpr std::chrono::milliseconds kIdle{2000};
  TcpTransportShortStreamLimits() : TcpTransport({}, kQueueBytes, {kUnfinished, kIdle}) {}
};

TEST_F(TcpTransportShortStreamLimits, AStreamWithoutAWholeMessageInTimeIsClosed) {
  const std::string whole = request("OPTIONS", "whole");
  struct Case {
    const char* name;
    std::string sent;
  };
  const Case cases[] = {
      {"silent", ""},
      {"part of a message", whole.substr(0, 40)},
      {"a message, then part of the next", whole + whole.substr(0, 40)},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();  // the accept, where the limit starts, comes later
    RawSocket stream = test::connectTo(port());
    ASSERT_TRUE(stream.write(c.sent));
    EXPECT_TRUE(stream.waitClosed()) << c.name;
    EXPECT_GE(std::chrono::steady_clock::now() - start, kUnfinished) << c.name;
    while (next(0ms)) {
    }
  }
}

TEST_F(TcpTransportShortStreamLimits, AStreamTricklingOneMessageIsClosedAtTheFirstLimit) {
  const std::string whole = request("OPTIONS", "trickle", "", std::string(4000, 'b'));
  auto start = std::chrono::steady_clock::now();
  RawSocket stream = test::connectTo(port());
  bool closed = false;
  // A byte now and then keeps the stream active, but the message never ends in time.
  for (std::size_t at = 0; at < whole.size() && !closed; ++at) {
    if (!stream.write(whole.substr(at, 1))) break;
    closed = stream.waitClosed(50ms);
  }
  EXPECT_TRUE(closed || stream.waitClosed());
  EXPECT_GE(std::chrono::steady_clock::now() - start, kUnfinished);
  EXPECT_FALSE(next(0ms));
}

TEST_F(TcpTransportShortStreamLimits, AStreamThatFallsSilentIsClosedAtTheIdleLimit) {
  RawSocket stream = test::connectTo(port());
  auto lastSent = std::chrono::steady_clock::now();
  ASSERT_TRUE(stream.write(request("OPTIONS", "then-silent") + "\r\n\r\n"));
  ASSERT_TRUE(next());
  EXPECT_TRUE(stream.waitClosed());
  EXPECT_GE(std::chrono::steady_clock::now() - lastSent, kIdle);
  EXPECT_TRUE(test::waitFor([&] { return transport_->getStats().connections == 0; }));
}

TEST_F(TcpTransportShortStreamLimits, StreamsThatKeepSendingKeepAlivesOrMessagesStayOpen) {
  RawSocket keepAlive = test::connectTo(port());
  RawSocket messages = test::connectTo(port());
  // Well past both limits, but never a gap as long as either.
  auto until = std::chrono::steady_clock::now() + 2 * kIdle;
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    ASSERT_TRUE(keepAlive.write("\r\n\r\n"));
    ASSERT_TRUE(messages.write(request("OPTIONS", "m" + std::to_string(i))));
    ASSERT_TRUE(next());
    std::this_thread::sleep_for(100ms);  // pacing of the client, not a wait for the transport
  }
  EXPECT_EQ(transport_->getStats().connections, 2u);
  EXPECT_FALSE(keepAlive.waitClosed(0ms));
  EXPECT_FALSE(messages.waitClosed(0ms));
}

// Voluntary context switches of the transport's threads so far.
long transportWakeUps() {
  long total = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  while (dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + task->d_name;
    std::ifstream comm(dir + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.rfind("vx-tcp-", 0) != 0) continue;
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  ::closedir(tasks);
  return total;
}

TEST_F(TcpTransport, AnIdleTransportSleepsUntilItHasWork) {
  RawSocket client = test::connectTo(port());
  ASSERT_TRUE(client.write(request("OPTIONS", "before-idle")));
  SipMsgContainerPtr options = next();
  ASSERT_TRUE(options);
  answer(options, 200);
  std::string got;
  ASSERT_TRUE(client.readUntil(got, [](const std::string& s) { return s.find("SIP/2.0 200") != std::string::npos; }));
  options.reset();
  ASSERT_TRUE(test::waitFor([&] { return transport_->getStats().routes == 0; }));
  // With an open stream and nothing due for minutes, no thread has reason to wake.
  const long before = transportWakeUps();
  std::this_thread::sleep_for(3s);
  const long wakeUps = transportWakeUps() - before;
  EXPECT_LE(wakeUps, 6) << wakeUps << " wake-ups in 3 s";
  // It still serves at once.
  ASSERT_TRUE(client.write(request("OPTIONS", "after-idle")));
  SipMsgContainerPtr after = next();
  ASSERT_TRUE(after);
  EXPECT_EQ(callIdOf(after), "after-idle");
}

TEST_F(TcpTransport, APeerThatStopsReadingHoldsUpNeitherOtherPeersNorShutdown) {
  test::RawServer stuck(true, 4096);
  RawSocket good = test::connectTo(port());
  // Far more than the socket buffers on both sides hold: one write is bound to stall.
  const std::string body(60 * 1024, 'x');
  for (int i = 0; i < 200; ++i) sendTo(request("MESSAGE", "stuck-" + std::to_string(i), "", body), loopback(stuck.port()));
  RawSocket accepted = stuck.accept();
  ASSERT_GE(accepted.fd(), 0);
  SipMsgContainerPtr local = next(tcp::kSendTimeout + 10s);
  ASSERT_TRUE(local);
  EXPECT_EQ(statusOf(local), 503);
  EXPECT_TRUE(accepted.waitReset());
  // Meanwhile another peer is answered as usual.
  ASSERT_TRUE(good.write(request("OPTIONS", "meanwhile")));
  SipMsgContainerPtr options = next();
  while (options && statusOf(options) != 0) options = next();  // skips further local answers
  ASSERT_TRUE(options);
  answer(options, 200);
  std::string got;
  EXPECT_TRUE(good.readUntil(got, [](const std::string& s) { return s.find("Call-ID: meanwhile") != std::string::npos; }));
  // The rest went on a new stream, which stalls the same way: the transport stops regardless.
  auto start = std::chrono::steady_clock::now();
  transport_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// A cipher that passes bytes through as they are, except that each read takes the socket's bytes
// but must write before it can hand them over, as a session does when the server updates its keys.
class KeyUpdatingCipher : public StreamCipher {
 public:
  explicit KeyUpdatingCipher(int socket) : socket_(socket) {}
  Progress handshake() override { return Progress::kDone; }
  std::size_t write(const char* data, std::size_t size, Progress& progress) override {
    ssize_t sent = ::send(socket_, data, size, MSG_NOSIGNAL);
    if (sent > 0) return static_cast<std::size_t>(sent);
    progress = errno == EAGAIN ? Progress::kWantWrite : Progress::kFailed;
    return 0;
  }
  std::size_t read(char* buffer, std::size_t size, Progress& progress) override {
    if (!held_.empty()) {
      std::size_t count = std::min(size, held_.size());
      held_.copy(buffer, count);
      held_.erase(0, count);
      return count;
    }
    char chunk[4096];
    ssize_t count = ::recv(socket_, chunk, sizeof chunk, 0);
    if (count == 0) return 0;
    if (count < 0) {
      progress = errno == EAGAIN ? Progress::kWantRead : Progress::kFailed;
      return 0;
    }
    held_.assign(chunk, static_cast<std::size_t>(count));
    progress = Progress::kWantWrite;
    return 0;
  }
  bool hasBufferedInput() const override { return false; }
  std::string failure() const override { return "stalled"; }

 private:
  int socket_;
  std::string held_;
};

class KeyUpdatingSecurity : public StreamSecurity {
 public:
  std::unique_ptr<StreamCipher> clientSession(int socket, std::string&) const override {
    return std::make_unique<KeyUpdatingCipher>(socket);
  }
};

// A read that must write first is tried again once the socket takes output: the bytes it took are
// not left waiting for more input that may never come.
TEST(SecuredStream, AReadThatMustWriteFirstGoesOnWhenTheSocketTakesOutput) {
  SipTransactionGC::instance();
  SipTcpConnection::ReceivedQueue received;
  auto transport = std::make_unique<SipTcpConnection>(received, anyLoopbackPort(), std::make_shared<KeyUpdatingSecurity>(),
                                                      kQueueMessages, kQueueBytes);
  test::RawServer server;
  auto container = std::make_shared<SipMsgContainer>(SipMsg::decode(Data(request("OPTIONS", "keyupdate"))));
  container->setDestination(loopback(server.port()));
  transport->send(container);
  RawSocket stream = server.accept();
  ASSERT_GE(stream.fd(), 0);
  std::string got;
  ASSERT_TRUE(stream.readUntil(got, [](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; }));
  auto sent = Sptr<SipCommand>::cast(SipMsg::decode(Data(got)));
  ASSERT_TRUE(sent) << got;
  ASSERT_TRUE(stream.write(StatusMsg(*sent, 200).encode().str()));
  std::optional<SipMsgContainerPtr> answer = received.getNext(10s);
  ASSERT_TRUE(answer);
  auto status = Sptr<StatusMsg>::cast((*answer)->getMsg());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->getStatusCode(), 200);
  EXPECT_FALSE(status->isLocallyGenerated());
}

std::size_t entriesIn(const char* directory) {
  std::size_t count = 0;
  DIR* dir = ::opendir(directory);
  while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

TEST(TcpTransportLifecycle, CreateAndDestroyLeavesThreadsAndDescriptorsAsTheyWere) {
  SipTransactionGC::instance();
  SipTcpConnection::ReceivedQueue received;
  const std::size_t threads = entriesIn("/proc/self/task");
  const std::size_t descriptors = entriesIn("/proc/self/fd");
  for (int cycle = 0; cycle < 200; ++cycle) {
    SipTcpConnection transport(received, anyLoopbackPort(), 0, kQueueMessages, kQueueBytes);
    if (cycle % 20 == 0) {
      // Now and then with a client stream still open at the end.
      RawSocket client = test::connectTo(transport.getLocalPort());
      ASSERT_TRUE(client.write(request("OPTIONS", "cycle")));
      ASSERT_TRUE(received.getNext(10s));
    }
  }
  // A joined thread can stay listed for a moment after the join returns.
  EXPECT_TRUE(test::waitFor([&] { return entriesIn("/proc/self/task") == threads; }, 1s))
      << entriesIn("/proc/self/task") << " threads, " << threads << " before";
  EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors);
}

}  // namespace
}  // namespace vx
