// Server failover on the wire: dnsmasq names two SIP servers by SRV, the first never answers,
// and the INVITE moves to the second through the transceiver, the mapping and the filter.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "sip/header/SipVia.hpp"
#include "sip/message/AckMsg.hpp"
#include "sip/message/StatusMsg.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/transport/LoopbackPorts.hpp"
#include "tests/transport/dns/DnsmasqServer.hpp"
#include "tests/transport/support/Responder.hpp"
#include "transport/dns/DnsMapping.hpp"
#include "transport/dns/DnsResolver.hpp"
#include "transport/dns/FailoverFilter.hpp"
#include "transport/transceiver/SipTransceiver.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;

// Builds the INVITE from the transceiver's own bound port, so that responses addressed by its top
// Via come back to this transceiver. Its branch ends in "failover"; the test later expects the
// answer to carry "z9hG4bKfailover0", the branch of the copy that reached the second server.
Sptr<SipMsg> inviteFrom(std::uint16_t localPort) {
  return SipMsg::decode(Data("INVITE sip:service@example.test SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(localPort) + ";branch=z9hG4bKfailover\r\n"
                             "From: <sip:ua@127.0.0.1>;tag=f1\r\nTo: <sip:service@example.test>\r\n"
                             "Call-ID: failover-1@127.0.0.1\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\n"
                             "Content-Length: 0\r\n\r\n"));
}

TEST(FailoverPeer, AnUnansweredInviteMovesToTheNextSrvServerAndCompletes) {
  test::PortHolder silent("127.0.0.11", 0);
  test::Responder second("127.0.0.12");
  test::DnsmasqServer dnsmasq({
      "--srv-host=_sip._udp.example.test,sip1.example.test," + std::to_string(silent.port()) + ",10,0",
      "--srv-host=_sip._udp.example.test,sip2.example.test," + std::to_string(second.port()) + ",20,0",
      "--host-record=sip1.example.test,127.0.0.11",
      "--host-record=sip2.example.test,127.0.0.12",
  });
  ASSERT_TRUE(dnsmasq.ready()) << dnsmasq.log();
  DownServerList down;
  DnsResolver resolver(down);
  dnsmasq.pointAtMe(resolver);
  DnsMapping mapping;
  FailoverFilter filter(mapping, down);

  // Short timers: the first server is given up on within a second rather than twenty.
  SipTransceiver transceiver("test", HostAddress("127.0.0.1", 0), false, true, 0,
                             transaction::RetransmitTimers{20ms, 160ms});
  // Every send, first or resent, goes through the mapping. The mapping swaps the name example.test
  // and port 0 for an SRV target from the resolver, and the transceiver then sends to that
  // address.
  auto send = [&](const Sptr<SipMsg>& request) {
    Data host = "example.test";
    std::uint16_t port = 0;
    mapping.route(*request, host, port, resolver);
    transceiver.sendRequest(request, HostAddress(host, port));
  };
  FailoverActions actions;
  // The filter calls these two actions when a request gets no answer: it drops the failed
  // transaction from the transceiver and sends the request again through the same route as above.
  actions.dropTransaction = [&](const SipMsg& failed) { transceiver.forgetRequest(failed); };
  actions.resend = send;

  std::mutex lock;
  std::vector<Sptr<SipMsg>> delivered;
  // The dispatch callback runs off the test thread, so `delivered` is guarded by `lock`, which the
  // waiting loop below also takes.
  transceiver.startDispatch([&](SipMsgList& list) {
    for (auto& msg : list)
      if (filter.pass(*msg, actions)) {
        std::lock_guard guard(lock);
        delivered.push_back(msg);
      }
  });

  Sptr<SipMsg> invite = inviteFrom(transceiver.getLocalPort());
  send(invite);
  Sptr<StatusMsg> answer;
  // Takes the last status message delivered so far. The 30 s bound leaves room for the short
  // retransmit timers to give up on the silent server first.
  ASSERT_TRUE(test::waitFor([&] {
    std::lock_guard guard(lock);
    for (auto& msg : delivered)
      if (auto response = Sptr<StatusMsg>::cast(msg)) answer = response;
    return answer != nullptr;
  }, 30s));

  EXPECT_EQ(answer->getStatusCode(), 200);
  // The 200 came off the wire from the second server and was not made by the stack itself.
  EXPECT_FALSE(answer->isLocallyGenerated());
  EXPECT_EQ(answer->get<SipVia>(0)->getBranch(), "z9hG4bKfailover0");
  EXPECT_TRUE(down.isDown("127.0.0.11"));

  // The ACK goes where the INVITE finally went.
  auto resent = Sptr<SipCommand>::cast(invite->duplicate());
  // The ACK is built from a copy of the INVITE carrying the resent branch, so that it matches the
  // transaction the second server answered.
  resent->get<SipVia>(0)->setBranch("z9hG4bKfailover0");
  auto ack = makeSptr<AckMsg>(*resent, *answer);
  send(ack);
  // Two requests seen means both the INVITE and this ACK reached the second server.
  EXPECT_TRUE(test::waitFor([&] { return second.requestsSeen() == 2; }, 10s)) << second.requestsSeen();
}

}  // namespace
}  // namespace vx
