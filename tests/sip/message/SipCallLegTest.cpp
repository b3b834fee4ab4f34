// SipCallLeg: the identity of a call, as written, compared and taken from a message.
#include "sip/message/SipCallLeg.hpp"

#include <gtest/gtest.h>

#include <string>

#include "runtime/log/LogConfig.hpp"
#include "sip/message/SipCommand.hpp"
#include "tests/runtime/log/LogCapture.hpp"
#include "tests/sip/SipTestSupport.hpp"
#include "tests/sip/message/MessageFixtures.hpp"

namespace vx {
namespace {

// Builds a call leg from the four header values given as text, so each case can change exactly one
// of them.
SipCallLeg leg(const char* from, const char* to, const char* callId, const char* cseq) {
  return SipCallLeg(SipFrom(Data(from)), SipTo(Data(to)), SipCallId(Data(callId)), SipCSeq(Data(cseq)));
}

TEST(SipCallLegTest, IsWrittenAsItsFromToAndCallIdLines) {
  SipCallLeg call = leg("<sip:a@h>;tag=1", "<sip:b@h>;tag=2", "x@h", "5 INVITE");
  // The From, To and Call-ID lines are written in that order without the CSeq, and an empty leg
  // writes nothing.
  EXPECT_EQ(call.encode(), "From: <sip:a@h>;tag=1\r\nTo: <sip:b@h>;tag=2\r\nCall-ID: x@h\r\n");
  EXPECT_EQ(SipCallLeg().encode(), "");
}

TEST(SipCallLegTest, EqualWhenEveryPartIsAndEachComparisonIsTraced) {
  SipCallLeg call = leg("<sip:a@h>;tag=1", "<sip:b@h>;tag=2", "x@h", "5 INVITE");
  struct Case {
    const char* name;
    SipCallLeg other;
    bool equal;
  };
  const Case cases[] = {
      {"same", leg("<sip:a@h>;tag=1", "<sip:b@h>;tag=2", "x@h", "5 INVITE"), true},
      {"other from tag", leg("<sip:a@h>;tag=9", "<sip:b@h>;tag=2", "x@h", "5 INVITE"), false},
      {"other to tag", leg("<sip:a@h>;tag=1", "<sip:b@h>", "x@h", "5 INVITE"), false},
      {"other call", leg("<sip:a@h>;tag=1", "<sip:b@h>;tag=2", "y@h", "5 INVITE"), false},
      // The CSeq is not written but is compared.
      {"other cseq", leg("<sip:a@h>;tag=1", "<sip:b@h>;tag=2", "x@h", "6 INVITE"), false},
  };
  // The capture collects what is logged to the debugger output; the comparisons below log lines
  // naming their operator, which are checked after the loop.
  test::LogCapture log(logconfig::kOutputDebugger);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call == c.other, c.equal);
    EXPECT_EQ(call != c.other, !c.equal);
    EXPECT_EQ(call.areEqual(c.other), c.equal);
    // Encoded texts match exactly when the legs are equal, or when they differ only in the CSeq,
    // because encode leaves the CSeq out.
    EXPECT_EQ(call.encode() == c.other.encode(), c.equal || std::string(c.name) == "other cseq");
  }
  std::string text = log.text();
  EXPECT_NE(text.find("in SipCallLeg::operator == "), std::string::npos) << text;
  EXPECT_NE(text.find("in SipCallLeg::operator != "), std::string::npos) << text;
}

TEST(SipCallLegTest, TakesTheCallOfAMessageAndCopiesDeeply) {
  Sptr<SipCommand> invite = test::fixtureAs<SipCommand>("dialog_invite.sip");
  ASSERT_TRUE(invite);
  // The leg reads its parts from the decoded fixture. Setting the message's To tag afterwards does
  // not reach the copy made before, whose To tag stays empty.
  SipCallLeg call(*invite);
  EXPECT_EQ(call.getCallId().getCallIdData(), "3848276298220188511@atlanta.example.com");
  EXPECT_EQ(call.getCSeq().getCSeq(), "31862");
  EXPECT_EQ(call.getFrom().getTag(), "9fxced76sl");
  SipCallLeg copy = call;
  invite->get<SipTo>()->setTag(Data("t"));
  EXPECT_EQ(copy.getTo().getTag(), "");
  SipCallLeg later(*invite);
  // later reads the To with tag "t", so it differs from copy only in the To; setTo then makes them
  // equal.
  EXPECT_TRUE(copy != later);
  copy.setTo(later.getTo());
  EXPECT_TRUE(copy == later);
  Sptr<SipHeader> duplicate = later.duplicate();
  EXPECT_TRUE(duplicate->areEqual(later));

  // Headers a message lacks are empty in its call leg and are not added to it.
  Sptr<SipCommand> bare = test::decodeAs<SipCommand>("OPTIONS sip:h SIP/2.0\r\n\r\n");
  ASSERT_TRUE(bare);
  // A message with only a start line gives an empty leg, and the count shows that building the leg
  // added no Call-ID to the message.
  EXPECT_EQ(SipCallLeg(*bare).encode(), "");
  EXPECT_EQ(bare->count<SipCallId>(), 0);
}

TEST(SipCallLegTest, HasNoTextForm) {
  test::AssertWatch watch;
  // Building a leg from text raises exactly one assertion and leaves the leg empty.
  SipCallLeg call{Data("From: <sip:a@h>")};
  EXPECT_EQ(watch.raised(), 1);
  EXPECT_EQ(call.encode(), "");
}

}  // namespace
}  // namespace vx
