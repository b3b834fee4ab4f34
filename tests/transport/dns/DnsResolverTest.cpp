/*
 * Runs DnsResolver against a real dnsmasq that serves only kZone, and checks how a SIP target
 * becomes an address and port. SRV records are read first: the lowest priority target that is not
 * in the shared DownServerList is taken, and within a priority a weight-0 record comes first.
 * Without a usable SRV answer, the host's own A record is used on the scheme's default port. An
 * explicit port or a dotted host skips some or all DNS questions, and the dnsmasq query log shows
 * which ones were skipped. The last test chains DnsMapping and FailoverFilter with the resolver,
 * so that a local time-out moves a request to the next SRV server.
 */
#include "transport/dns/DnsResolver.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "runtime/log/LogConfig.hpp"
#include "sip/header/SipVia.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/transport/dns/DnsTestMessages.hpp"
#include "tests/transport/dns/DnsmasqServer.hpp"
#include "transport/dns/DnsMapping.hpp"
#include "transport/dns/FailoverFilter.hpp"

namespace vx {
namespace {

// Two servers for "example.test" by priority, two of equal priority for "weights.test", hosts
// with two addresses and with one and no SRV records, an SRV target without address, and a
// first server without port for "portless.test".
const std::vector<std::string> kZone = {
    "--srv-host=_sip._udp.example.test,sip1.example.test,5070,10,0",
    "--srv-host=_sip._udp.example.test,sip2.example.test,5080,20,0",
    "--host-record=sip1.example.test,127.0.0.11",
    "--host-record=sip2.example.test,127.0.0.12",
    "--host-record=example.test,127.0.0.10",
    "--srv-host=_sip._udp.weights.test,heavy.example.test,5090,10,100",
    "--srv-host=_sip._udp.weights.test,zero.example.test,5091,10,0",
    "--host-record=heavy.example.test,127.0.0.21",
    "--host-record=zero.example.test,127.0.0.22",
    "--host-record=plain.test,127.0.0.31",
    "--host-record=plain.test,127.0.0.32",
    "--host-record=single.test,127.0.0.41",
    "--srv-host=_sip._udp.orphan.test,gone.example.test,5060,10,0",
    "--srv-host=_sip._udp.portless.test,sip2.example.test,0,10,0",
    "--srv-host=_sip._udp.portless.test,sip1.example.test,5070,20,0",
};

// The outcome of one resolveService call, flattened so tests can compare it; host and port mean
// something only when ok is true.
struct Resolved {
  bool ok;
  std::string host;
  std::uint16_t port;
};

// Each test gets a fresh dnsmasq serving kZone. Members are built in declaration order, so down_
// exists before resolver_ takes it. A markDown on down_ changes what resolver_ picks next.
class DnsResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp stops the test before its body runs, and the dnsmasq log shows why the
    // server did not come up.
    ASSERT_TRUE(dnsmasq_.ready()) << dnsmasq_.log();
    dnsmasq_.pointAtMe(resolver_);
  }
  void TearDown() override {
    // The query log is printed only when a test failed, to keep passing runs quiet.
    if (HasFailure()) std::cerr << "dnsmasq log:\n" << dnsmasq_.log();
  }

  // Adapts the out-parameter call: resultPort starts at 0, so a call that never writes its outputs
  // gives an empty host and port 0.
  Resolved resolve(const char* scheme, const char* transport, const char* host, std::uint16_t port) {
    Data resultHost;
    std::uint16_t resultPort = 0;
    bool ok = resolver_.resolveService(scheme, transport, host, port, resultHost, resultPort);
    return {ok, resultHost.str(), resultPort};
  }

  test::DnsmasqServer dnsmasq_{kZone};
  DownServerList down_;
  DnsResolver resolver_{down_};
};

TEST_F(DnsResolverTest, SrvRecordsAreReadWithTargetPortPriorityAndWeight) {
  // The answer comes in the server's order, which rotates, so it is ordered by priority and weight
  // before it is compared as text.
  std::vector<SrvRecord> records = resolver_.querySrv("_sip._udp.example.test");
  orderSrvRecords(records);
  EXPECT_EQ(describeSrvRecords(records), "sip1.example.test:5070(P=10,W=0),sip2.example.test:5080(P=20,W=0)");
  // A name with no SRV records gives an empty list, not an error.
  EXPECT_TRUE(resolver_.querySrv("_sip._udp.unknown.test").empty());
}

TEST_F(DnsResolverTest, TheLowestPriorityTargetIsUsedUnlessItIsDown) {
  test::LogCapture log(logconfig::kOutputDebugger);
  // Port 0 means no port was given, so SRV is asked; priority 10 (sip1, 5070) wins over priority
  // 20 (sip2, 5080).
  Resolved first = resolve("sip", "udp", "example.test", 0);
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.host, "127.0.0.11");
  EXPECT_EQ(first.port, 5070);
  // The answer is logged in the order the server gave it, which the server rotates.
  EXPECT_NE(log.text().find("SRV Record: "), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("sip1.example.test:5070(P=10,W=0)"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("sip2.example.test:5080(P=20,W=0)"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("Resolve (SRV) sip:<example.test:0;udp> becomes sip1.example.test[127.0.0.11]:5070"),
            std::string::npos)
      << log.text();

  // With sip1's address down, the resolver passes over priority 10 and takes sip2 at priority 20.
  down_.markDown("127.0.0.11");
  Resolved second = resolve("sip", "udp", "example.test", 0);
  EXPECT_EQ(second.host, "127.0.0.12");
  EXPECT_EQ(second.port, 5080);

  // Every target down: the host's own address, on the scheme's port.
  down_.markDown("127.0.0.12");
  Resolved fallback = resolve("sip", "udp", "example.test", 0);
  EXPECT_EQ(fallback.host, "127.0.0.10");
  EXPECT_EQ(fallback.port, 5060);
}

TEST_F(DnsResolverTest, AWeightZeroRecordIsTriedFirstInItsPriority) {
  // heavy (weight 100) and zero (weight 0) share priority 10; twenty rounds that all pick zero
  // show the weight-0 record is placed first every time, not drawn by weight.
  for (int i = 0; i < 20; ++i) {
    Resolved result = resolve("sip", "udp", "weights.test", 0);
    EXPECT_EQ(result.host, "127.0.0.22");
    EXPECT_EQ(result.port, 5091);
  }
}

TEST_F(DnsResolverTest, ALookupsGiveEveryAddressAndTheFirstThatIsUpIsUsed) {
  std::vector<Data> addresses = resolver_.lookupA("plain.test");
  // Both host records of plain.test come back, distinct, in one lookup.
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_NE(addresses[0], addresses[1]);
  // The server rotates the order of its answer; whichever comes first is taken while it is up.
  Data first = resolver_.firstUpAddress("plain.test");
  EXPECT_TRUE(first == "127.0.0.31" || first == "127.0.0.32") << first.str();
  down_.markDown(first);
  Data second = resolver_.firstUpAddress("plain.test");
  EXPECT_TRUE(second == "127.0.0.31" || second == "127.0.0.32") << second.str();
  EXPECT_NE(second, first);
  down_.markDown(second);
  // With every A address down the lookup yields empty, and resolveService fails, since plain.test
  // has no SRV records to fall back on.
  EXPECT_TRUE(resolver_.firstUpAddress("plain.test").empty());
  EXPECT_FALSE(resolve("sip", "udp", "plain.test", 0).ok);
}

TEST_F(DnsResolverTest, AServerRecordWithoutPortIsPassedOver) {
  // The priority 10 record names sip2 with port 0 and is skipped; the priority 20 record, sip1 on
  // 5070, is used.
  Resolved result = resolve("sip", "udp", "portless.test", 0);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.host, "127.0.0.11");
  EXPECT_EQ(result.port, 5070);
}

TEST_F(DnsResolverTest, WithoutSrvRecordsTheHostIsUsedOnTheSchemesPort) {
  struct Case {
    const char* scheme;
    const char* transport;
    const char* host;
    std::uint16_t port;
    Resolved expected;
  } cases[] = {
      {"sip", "udp", "single.test", 0, {true, "127.0.0.41", 5060}},
      {"sips", "tcp", "single.test", 0, {true, "127.0.0.41", 5061}},
      {"SIPS", "tcp", "single.test", 0, {true, "127.0.0.41", 5061}},
      {"sip", "udp", "example.test", 5099, {true, "127.0.0.10", 5099}},
      {"sip", "udp", "orphan.test", 0, {false, "", 0}},
      {"sip", "udp", "unknown.test", 0, {false, "", 0}},
  };
  // The cases cover: the scheme's default port (5060 for sip, 5061 for sips, with the scheme
  // matched without regard to case); a given port used as is; an SRV target with no address; and a
  // name with no records at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + " " + c.host + ":" + std::to_string(c.port));
    Resolved result = resolve(c.scheme, c.transport, c.host, c.port);
    EXPECT_EQ(result.ok, c.expected.ok);
    // A failed case is checked only for ok, since its host and port are not meaningful.
    if (c.expected.ok) {
      EXPECT_EQ(result.host, c.expected.host);
      EXPECT_EQ(result.port, c.expected.port);
    }
  }
  // A port given means no SRV question was asked for that host.
  EXPECT_EQ(dnsmasq_.log().find("query[SRV] _sip._udp.example.test"), std::string::npos);
}

// A host given as an IPv4 address, with or without brackets, is taken as is; port 0 turns into the
// scheme's default.
TEST_F(DnsResolverTest, DottedHostsResolveWithoutAnyQuestion) {
  test::LogCapture log(logconfig::kOutputDebugger);
  struct Case {
    const char* scheme;
    const char* host;
    std::uint16_t port;
    const char* logLine;
    Resolved expected;
  } cases[] = {
      {"sip", "10.0.0.1", 5070, "Resolve (trivial) sip:<10.0.0.1:5070;udp> becomes 10.0.0.1:5070", {true, "10.0.0.1", 5070}},
      {"sip", "10.0.0.1", 0, "Resolve (trivial) sip:<10.0.0.1:0;udp> becomes 10.0.0.1:5060", {true, "10.0.0.1", 5060}},
      {"sips", "10.0.0.1", 0, "Resolve (trivial) sips:<10.0.0.1:0;udp> becomes 10.0.0.1:5061", {true, "10.0.0.1", 5061}},
      {"sip", "[10.0.0.2]", 5062, "becomes 10.0.0.2:5062", {true, "10.0.0.2", 5062}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + " " + c.host);
    Resolved result = resolve(c.scheme, "udp", c.host, c.port);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.host, c.expected.host);
    EXPECT_EQ(result.port, c.expected.port);
    EXPECT_NE(log.text().find(c.logLine), std::string::npos) << log.text();
  }
  // No query in the dnsmasq log mentions these addresses, so none of them reached DNS.
  EXPECT_EQ(dnsmasq_.log().find("10.0.0."), std::string::npos) << "no question about a dotted host";
}

TEST_F(DnsResolverTest, ANameThatResolvesNowhereFails) {
  test::LogCapture log(logconfig::kOutputDebugger);
  EXPECT_FALSE(resolve("sip", "udp", "unknown.test", 0).ok);
  // A failure is logged with the scheme, host, port and transport it was asked for.
  EXPECT_NE(log.text().find("Fail to resolve sip:<unknown.test:0;udp>"), std::string::npos) << log.text();
}

// The whole failover road: the INVITE goes to the first SRV server; when the transaction
// layer gives up on it, the filter sends it again and the mapping now picks the second server.
TEST_F(DnsResolverTest, AnUnansweredRequestMovesToTheNextServer) {
  DnsMapping mapping;
  FailoverFilter filter(mapping, down_);
  Sptr<SipMsg> invite = test::dnsTestRequest("INVITE", 1, "z9hG4bKfirst");
  Data host = "example.test";
  std::uint16_t port = 0;
  // The first route resolves through SRV and records the chosen server for this request in the
  // mapping.
  mapping.route(*invite, host, port, resolver_);
  EXPECT_EQ(host, "127.0.0.11");
  EXPECT_EQ(port, 5070);

  std::vector<std::string> sent;
  FailoverActions actions;
  // The callbacks record each action in order; resend routes the new request again, as a transport
  // would.
  actions.dropTransaction = [&](const SipMsg& failed) {
    sent.push_back("drop " + failed.find<SipVia>()->getBranch().str());
  };
  actions.resend = [&](const Sptr<SipMsg>& request) {
    Data again = "example.test";
    std::uint16_t againPort = 0;
    mapping.route(*request, again, againPort, resolver_);
    sent.push_back(request->get<SipVia>(0)->getBranch().str() + " to " + again.str() + ":" +
                   std::to_string(againPort));
  };
  EXPECT_FALSE(filter.pass(*test::dnsTestResponse(408, "INVITE", 1, "z9hG4bKfirst", true), actions));
  EXPECT_EQ(sent, (std::vector<std::string>{"drop z9hG4bKfirst", "z9hG4bKfirst0 to 127.0.0.12:5080"}));

  // The ACK of the second server's answer goes where the INVITE went.
  Data ackHost = "example.test";
  std::uint16_t ackPort = 0;
  // The ACK carries the resent INVITE's CSeq and its branch, z9hG4bKfirst0.
  mapping.route(*test::dnsTestRequest("ACK", 1, "z9hG4bKfirst0"), ackHost, ackPort, resolver_);
  EXPECT_EQ(ackHost, "127.0.0.12");
  EXPECT_EQ(ackPort, 5080);
}

}  // namespace
}  // namespace vx
