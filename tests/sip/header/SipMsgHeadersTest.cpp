// Typed headers inside messages: the accessors, compact forms and normalisations, and the
// lenient reading of whole messages.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "sip/header/SipHeaderCatalogue.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "tests/sip/SipTestSupport.hpp"

namespace vx {
namespace {

// Opens the named file under VX_SIP_TEST_DATA in binary mode so bytes, line endings included,
// arrive unchanged; a file that cannot be opened gives an empty string.
std::string fixture(const char* name) {
  std::ifstream file(std::string(VX_SIP_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Inserts '\r' before each '\n', so fixtures can be stored with plain newlines; text already
// holding "\r\n" would come out with "\r\r\n".
std::string withCrlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

Sptr<SipMsg> decode(const std::string& text) { return SipMsg::decode(Data(text)); }

// Puts the headers after an INVITE request line and adds the blank line that ends the header
// block, so each passed header must already end in "\r\n".
std::string request(const std::string& headers) { return "INVITE sip:bob@h SIP/2.0\r\n" + headers + "\r\n"; }

// Calls read(tag, i) for every header of the message, tag being a value of its class.
template <typename Read>
void forEveryHeader(const SipMsg& msg, Read read) {
  // Unpacks the tuple from SipHeaderClasses and, for each class, visits indices 0 to count-1 of
  // that class in the message.
  std::apply(
      [&](auto... classes) {
        auto readClass = [&](auto tag) {
          for (int i = 0; i < msg.count<decltype(tag)>(); ++i) read(tag, i);
        };
        (readClass(classes), ...);
      },
      SipHeaderClasses());
}

// Reads every header of the message through its typed getter.
void readAllTyped(SipMsg& msg) {
  // The ASSERT inside the lambda returns only from the lambda, so a failed header is reported and
  // the remaining headers are still read.
  forEveryHeader(msg, [&](auto tag, int i) { ASSERT_TRUE(msg.get<decltype(tag)>(i)); });
}

TEST(SipMsgHeadersTest, EveryHeaderOfAMessageIsReadAndWrittenInItsNormalForm) {
  test::AssertWatch watch;
  // Every header is read through its typed getter before encoding, so the written text must match
  // the normal-form fixture.
  Sptr<SipMsg> msg = decode(withCrlf(fixture("every_header.sip")));
  ASSERT_TRUE(msg);
  readAllTyped(*msg);
  std::string expected = withCrlf(fixture("every_header.encoded.sip"));
  EXPECT_EQ(msg->encode().str(), expected);

  // The normal form has to be a fixed point: decoding and re-encoding it gives the same text both
  // before any header is typed and after all are.
  Sptr<SipMsg> again = decode(expected);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->encode().str(), expected);  // raw
  readAllTyped(*again);
  EXPECT_EQ(again->encode().str(), expected);  // typed
  EXPECT_EQ(watch.raised(), 0);
}

TEST(SipMsgHeadersTest, CompactFormsAndOddlyWrittenNamesAreWrittenInFull) {
  struct Case {
    const char* line;
    const char* written;
  } cases[] = {
      {"v: SIP/2.0/UDP h", "Via: SIP/2.0/UDP h\r\n"},
      {"VIA: SIP/2.0/UDP h", "Via: SIP/2.0/UDP h\r\n"},
      {"Via : SIP/2.0/UDP h", "Via: SIP/2.0/UDP h\r\n"},
      {"via:SIP/2.0/UDP h", "Via: SIP/2.0/UDP h\r\n"},
      {"f: <sip:a@h>;tag=1", "From: <sip:a@h>;tag=1\r\n"},
      {"t: sip:b@h", "To: <sip:b@h>\r\n"},
      {"m: <sip:a@h>", "Contact: <sip:a@h>\r\n"},
      {"i: x@h", "Call-ID: x@h\r\n"},
      {"s: hi", "Subject: hi\r\n"},
      {"k: timer", "Supported: timer\r\n"},
      {"e: gzip", "Content-Encoding: gzip\r\n"},
      {"r: <sip:c@h>", "Refer-To: sip:c@h\r\n"},
      {"b: <sip:r@h>", "Referred-By: <sip:r@h>\r\n"},
      {"x: 90", "Session-Expires: 90\r\n"},
      {"CSEQ: 1 INVITE", "CSeq: 1 INVITE\r\n"},
      {"call-id: x", "Call-ID: x\r\n"},
      {"c: Application/SDP", "Content-Type: application/sdp\r\n"},
  };
  for (const Case& c : cases) {
    // One header line per case; request supplies the request line and the blank line that ends the
    // headers.
    Sptr<SipMsg> msg = decode(request(std::string(c.line) + "\r\n"));
    ASSERT_TRUE(msg) << c.line;
    readAllTyped(*msg);
    std::string text = msg->encode().str();
    // Skips the request line; the header line ends where the Content-Length line begins, so the
    // slice holds only the line written for the case.
    std::size_t start = text.find("\r\n") + 2;
    std::string lines = text.substr(start, text.find("Content-Length") - start);
    // Only the name is normalised here beyond what each class does: "t: sip:b@h" gains angle
    // brackets and "r: <sip:c@h>" loses them, as in the catalogue rows.
    EXPECT_EQ(lines, c.written) << c.line;
  }
}

TEST(SipMsgHeadersTest, TypedAccessors) {
  Sptr<SipMsg> msg = decode(request("Via: SIP/2.0/UDP a;branch=z9hG4bK1, SIP/2.0/UDP b;branch=z9hG4bK2\r\n"));
  ASSERT_TRUE(msg);
  // One Via line holding two comma-separated values counts as two headers.
  EXPECT_EQ(msg->count<SipVia>(), 2);
  EXPECT_EQ(msg->get<SipVia>(0)->getHost(), "a");
  // Index -1 selects the last entry.
  EXPECT_EQ(msg->get<SipVia>(-1)->getHost(), "b");
  EXPECT_EQ(msg->get<SipVia>(1), msg->get<SipVia>(1));  // parsed once, then kept

  auto top = makeSptr<SipVia>(Data("SIP/2.0/TCP c;branch=z9hG4bK3"));
  // Inserting at 0 makes it the top entry, giving top, a, b, then d after the add: 4 entries.
  msg->insert<SipVia>(0, top);
  msg->add<SipVia>(makeSptr<SipVia>(Data("SIP/2.0/UDP d")));
  EXPECT_EQ(msg->count<SipVia>(), 4);
  EXPECT_EQ(msg->get<SipVia>(0), top);
  // Removing index 1 drops "a", leaving top, b, d, so index 1 is now "b".
  msg->remove<SipVia>(1);
  EXPECT_EQ(msg->get<SipVia>(1)->getHost(), "b");
  msg->set<SipVia>(1, makeSptr<SipVia>(Data("SIP/2.0/UDP e")));
  EXPECT_EQ(msg->get<SipVia>(1)->getHost(), "e");
  msg->removeAll<SipVia>();
  EXPECT_EQ(msg->count<SipVia>(), 0);

  // A header that is not there is added empty, and writes nothing.
  Sptr<SipTo> to = msg->get<SipTo>();
  ASSERT_TRUE(to);
  EXPECT_FALSE(to->getUrl());
  // get on a missing header adds an empty one, so the count becomes 1, yet encode writes no To
  // line for it.
  EXPECT_EQ(msg->count<SipTo>(), 1);
  EXPECT_EQ(msg->encode().str().find("To:"), std::string::npos);
}

TEST(SipMsgHeadersTest, TypedGettersNeverReturnNullWhateverSitsInTheChain) {
  test::AssertWatch watch;
  Sptr<SipMsg> msg = decode(request("Subject: hi\r\n"));
  ASSERT_TRUE(msg);
  // A raw header set through the untyped calls is read as the class from its text.
  msg->appendHeader(SIP_CSEQ_HDR, makeSptr<SipRawValueHeader>(SIP_CSEQ_HDR, Data("CSeq"), Data("5 BYE")));
  // The raw entry's text "5 BYE" is parsed into a SipCSeq, which then stays in the chain, as the
  // next check shows.
  Sptr<SipCSeq> cseq = msg->get<SipCSeq>();
  ASSERT_TRUE(cseq);
  EXPECT_EQ(cseq->getMethod(), "BYE");
  EXPECT_EQ(msg->get<SipCSeq>(), cseq);

  // A header of another class in the place is replaced by an empty one of the right class.
  msg->appendHeader(SIP_TO_HDR, makeSptr<SipFrom>(Data("<sip:a@h>")));
  // A SipFrom sitting in the To place is replaced by an empty SipTo, so get still returns
  // non-null.
  ASSERT_TRUE(msg->get<SipTo>());

  // So is one parsed while another factory was installed.
  setSipHeaderFactory([](SipHeaderType, std::string_view) -> Sptr<SipHeader> { return nullptr; });
  Sptr<SipHeader> raw = msg->getHeader(SIP_SUBJECT_HDR);
  setSipHeaderFactory(nullptr);
  EXPECT_TRUE(Sptr<SipRawValueHeader>::cast(raw));
  // After the factory is restored, the typed getter parses the raw Subject text "hi".
  ASSERT_TRUE(msg->get<SipSubject>());
  EXPECT_EQ(msg->get<SipSubject>()->getValue(), "hi");
  EXPECT_EQ(watch.raised(), 0);
}

// Reads every header of the message through the reading getter, which leaves it unchanged.
void readAllConst(const SipMsg& msg) {
  // Unlike get, read neither adds missing headers nor replaces what it parses, so the message
  // encodes as received.
  forEveryHeader(msg, [&](auto tag, int i) { ASSERT_TRUE(msg.read<decltype(tag)>(i)); });
}

TEST(SipMsgHeadersTest, HeadersOnlyReadAreWrittenAsReceived) {
  const std::string text = request(
      "v: SIP/2.0/UDP a;branch=z9hG4bK1\r\n"
      "t: sip:b@h\r\n"
      "c: Application/SDP\r\n"
      "Contact: <sip:a@h>;q=0.5 , <sip:k@h>\r\n"
      "Allow: INVITE,, ACK ,\r\n"
      "X-Foo: bar\r\n");
  // Two decodes of the same text: the untouched one is the baseline for how the message encodes
  // without any typed access.
  Sptr<SipMsg> untouched = decode(text);
  Sptr<SipMsg> msg = decode(text);
  ASSERT_TRUE(untouched && msg);
  readAllConst(*msg);
  EXPECT_EQ(msg->encode(), untouched->encode());

  const SipMsg& readOnly = *msg;
  EXPECT_EQ(readOnly.read<SipVia>()->getBranch(), "z9hG4bK1");
  // -1 is the last Contact, the second item of the comma-separated line.
  EXPECT_EQ(readOnly.read<SipContact>(-1)->getUrl()->encode(), "sip:k@h");
  EXPECT_EQ(readOnly.read<SipTo>(), readOnly.read<SipTo>());  // parsed once, then kept
  // Past the chain: an empty header, and nothing added.
  Sptr<const SipRoute> route = readOnly.read<SipRoute>(0);
  ASSERT_TRUE(route);
  EXPECT_FALSE(route->getUrl());
  // Reading past the chain returns an empty Route but, unlike get, adds none, so the count stays
  // 0.
  EXPECT_EQ(readOnly.count<SipRoute>(), 0);
  EXPECT_EQ(msg->encode(), untouched->encode());

  // Handed out for change, a header is written from its fields, even if it stays the same.
  msg->get<SipTo>();
  msg->get<SipContentType>()->setSubType("plain");
  std::string written = msg->encode().str();
  EXPECT_NE(written.find("To: <sip:b@h>\r\n"), std::string::npos) << written;
  // The changed Content-Type is written from its fields, with the type lowercased from
  // "Application" and the new subtype.
  EXPECT_NE(written.find("Content-Type: application/plain\r\n"), std::string::npos) << written;
  // The Via, only read, keeps its value as received and appears under its full name.
  EXPECT_NE(written.find("Via: SIP/2.0/UDP a;branch=z9hG4bK1\r\n"), std::string::npos) << written;
}

TEST(SipMsgHeadersTest, AResponseReturnsTheTopViaWithEveryParameterOfTheProxy) {
  Sptr<SipMsg> request = decode(
      ::vx::request("Via: SIP/2.0/UDP proxy.example;branch=z9hG4bKp;x-route=abc;keep;received=192.0.2.9\r\n"
                    "Via: SIP/2.0/UDP ua.example;branch=z9hG4bKu\r\n"));
  ASSERT_TRUE(request);
  auto response = makeSptr<StatusMsg>();
  response->setStatusCode(200);
  // Each Via is duplicated into the response in request order, so the proxy's entry stays on top.
  for (int i = 0; i < request->count<SipVia>(); ++i) {
    response->add<SipVia>(Sptr<SipVia>::cast(request->get<SipVia>(i)->duplicate()));
  }
  std::string text = response->encode().str();
  // In the written top Via, received moves to just after the host while the unknown x-route and
  // the flag keep come after branch in their received order; none is lost.
  EXPECT_NE(text.find("Via: SIP/2.0/UDP proxy.example;received=192.0.2.9;branch=z9hG4bKp;x-route=abc;keep\r\n"
                      "Via: SIP/2.0/UDP ua.example;branch=z9hG4bKu\r\n"),
            std::string::npos)
      << text;
}

// Malformed values are logged, keep what could be read, never assert, and the message still
// writes itself to a fixed point.
TEST(SipMsgHeadersTest, MalformedValuesAreReadLeniently) {
  test::AssertWatch watch;
  const std::string headers =
      "Via: SIP/2.0\r\n"
      "Via: SIP/2.0/UDP h;ttl=999;=x;branch\r\n"
      "To: <sip:b@h\r\n"
      "From: \"unterminated <sip:a@h>;tag=1\r\n"
      "Contact: ;;;, <>, \"\\\r\n"
      "Call-ID: @\r\n"
      "CSeq: INVITE\r\n"
      "Max-Forwards: many\r\n"
      "Expires: ,\r\n"
      "Date: Mon, 99 Foo 1 1:2:3 XYZ\r\n"
      "Content-Type: ;charset=x\r\n"
      "Session-Expires: ;refresher\r\n"
      "Retry-After: (open\r\n"
      "Warning: x\r\n"
      "Refer-To: <sip:c@h?Replaces=%zz%4\r\n"
      "Replaces: ;=;to-tag\r\n"
      "WWW-Authenticate: Digest\r\n"
      "Authorization: Digest ,,,=,\"\r\n"
      "Subscription-State: ;expires\r\n"
      "Hide: everything\r\n";
  Sptr<SipMsg> msg = decode(request(headers));
  ASSERT_TRUE(msg);
  // Every malformed header must still give a typed object, with no assertion raised (checked at
  // the end).
  readAllTyped(*msg);
  // The From tag is still read despite the unterminated display-name quote.
  EXPECT_EQ(msg->get<SipFrom>()->getTag(), "1");
  EXPECT_EQ(msg->get<SipTo>()->getUrl()->encode(), "sip:b@h");
  // A non-numeric Max-Forwards falls back to kDefault.
  EXPECT_EQ(msg->get<SipMaxForwards>()->get(), SipMaxForwards::kDefault);
  // The second Via keeps its host despite the odd ttl, the empty-named parameter and the bare
  // branch.
  EXPECT_EQ(msg->get<SipVia>(1)->getHost(), "h");
  // Whatever was kept, the written message must decode and re-encode to identical text after typed
  // reading.
  std::string once = msg->encode().str();
  Sptr<SipMsg> again = decode(once);
  ASSERT_TRUE(again);
  readAllTyped(*again);
  EXPECT_EQ(again->encode().str(), once);
  EXPECT_EQ(watch.raised(), 0);
}

}  // namespace
}  // namespace vx
