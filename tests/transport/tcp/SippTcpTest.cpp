// The transceiver over TCP against sipp (-t t1) as client and as server, and a sipp client that
// stays served while hostile streams of the test's own come and go.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipVia.hpp"
#include "sip/message/StatusMsg.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/transport/support/Responder.hpp"
#include "tests/transport/support/Sipp.hpp"
#include "tests/transport/tcp/RawTcp.hpp"
#include "transport/tcp/TcpLimits.hpp"
#include "transport/transceiver/SipTransceiver.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::RawSocket;

std::string loopback(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

const std::vector<std::string> kSippTcp = {"-t", "t1"};

bool listensOnOnePort(test::Responder& responder) {
  const SipTcpConnection* tcp = responder.transceiver().getTcp();
  return tcp && tcp->getLocalPort() == responder.port();
}

// A random port that is free for datagrams may be held over TCP by a stream of another test on
// the machine; the listener then takes a port of its own, as it should. The client is pointed at
// the one port, so the test takes a responder whose transports share it.
std::unique_ptr<test::Responder> responderOnOnePort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto responder = std::make_unique<test::Responder>("127.0.0.1");
    if (listensOnOnePort(*responder)) return responder;
  }
  return nullptr;
}

TEST(SippTcp, OptionsAndCallsOfASippClientComplete) {
  std::unique_ptr<test::Responder> responder = responderOnOnePort();
  ASSERT_TRUE(responder) << "no port was free for both datagrams and streams";
  test::SippRun options = test::runSipp({"uac_options.xml", loopback(responder->port()), 100, 100, kSippTcp});
  EXPECT_EQ(options.exitCode, 0) << options.output;
  test::SippRun calls = test::runSipp({"uac_invite.xml", loopback(responder->port()), 5, 10, kSippTcp});
  EXPECT_EQ(calls.exitCode, 0) << calls.output;
  // Each OPTIONS, INVITE, ACK and BYE reached the user agent once.
  EXPECT_EQ(responder->requestsSeen(), 100 + 5 * 3);
}

// A user agent of a few lines: sends requests over TCP and keeps every response it is given.
class TcpClient {
 public:
  TcpClient() : transceiver_("test", local(), false, true, 0) {
    transceiver_.startDispatch([this](SipMsgList& list) {
      std::lock_guard guard(lock_);
      for (auto& msg : list)
        if (auto response = Sptr<StatusMsg>::cast(msg)) responses_.push_back(response);
    });
  }

  void send(const std::string& method, int cseq, std::uint16_t peerPort, const std::string& toTag = "") {
    const std::string ours = loopback(transceiver_.getLocalPort());
    const std::string uri = "sip:service@" + loopback(peerPort) + ";transport=tcp";
    std::string text = method + " " + uri + " SIP/2.0\r\nVia: SIP/2.0/TCP " + ours + ";branch=" +
                       SipVia::makeBranch().str() + "\r\nFrom: <sip:ua@" + ours + ">;tag=ua" + callId_ +
                       "\r\nTo: <" + uri + ">" + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\nCall-ID: " + callId_ +
                       "\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\nContact: <sip:ua@" + ours +
                       ";transport=tcp>\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    Sptr<SipMsg> request = SipMsg::decode(Data(text));
    transceiver_.sendRequest(request, HostAddress(Data("127.0.0.1"), peerPort));
  }

  void newCall(const std::string& id) { callId_ = id; }

  // The response of a code to a method, once it has come.
  Sptr<StatusMsg> waitFor(int code, const std::string& method, int count = 1) {
    Sptr<StatusMsg> found;
    test::waitFor([&] {
      std::lock_guard guard(lock_);
      int seen = 0;
      for (auto& response : responses_) {
        if (response->getStatusCode() == code && response->get<SipCSeq>(0)->getMethod() == method.c_str() &&
            ++seen == count) {
          found = response;
        }
      }
      return static_cast<bool>(found);
    }, 20s);
    return found;
  }

  std::size_t total() {
    std::lock_guard guard(lock_);
    return responses_.size();
  }

  const SipTcpConnection& tcp() const { return *transceiver_.getTcp(); }

 private:
  static HostAddress local() {
    HostAddress address(Data("127.0.0.1"), 0);
    address.setRandomOrder(true);
    return address;
  }

  std::string callId_ = "tcp-client";
  std::mutex lock_;
  std::vector<Sptr<StatusMsg>> responses_;  // guarded by lock_
  SipTransceiver transceiver_;
};

// A port of 127.0.0.1 that no stream holds at the time of the call: one the kernel picks for a
// listener (a port picked as free for datagrams may be held by a stream of another test).
std::uint16_t freeStreamPort() {
  test::PortHolder probe("127.0.0.1", 0, SOCK_STREAM);
  return probe.port();
}

// Starts sipp as a server over TCP and waits until it takes connections. Between the pick and
// sipp's bind another test may take the port: sipp then cannot listen and ends, and another port
// is tried.
std::unique_ptr<test::ChildProcess> startSippServer(const char* scenario, int calls, std::uint16_t& port) {
  std::unique_ptr<test::ChildProcess> sipp;
  for (int attempt = 0; attempt < 10; ++attempt) {
    test::SippOptions options{scenario, "", calls, 10, kSippTcp};
    options.port = freeStreamPort();
    sipp = test::startSipp(options, port);
    test::waitFor([&] { return test::connectTo(port).fd() >= 0 || !sipp->running(); }, 10s);
    if (sipp->running()) break;
  }
  return sipp;
}

TEST(SippTcp, OptionsAndACallToASippServerComplete) {
  TcpClient client;
  std::uint16_t optionsPort = 0;
  auto optionsServer = startSippServer("uas_options.xml", 5, optionsPort);
  for (int i = 0; i < 5; ++i) {
    client.newCall("options-" + std::to_string(i));
    client.send("OPTIONS", 1, optionsPort);
  }
  EXPECT_TRUE(client.waitFor(200, "OPTIONS", 5)) << optionsServer->output();

  std::uint16_t callPort = 0;
  auto callServer = startSippServer("uas_invite.xml", 1, callPort);
  client.newCall("call-1");
  client.send("INVITE", 1, callPort);
  EXPECT_TRUE(client.waitFor(180, "INVITE"));
  Sptr<StatusMsg> ok = client.waitFor(200, "INVITE");
  ASSERT_TRUE(ok) << callServer->output();
  const std::string tag = ok->get<SipTo>(0)->getTag().str();
  client.send("ACK", 1, callPort, tag);
  client.send("BYE", 2, callPort, tag);
  EXPECT_TRUE(client.waitFor(200, "BYE"));
  test::SippRun run = test::waitSipp(*callServer, 20s);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Nothing was answered locally, and nothing twice.
  EXPECT_EQ(client.total(), 5u + 3u);
}

TEST(SippTcp, IdleStreamsFromOneAddressLeaveRequestsToTheProxyGoingOut) {
  TcpClient client;
  std::vector<RawSocket> idle;
  for (int i = 0; i < 300; ++i) idle.push_back(test::connectTo(client.tcp().getLocalPort()));
  ASSERT_TRUE(test::waitFor([&] { return client.tcp().getStats().connections == tcp::kMaxConnectionsPerAddress; }));

  std::uint16_t proxyPort = 0;
  auto proxy = startSippServer("uas_options.xml", 1, proxyPort);
  client.newCall("through-idle-streams");
  client.send("OPTIONS", 1, proxyPort);
  EXPECT_TRUE(client.waitFor(200, "OPTIONS")) << proxy->output();
  test::SippRun run = test::waitSipp(*proxy, 20s);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(client.total(), 1u);  // the proxy's answer, no local one
}

std::string options(const std::string& callId, const std::string& extra = "") {
  return "OPTIONS sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bK" + callId +
         "\r\nFrom: <sip:h@127.0.0.1>;tag=h\r\nTo: <sip:x@127.0.0.1>\r\nCall-ID: " + callId +
         "\r\nCSeq: 1 OPTIONS\r\n" + extra;
}

TEST(SippTcp, ASippClientIsServedThroughoutWhileHostileStreamsComeAndGo) {
  std::unique_ptr<test::Responder> responder = responderOnOnePort();
  ASSERT_TRUE(responder) << "no port was free for both datagrams and streams";
  const SipTcpConnection& tcp = *responder->transceiver().getTcp();
  std::uint16_t sippPort = 0;
  auto sipp = test::startSipp({"uac_options.xml", loopback(responder->port()), 300, 50, kSippTcp}, sippPort);
  // sipp holds its stream before the table fills up.
  ASSERT_TRUE(test::waitFor([&] { return responder->requestsSeen() > 0; }, 20s));

  std::string endless = options("endless");
  while (endless.size() <= tcp::kMaxMessageBytes) endless += "X-Pad: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  const std::string hostile[] = {
      options("no-blank", "Content-Length:200\r\n") + std::string(tcp::kMaxMessageBytes, 'p'),
      options("huge", "Content-Length: 1000000000000\r\n\r\n"),
      endless,
  };
  for (const std::string& text : hostile) {
    RawSocket bad = test::connectTo(responder->port());
    bad.write(text);
    EXPECT_TRUE(bad.waitClosed());
  }

  // A client that sends requests and never reads their answers: more answers than the buffers
  // on both sides and the connection's output hold together.
  RawSocket deaf = test::connectTo(responder->port(), 4096);
  for (int i = 0; i < 5000 && deaf.write(options("deaf-" + std::to_string(i), "Content-Length: 0\r\n\r\n")); ++i) {
  }
  EXPECT_TRUE(deaf.waitReset(30s));

  std::vector<RawSocket> idle;
  for (int i = 0; i < 1000; ++i) idle.push_back(test::connectTo(responder->port()));
  EXPECT_LE(tcp.getStats().connections, tcp::kMaxAcceptedConnections);
  EXPECT_LE(tcp.getStats().bufferedBytes,
            tcp::kMaxAcceptedConnections * (tcp::kMaxMessageBytes + tcp::kReadChunkBytes));

  test::SippRun run = test::waitSipp(*sipp, 60s);
  EXPECT_EQ(run.exitCode, 0) << run.output;

  auto start = std::chrono::steady_clock::now();
  responder.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace vx
