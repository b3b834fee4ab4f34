// Responses built from a request: what they copy, the To tag they share, and what each method
// and code adds.
#include "sip/message/StatusMsg.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "sip/header/SipHeaderCatalogue.hpp"
#include "sip/message/SipCommand.hpp"
#include "tests/sip/SipTestSupport.hpp"
#include "tests/sip/message/MessageFixtures.hpp"

namespace vx {
namespace {

using test::chainText;
using test::decodeAs;
using test::fixtureAs;

std::string toTag(SipMsg& msg) { return msg.get<SipTo>()->getTag().str(); }

// A request's Via, From, Call-ID and CSeq chains must come back unchanged in a response built from
// it. None of its routing, contact or credential headers may be copied. The account index set on
// the request is expected on the response too.
TEST(StatusMsgTest, CopiesTheTransactionAndDialogHeadersOfItsRequest) {
  Sptr<SipCommand> invite = fixtureAs<SipCommand>("dialog_invite.sip");
  ASSERT_TRUE(invite);
  // Set before the response is built, so the response can only report 1 if its constructor copied
  // the index from the request.
  invite->setAccountIndex(1);
  // Only a code is given; the reason phrase checked below is the one the response picks for 180 by
  // itself.
  StatusMsg ringing(*invite, 180);

  EXPECT_EQ(ringing.getStatusCode(), 180);
  EXPECT_EQ(ringing.getReasonPhrase(), "Ringing");
  EXPECT_EQ(ringing.getAccountIndex(), 1);
  std::string text = ringing.encode().str();
  EXPECT_TRUE(text.starts_with("SIP/2.0 180 Ringing\r\n")) << text;
  // The Via the request arrived with is returned as it was received, not as it would be written.
  EXPECT_NE(text.find("Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK74bf9;rport\r\n"), std::string::npos) << text;
  // To is left out of this comparison because a response other than 100 may add a tag to it. The
  // other four chains must match entry for entry.
  for (SipHeaderType type : {SIP_VIA_HDR, SIP_FROM_HDR, SIP_CALL_ID_HDR, SIP_CSEQ_HDR}) {
    EXPECT_EQ(chainText(ringing, type), chainText(*invite, type)) << type;
  }
  // A response without a body still writes a zero Content-Length line.
  EXPECT_NE(text.find("Content-Length: 0\r\n"), std::string::npos);
  // Nothing of the request's own routing, contact or credentials goes back.
  for (const char* absent : {"Route:", "Contact:", "Max-Forwards:", "Proxy-Authorization:"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
  }
}

// Headers copied from the request and never read since still point at the request's received
// text; the response keeps that text when the request and its text are gone.
TEST(StatusMsgTest, AResponseOutlivesItsRequestAndTheRequestText) {
  // The text sits on the heap behind a unique_ptr, so the test can overwrite it and free it while
  // the response is still alive.
  auto request = std::make_unique<std::string>(
      "OPTIONS sip:bob@h SIP/2.0\r\nVia: SIP/2.0/UDP uac.example.com:5060;branch=z9hG4bK-outlives\r\n"
      "From: \"Alice\" <sip:alice@example.com>;tag=from-tag-1\r\nTo: <sip:bob@example.com>\r\n"
      "Call-ID: call-id-that-is-longer-than-fifteen@uac.example.com\r\nCSeq: 7 OPTIONS\r\n\r\n");
  Sptr<SipCommand> options = decodeAs<SipCommand>(*request);
  ASSERT_TRUE(options);
  auto ok = std::make_unique<StatusMsg>(*options, 200);
  // This drops the test's own reference to the decoded request, leaving the response as the only
  // holder of anything decoded from it.
  options = nullptr;
  // Every byte is overwritten before release. A response still reading from this buffer would then
  // encode runs of 'x' rather than the lines checked below.
  request->assign(request->size(), 'x');
  request.reset();

  // Encoding happens only after both the request object and its text are gone.
  std::string text = ok->encode().str();
  for (const char* line : {"Via: SIP/2.0/UDP uac.example.com:5060;branch=z9hG4bK-outlives\r\n",
                           "From: \"Alice\" <sip:alice@example.com>;tag=from-tag-1\r\n",
                           "Call-ID: call-id-that-is-longer-than-fifteen@uac.example.com\r\n", "CSeq: 7 OPTIONS\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // A copy of the response keeps the text too.
  StatusMsg copy(*ok);
  // After this reset the copy is the only remaining holder of the copied headers.
  ok.reset();
  EXPECT_EQ(copy.get<SipCallId>()->getLocalId(), "call-id-that-is-longer-than-fifteen");
  EXPECT_EQ(copy.get<SipVia>()->getBranch(), "z9hG4bK-outlives");
}

TEST(StatusMsgTest, AllViasAreReturnedInOrder) {
  Sptr<SipCommand> options = decodeAs<SipCommand>(
      "OPTIONS sip:bob@h SIP/2.0\r\nVia: SIP/2.0/UDP p1;branch=z9hG4bK1, SIP/2.0/TCP p2;branch=z9hG4bK2\r\n"
      "Via: SIP/2.0/UDP uac;branch=z9hG4bK3\r\nTo: <sip:bob@h>\r\nCSeq: 1 OPTIONS\r\n\r\n");
  ASSERT_TRUE(options);
  StatusMsg ok(*options, 200);
  // One Via line holding two comma-separated values, plus a second Via line, gives three entries.
  // They are indexed in the order they appear in the text.
  ASSERT_EQ(ok.count<SipVia>(), 3);
  EXPECT_EQ(ok.get<SipVia>(0)->getHost(), "p1");
  EXPECT_EQ(ok.get<SipVia>(1)->getTransport(), "TCP");
  EXPECT_EQ(ok.get<SipVia>(2)->getBranch(), "z9hG4bK3");
}

TEST(StatusMsgTest, ResponsesToOneRequestShareOneNewToTagAndATryingHasNone) {
  Sptr<SipCommand> invite = fixtureAs<SipCommand>("dialog_invite.sip");
  ASSERT_TRUE(invite);
  StatusMsg trying(*invite, 100);
  // A 100 gets no To tag, and the request's To is left without one as well.
  EXPECT_EQ(toTag(trying), "");
  EXPECT_EQ(toTag(*invite), "");

  StatusMsg first(*invite, 180);
  StatusMsg second(*invite, 180);
  StatusMsg ok(*invite, 200);
  // The first tagging response gives the request's To a tag of exactly eight lowercase hex digits.
  EXPECT_TRUE(std::regex_match(toTag(first), std::regex("[0-9a-f]{8}"))) << toTag(first);
  // The second 180 and the 200 reuse the tag already stored on the request instead of drawing a
  // new one.
  EXPECT_EQ(toTag(second), toTag(first));
  EXPECT_EQ(toTag(ok), toTag(first));
  // The tag lives on the request, where the server transaction keeps it.
  EXPECT_EQ(toTag(*invite), toTag(first));

  // Another request gets another tag.
  Sptr<SipCommand> other = fixtureAs<SipCommand>("dialog_invite.sip");
  ASSERT_TRUE(other);
  // The same fixture decoded again draws a different tag, so equal request text does not give
  // equal tags.
  EXPECT_NE(toTag(*Sptr<StatusMsg>(makeSptr<StatusMsg>(*other, 486))), toTag(first));
}

TEST(StatusMsgTest, ATagTheRequestAlreadyHasIsKept) {
  Sptr<SipCommand> bye = decodeAs<SipCommand>(
      "BYE sip:alice@h SIP/2.0\r\nVia: SIP/2.0/UDP b;branch=z9hG4bK9\r\nFrom: <sip:bob@h>;tag=b\r\n"
      "To: <sip:alice@h>;tag=a\r\nCall-ID: c@h\r\nCSeq: 2 BYE\r\n\r\n");
  ASSERT_TRUE(bye);
  StatusMsg ok(*bye, 200);
  // A To tag already present on the request is used as is, and the From tag also passes through
  // unchanged.
  EXPECT_EQ(toTag(ok), "a");
  EXPECT_EQ(ok.get<SipFrom>()->getTag(), "b");
}

TEST(StatusMsgTest, ARequestWithoutToGetsNoneAddedByItsResponse) {
  Sptr<SipCommand> bare = decodeAs<SipCommand>("OPTIONS sip:h SIP/2.0\r\nCSeq: 1 OPTIONS\r\n\r\n");
  ASSERT_TRUE(bare);
  StatusMsg ok(*bare, 200);
  // Building the response must not give the request a To header either.
  EXPECT_EQ(bare->count<SipTo>(), 0);
  EXPECT_EQ(ok.count<SipTo>(), 0);
  // Without Via, From, To or Call-ID, the whole response is the status line, the copied CSeq and a
  // zero Content-Length.
  EXPECT_EQ(ok.encode().str(), "SIP/2.0 200 OK\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n");
}

// A request of each method with every header a response may copy by method and code.
std::string requestWithOptionalHeaders(const std::string& method) {
  // The Record-Route line holds two entries, so a response that copies it must count 2.
  return method + " sip:bob@h SIP/2.0\r\nVia: SIP/2.0/UDP a;branch=z9hG4bK5\r\nFrom: <sip:alice@h>;tag=f\r\n"
                  "To: <sip:bob@h>\r\nCall-ID: c@h\r\nCSeq: 4 " + method + "\r\n"
                  "Record-Route: <sip:p1;lr>,<sip:p2;lr>\r\nDiversion: <sip:carol@h>;reason=busy\r\n"
                  "Event: presence\r\n\r\n";
}

TEST(StatusMsgTest, RecordRouteDiversionAndEventAreCopiedOnlyWhereTheyBelong) {
  struct Case {
    const char* method;
    int code;
    bool recordRoute;
    bool diversion;
    bool event;
  };
  // Record-Route goes only to INVITE responses 101, 180 and 200, not to 100, 202, 302 or 486.
  // Diversion goes only to the INVITE 302, not to the OPTIONS 302. Event goes only to the
  // SUBSCRIBE 200, not to the 202.
  constexpr Case kCases[] = {
      {"INVITE", 100, false, false, false}, {"INVITE", 101, true, false, false},
      {"INVITE", 180, true, false, false},  {"INVITE", 200, true, false, false},
      {"INVITE", 202, false, false, false}, {"INVITE", 302, false, true, false},
      {"INVITE", 486, false, false, false}, {"SUBSCRIBE", 200, false, false, true},
      {"SUBSCRIBE", 202, false, false, false}, {"SUBSCRIBE", 489, false, false, false},
      {"BYE", 200, false, false, false},    {"OPTIONS", 302, false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.code));
    Sptr<SipCommand> request = decodeAs<SipCommand>(requestWithOptionalHeaders(c.method));
    ASSERT_TRUE(request);
    StatusMsg response(*request, c.code);
    EXPECT_EQ(response.count<SipRecordRoute>(), c.recordRoute ? 2 : 0);
    EXPECT_EQ(response.count<SipDiversion>(), c.diversion ? 1 : 0);
    EXPECT_EQ(response.count<SipSubsNotifyEvent>(), c.event ? 1 : 0);
    if (c.recordRoute) {
      // The expected string shows both Record-Route entries, in the order sent, in chainText's
      // '|'-joined form.
      EXPECT_EQ(chainText(response, SIP_RECORD_ROUTE_HDR), "<sip:p1;lr>|<sip:p2;lr>");
    }
  }
}

}  // namespace
}  // namespace vx
