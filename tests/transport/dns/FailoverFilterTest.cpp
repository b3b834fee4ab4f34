#include "transport/dns/FailoverFilter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/log/LogConfig.hpp"
#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipVia.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/transport/dns/DnsTestMessages.hpp"

namespace vx {
namespace {

using test::dnsTestRequest;
using test::dnsTestResponse;

// Records what the filter asked its caller to do, in order.
class FailoverFilterTest : public ::testing::Test {
 protected:
  FailoverFilterTest() {
    actions_.dropTransaction = [this](const SipMsg& failed) {
      steps_.push_back("drop " + failed.find<SipVia>()->getBranch().str());
    };
    actions_.resend = [this](const Sptr<SipMsg>& request) {
      steps_.push_back("resend " + request->get<SipVia>(0)->getBranch().str());
      resent_.push_back(request);
    };
  }

  std::int64_t now_ = 0;
  DnsMapping mapping_{[this] { return now_; }};
  DownServerList down_{[this] { return now_; }};
  FailoverFilter filter_{mapping_, down_};
  FailoverActions actions_;
  std::vector<std::string> steps_;
  std::vector<Sptr<SipMsg>> resent_;
};

TEST_F(FailoverFilterTest, RequestsAndResponsesWithoutMappingPass) {
  mapping_.store(*dnsTestRequest("INVITE", 1, "z9hG4bKa"), "10.0.0.1", 5060);
  EXPECT_TRUE(filter_.pass(*dnsTestRequest("BYE", 1, "z9hG4bKa"), actions_));
  EXPECT_TRUE(filter_.pass(*dnsTestResponse(408, "INVITE", 2, "z9hG4bKa", true), actions_));
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(down_.size(), 0u);
}

TEST_F(FailoverFilterTest, ALocal408MarksTheServerDownAndSendsTheRequestAgainWithANewBranch) {
  test::LogCapture log(logconfig::kOutputDebugger);
  mapping_.store(*dnsTestRequest("INVITE", 9, "z9hG4bKabc"), "10.0.0.1", 5070);

  EXPECT_FALSE(filter_.pass(*dnsTestResponse(408, "INVITE", 9, "z9hG4bKabc", true), actions_));
  EXPECT_TRUE(down_.isDown("10.0.0.1"));
  // The old transaction goes before the new request can meet it.
  EXPECT_EQ(steps_, (std::vector<std::string>{"drop z9hG4bKabc", "resend z9hG4bKabc0"}));
  ASSERT_EQ(resent_.size(), 1u);
  EXPECT_EQ(resent_[0]->getType(), SIP_INVITE);
  EXPECT_EQ(resent_[0]->get<SipCSeq>()->getCSeq(), "9");
  EXPECT_EQ(resent_[0]->count<SipVia>(), 2);
  EXPECT_EQ(resent_[0]->get<SipVia>(1)->getBranch(), "z9hG4bKsecond");
  EXPECT_EQ(mapping_.size(), 0u);
  EXPECT_NE(log.text().find("Resending request, the server 10.0.0.1:5070 is probably down."), std::string::npos);

  // The request sent again fails too: its branch grows once more and the next server is down.
  mapping_.store(*resent_[0], "10.0.0.2", 5070);
  EXPECT_FALSE(filter_.pass(*dnsTestResponse(408, "INVITE", 9, "z9hG4bKabc0", true), actions_));
  EXPECT_TRUE(down_.isDown("10.0.0.2"));
  EXPECT_EQ(steps_.back(), "resend z9hG4bKabc00");
}

// A proxy that answers 408 is alive: its answer goes to the user agent, the server stays up
// and nothing is sent again.
TEST_F(FailoverFilterTest, A408FromAServerIsAnAnswerAndPasses) {
  mapping_.store(*dnsTestRequest("REGISTER", 1, "z9hG4bKreg"), "10.0.0.1", 5060);
  mapping_.store(*dnsTestRequest("INVITE", 2, "z9hG4bKinv"), "10.0.0.1", 5060);
  EXPECT_TRUE(filter_.pass(*dnsTestResponse(408, "REGISTER", 1, "z9hG4bKreg"), actions_));
  EXPECT_TRUE(filter_.pass(*dnsTestResponse(408, "INVITE", 2, "z9hG4bKinv"), actions_));
  EXPECT_TRUE(steps_.empty());
  EXPECT_FALSE(down_.isDown("10.0.0.1"));
  EXPECT_EQ(mapping_.size(), 1u) << "the INVITE's entry stays for its ACK";
}

TEST_F(FailoverFilterTest, AnInviteKeepsItsEntryUntilASuccessOtherRequestsUntilAnyAnswer) {
  struct Case {
    const char* method;
    int status;
    bool kept;
  } cases[] = {
      {"INVITE", 100, true},   {"INVITE", 180, true}, {"INVITE", 486, true}, {"INVITE", 200, false},
      {"REGISTER", 401, false}, {"BYE", 200, false},  {"OPTIONS", 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status));
    DnsMapping mapping([this] { return now_; });
    FailoverFilter filter(mapping, down_);
    mapping.store(*dnsTestRequest(c.method, 1, "z9hG4bKx"), "10.0.0.1", 5060);
    EXPECT_TRUE(filter.pass(*dnsTestResponse(c.status, c.method, 1, "z9hG4bKx"), actions_));
    EXPECT_EQ(mapping.size(), c.kept ? 1u : 0u);
  }
}

// A request sent to a dotted address would go to the same server again, for ever.
TEST_F(FailoverFilterTest, ALocal408ForAServerGivenAsAnAddressPasses) {
  mapping_.store(*dnsTestRequest("INVITE", 1, "z9hG4bKi"), "192.0.2.1", 5060, false);
  EXPECT_TRUE(filter_.pass(*dnsTestResponse(408, "INVITE", 1, "z9hG4bKi", true), actions_));
  EXPECT_TRUE(steps_.empty());
  EXPECT_FALSE(down_.isDown("192.0.2.1"));
}

// A CANCEL has its INVITE's CSeq number and branch, so its answers find the INVITE's entry.
TEST_F(FailoverFilterTest, AnswersToACancelLeaveTheInviteAlone) {
  mapping_.store(*dnsTestRequest("INVITE", 4, "z9hG4bKc"), "10.0.0.1", 5060);
  EXPECT_TRUE(filter_.pass(*dnsTestResponse(200, "CANCEL", 4, "z9hG4bKc"), actions_));
  EXPECT_TRUE(filter_.pass(*dnsTestResponse(408, "CANCEL", 4, "z9hG4bKc", true), actions_));
  EXPECT_TRUE(steps_.empty()) << "only the INVITE's own time-out fails over";
  EXPECT_FALSE(down_.isDown("10.0.0.1"));
  ASSERT_EQ(mapping_.size(), 1u);

  // The INVITE's 487 keeps the entry for its ACK, which follows the INVITE's server.
  EXPECT_TRUE(filter_.pass(*dnsTestResponse(487, "INVITE", 4, "z9hG4bKc"), actions_));
  EXPECT_EQ(mapping_.size(), 1u);
}

// A server that cannot be marked down would be chosen again for ever.
TEST_F(FailoverFilterTest, ALocal408ForAServerByNamePasses) {
  mapping_.store(*dnsTestRequest("OPTIONS", 1, "z9hG4bKo"), "sip.example.test", 5060);
  EXPECT_TRUE(filter_.pass(*dnsTestResponse(408, "OPTIONS", 1, "z9hG4bKo", true), actions_));
  EXPECT_TRUE(steps_.empty());
}

}  // namespace
}  // namespace vx
