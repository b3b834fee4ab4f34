/*
 * Covers the body of a SipMsg as SipContentDataContainer holds it. Decoding picks a part class
 * from the Content-Type subtype and splits a multipart body on its boundary into parts with their
 * own headers. Encoding writes the Content-Type, Content-Length and body back from the parts. A
 * body that gives no part, or a part that cannot be read, is written exactly as it came. The
 * helpers load or build a message, run it through decode and encode, and cut the written text into
 * its Content-Type line and body.
 */
#include "sip/body/SipContentDataContainer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sip/body/SipMSummary.hpp"
#include "sip/body/SipSdp.hpp"
#include "sip/body/SipTextContentData.hpp"
#include "sip/message/SipMsg.hpp"
#include "tests/sip/SipTestSupport.hpp"

namespace vx {
namespace {

// Read in binary so the fixtures' CRLF line ends and exact body bytes reach decode unchanged.
std::string fixture(const char* name) {
  std::ifstream file(std::string(VX_SIP_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

Sptr<SipMsg> decode(const std::string& text) { return SipMsg::decode(Data(text)); }

std::string encode(const Sptr<SipMsg>& msg) { return msg->encode().str(); }

// A request with the given body headers and body; the Content-Length is the body's.
std::string message(const std::string& bodyHeaders, const std::string& body) {
  // Content-Length is the byte count of the body as given, so bodies with NUL bytes or lone CRs
  // are framed by their true size.
  return "MESSAGE sip:bob@h SIP/2.0\r\nCall-ID: c@h\r\n" + bodyHeaders + "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Everything after the first blank line, which is the body as written.
std::string bodyOf(const std::string& text) { return text.substr(text.find("\r\n\r\n") + 4); }

// The Content-Type line of an encoded message, empty when it has none.
std::string contentTypeLine(const std::string& text) {
  // Only a header before the blank line counts, so a Content-Type inside a multipart part is not
  // taken for the message's own. Searching from a CRLF passes over the request line.
  std::size_t start = text.find("\r\nContent-Type: ");
  if (start == std::string::npos || start > text.find("\r\n\r\n")) return "";
  // Drops the leading and trailing CRLF: "...\r\nContent-Type: a/b\r\n" gives "Content-Type: a/b".
  return text.substr(start + 2, text.find("\r\n", start + 2) - start - 2);
}

template <typename T>
bool is(const Sptr<SipContentData>& part) {
  // True when Sptr<T>::cast yields a non-empty pointer, that is, when the part is a T.
  return static_cast<bool>(Sptr<T>::cast(part));
}

using PartCheck = bool (*)(const Sptr<SipContentData>&);

// The type before the slash does not matter and the subtype compares without case: image/Sdp still
// gives SipSdp, written back as application/sdp. Other parts keep their Content-Type with its
// parameters, and pidf+xml, unlike xpidf+xml, stays unknown.
TEST(SipContentDataContainerTest, TheSubtypeAloneChoosesThePartClass) {
  const std::string sdp = "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n";
  struct Case {
    std::string contentType;
    std::string body;
    PartCheck check;
    const char* writtenType;  // the Content-Type line written once the part is read
  } cases[] = {
      {"application/sdp", sdp, &is<SipSdp>, "Content-Type: application/sdp"},
      {"application/SDP", sdp, &is<SipSdp>, "Content-Type: application/sdp"},
      {"image/Sdp", sdp, &is<SipSdp>, "Content-Type: application/sdp"},
      {"application/isup;version=nxv3", "01 02", &is<SipIsup>, "Content-Type: application/isup;version=nxv3"},
      {"application/osp", "token", &is<SipOsp>, "Content-Type: application/osp"},
      {"message/sipfrag", "SIP/2.0 100 Trying\r\n", &is<SipFrag>, "Content-Type: message/sipfrag"},
      {"application/xpidf+xml", "<presence/>", &is<SipPidf>, "Content-Type: application/xpidf+xml"},
      {"application/pidf+xml", "<presence/>", &is<SipUnknownContentData>, "Content-Type: application/pidf+xml"},
      {"application/simple-message-summary", "Messages-Waiting: no\r\n", &is<SipMSummary>,
       "Content-Type: application/simple-message-summary"},
      {"text/plain;charset=UTF-8", "hello", &is<SipUnknownContentData>, "Content-Type: text/plain;charset=UTF-8"},
      {"", "hello", &is<SipUnknownContentData>, ""},
  };
  for (const Case& c : cases) {
    // An empty case sends no Content-Type header at all; its part is unknown and no Content-Type
    // is written for it.
    std::string header = c.contentType.empty() ? "" : "Content-Type: " + c.contentType + "\r\n";
    Sptr<SipMsg> msg = decode(message(header, c.body));
    ASSERT_TRUE(msg) << c.contentType;
    SipContentDataContainer& body = msg->getContentData();
    ASSERT_EQ(body.getNumParts(), 1) << c.contentType;
    EXPECT_TRUE(c.check(body.getPart(0))) << c.contentType;
    // The written Content-Type comes from the part, not from the header that was read.
    EXPECT_EQ(contentTypeLine(encode(msg)), c.writtenType) << c.contentType;
  }
}

// A Content-Type line that encoding leaves out does not describe the body either, so the part
// class is the same before and after the message is written and read again.
TEST(SipContentDataContainerTest, AContentTypeWithoutValueDoesNotChooseThePartClass) {
  const std::string sdp = "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n";
  struct Case {
    const char* headers;
    PartCheck check;
  } cases[] = {
      {"Content-Type: \r\nContent-Type: application/sdp\r\n", &is<SipSdp>},
      {"Content-Type:\r\nContent-Type: text/plain\r\n", &is<SipUnknownContentData>},
      {"Content-Type: application/sdp\r\nContent-Type: \r\n", &is<SipSdp>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    // Each message is decoded, written and decoded again, and both must choose the same class.
    // Empty Content-Type lines are passed over whether they come before or after the one with a
    // value.
    Sptr<SipMsg> first = decode(message(c.headers, sdp));
    ASSERT_TRUE(first);
    std::string written = encode(first);
    Sptr<SipMsg> second = decode(written);
    ASSERT_TRUE(second);
    for (const Sptr<SipMsg>& msg : {first, second}) {
      SipContentDataContainer& body = msg->getContentData();
      ASSERT_EQ(body.getNumParts(), 1);
      EXPECT_TRUE(c.check(body.getPart(0)));
    }
  }
}

TEST(SipContentDataContainerTest, ASessionDescriptionIsReadAndWrittenFromTheSession) {
  Sptr<SipMsg> msg = decode(fixture("invite_sdp_upper.sip"));
  ASSERT_TRUE(msg);
  auto sdp = Sptr<SipSdp>::cast(msg->getContentData().getPart(0));
  ASSERT_TRUE(sdp);
  // The session is parsed from the fixture, and its single audio media line gives port 49172.
  ASSERT_TRUE(sdp->getSession().isValid());
  ASSERT_EQ(sdp->getSession().getMedia().size(), 1u);
  EXPECT_EQ(sdp->getSession().getMedia()[0].getPort(), 49172);

  // Changing the session changes what encode writes: the body is generated from the session, and
  // Content-Length follows the new body size.
  sdp->getSession().setSessionName("changed");
  std::string text = encode(msg);
  EXPECT_NE(text.find("\r\ns=changed\r\n"), std::string::npos);
  EXPECT_NE(text.find("Content-Length: " + std::to_string(bodyOf(text).size()) + "\r\n"), std::string::npos);
}

TEST(SipContentDataContainerTest, AnUnknownBodyIsKeptByteForByteWithItsLength) {
  static constexpr char kOdd[] = "line one\r\n\tfolded?\r\n\r\n\rlone CR, NUL \0 and trailing  ";
  // sizeof - 1 keeps the embedded NUL and drops only the terminator, so the body has folded lines,
  // a lone CR, a NUL and trailing spaces.
  const std::string odd(kOdd, sizeof(kOdd) - 1);
  for (const std::string& text : {fixture("message_plain.sip"), fixture("notify_pidf.sip"),
                                  message("Content-Type: text/x-odd\r\n", odd), message("", odd)}) {
    Sptr<SipMsg> msg = decode(text);
    ASSERT_TRUE(msg);
    std::string before = encode(msg);
    ASSERT_EQ(msg->getContentData().getNumParts(), 1);
    // Index -1 names the last part.
    auto part = Sptr<SipUnknownContentData>::cast(msg->getContentData().getPart(-1));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->getText().str(), bodyOf(text));
    // Getting the part and its text must not change the written message.
    EXPECT_EQ(encode(msg), before);  // reading the part changes nothing written
    EXPECT_EQ(bodyOf(before), bodyOf(text));
  }
}

TEST(SipContentDataContainerTest, NoBodyAndNoContentTypeGiveNoPartsAndLengthZero) {
  Sptr<SipMsg> msg = decode("OPTIONS sip:h SIP/2.0\r\nCall-ID: c@h\r\n\r\n");
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->getContentData().getNumParts(), 0);
  // Out-of-range indices, including -1 on an empty body, give an empty pointer.
  EXPECT_FALSE(msg->getContentData().getPart(0));
  EXPECT_FALSE(msg->getContentData().getPart(-1));
  std::string text = encode(msg);
  EXPECT_NE(text.find("\r\nContent-Length: 0\r\n\r\n"), std::string::npos);
  EXPECT_EQ(contentTypeLine(text), "");

  // A Content-Type that announces a body that is not there: no part, written as it came.
  Sptr<SipMsg> empty = decode(message("Content-Type: text/plain\r\n", ""));
  ASSERT_TRUE(empty);
  // An empty body yields no part, and its Content-Type header is still written unchanged.
  EXPECT_EQ(empty->getContentData().getNumParts(), 0);
  EXPECT_EQ(contentTypeLine(encode(empty)), "Content-Type: text/plain");
}

TEST(SipContentDataContainerTest, AContainerWithoutContentTypeHasNothingToRead) {
  // Without setDescription the container has no Content-Type to choose a class from. It has no
  // part, already counts as parsed, and encode returns the body as set.
  SipContentDataContainer body;
  body.setBody(Data("text"));
  EXPECT_EQ(body.getNumParts(), 0);
  EXPECT_TRUE(body.isParsed());
  EXPECT_EQ(body.encode(), "text");
}

TEST(SipContentDataContainerTest, ASecondPartMakesAMultipartBodyThatReadsBack) {
  Sptr<SipMsg> msg = decode(fixture("message_plain.sip"));
  ASSERT_TRUE(msg);
  SipContentDataContainer& body = msg->getContentData();
  ASSERT_EQ(body.getNumParts(), 1);
  EXPECT_TRUE(body.getBoundary().empty());
  auto frag = makeSptr<SipFrag>(Data("SIP/2.0 200 OK\r\n"));
  auto disposition = makeSptr<SipContentDisposition>(Data("render;handling=optional"));
  frag->setContentDisposition(disposition);
  // A second part turns the body into multipart/mixed with the default boundary unique-boundary-1;
  // with one part no boundary was set.
  body.addPart(frag);
  EXPECT_EQ(body.getBoundary(), "unique-boundary-1");

  std::string text = encode(msg);
  EXPECT_EQ(contentTypeLine(text), "Content-Type: multipart/mixed;boundary=unique-boundary-1");
  std::string plain = bodyOf(fixture("message_plain.sip"));
  // Each part begins with a delimiter and its own headers. The CRLF before the next delimiter
  // belongs to the delimiter, and the body ends with the close delimiter and a CRLF.
  EXPECT_EQ(bodyOf(text),
            "--unique-boundary-1\r\nContent-Type: text/plain\r\n\r\n" + plain +
                "\r\n--unique-boundary-1\r\nContent-Type: message/sipfrag\r\n"
                "Content-Disposition: render;handling=optional\r\n\r\nSIP/2.0 200 OK\r\n"
                "\r\n--unique-boundary-1--\r\n");
  EXPECT_NE(text.find("Content-Length: " + std::to_string(bodyOf(text).size()) + "\r\n"), std::string::npos);

  // Read back, the text/plain part is unknown and the sipfrag keeps its disposition with its
  // handling parameter; writing again gives the same bytes.
  Sptr<SipMsg> again = decode(text);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->getContentData().getNumParts(), 2);
  auto first = Sptr<SipUnknownContentData>::cast(again->getContentData().getPart(0));
  auto second = Sptr<SipFrag>::cast(again->getContentData().getPart(1));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->getText().str(), plain);
  EXPECT_EQ(second->getText(), "SIP/2.0 200 OK\r\n");
  ASSERT_TRUE(second->getContentDisposition());
  EXPECT_EQ(second->getContentDisposition()->getHandling(), "optional");
  EXPECT_EQ(encode(again), text);
}

// The RFC 2046 close delimiter and the plain delimiter line older writers closed with both
// keep every part, the last included.
TEST(SipContentDataContainerTest, MultipartBodiesReadWithEitherCloseDelimiter) {
  struct Case {
    const char* file;
    PartCheck second;
    const char* secondText;
  } cases[] = {
      {"invite_multipart.sip", &is<SipIsup>, "01 00 60 0a"},
      {"invite_multipart_old_close.sip", &is<SipFrag>, "SIP/2.0 180 Ringing"},
  };
  for (const Case& c : cases) {
    // Both fixtures use boundary42, but the second closes with a plain delimiter line instead of
    // the close delimiter, and its last part must still be kept.
    Sptr<SipMsg> msg = decode(fixture(c.file));
    ASSERT_TRUE(msg) << c.file;
    SipContentDataContainer& body = msg->getContentData();
    ASSERT_EQ(body.getNumParts(), 2) << c.file;
    EXPECT_EQ(body.getBoundary(), "boundary42");
    auto sdp = Sptr<SipSdp>::cast(body.getPart(0));
    ASSERT_TRUE(sdp) << c.file;
    EXPECT_TRUE(sdp->getSession().isValid()) << c.file;
    EXPECT_TRUE(c.second(body.getPart(1))) << c.file;
    EXPECT_EQ(body.getPart(1)->encode(), c.secondText) << c.file;

    // Written with the close delimiter, and read back into the same parts.
    std::string text = encode(msg);
    EXPECT_EQ(contentTypeLine(text), "Content-Type: multipart/mixed;boundary=boundary42");
    // The last 16 bytes are "--boundary42--" (14) and CRLF (2): whichever close was read, the
    // close delimiter is written.
    EXPECT_EQ(text.substr(text.size() - 16), "--boundary42--\r\n");
    Sptr<SipMsg> again = decode(text);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->getContentData().getNumParts(), 2);
    EXPECT_EQ(again->getContentData().getPart(1)->encode(), c.secondText);
    EXPECT_EQ(encode(again), text);
  }
  Sptr<SipMsg> msg = decode(fixture("invite_multipart.sip"));
  auto isup = msg->getContentData().getPart(1);
  // Part headers are read into the part: the Content-Type parameter and each part's
  // Content-Disposition type.
  EXPECT_EQ(isup->getContentType()->getParam("version"), "itu-t92+");
  EXPECT_EQ(isup->getContentDisposition()->getDispositionType(), "signal");
  EXPECT_EQ(msg->getContentData().getPart(0)->getContentDisposition()->getDispositionType(), "session");
}

// Each case lists the part texts expected, and an empty list means the body yields no part. LF
// line ends and blanks after a delimiter are accepted, and only the line end right before a
// delimiter is cut from a part, which leaves "second\n". Lines that only contain or extend the
// boundary are content, and a close without a line end still closes. An unterminated last part is
// dropped, and empty parts, a preamble, or a missing or empty boundary give no part. Any multipart
// subtype works, including a quoted boundary with a space.
TEST(SipContentDataContainerTest, MultipartFramingEdgeCases) {
  struct Case {
    const char* name;
    std::string contentType;
    std::string body;
    std::vector<std::string> parts;  // the text of each part read
  } cases[] = {
      {"LF line ends and padded delimiters", "multipart/mixed;boundary=b",
       "--b \n\nfirst\n--b\t\nContent-Type: text/x\n\nsecond\n\n--b--  \nepilogue\n", {"first", "second\n"}},
      {"close without line end", "multipart/mixed;boundary=b", "--b\r\n\r\nonly\r\n--b--", {"only"}},
      {"delimiter-like lines are content", "multipart/mixed;boundary=b",
       "--b\r\n\r\nx--b\r\n--bb\r\n--b-- x\r\n--b--\r\n", {"x--b\r\n--bb\r\n--b-- x"}},
      {"unterminated last part is dropped", "multipart/mixed;boundary=b", "--b\r\n\r\none\r\n--b\r\n\r\ncut sh",
       {"one"}},
      {"empty parts make none", "multipart/mixed;boundary=b", "--b\r\n--b\r\n\r\n--b--\r\n", {}},
      {"preamble", "multipart/mixed;boundary=b", "preamble\r\n--b\r\n\r\none\r\n--b--\r\n", {}},
      {"no boundary parameter", "multipart/mixed", "--b\r\n\r\none\r\n--b--\r\n", {}},
      {"empty boundary", "multipart/mixed;boundary=\"\"", "--\r\n\r\none\r\n----\r\n", {}},
      {"any multipart subtype", "Multipart/Alternative; boundary=\"a b\"", "--a b\r\n\r\none\r\n--a b--\r\n",
       {"one"}},
  };
  for (const Case& c : cases) {
    std::string text = message("Content-Type: " + c.contentType + "\r\n", c.body);
    Sptr<SipMsg> msg = decode(text);
    ASSERT_TRUE(msg) << c.name;
    SipContentDataContainer& body = msg->getContentData();
    ASSERT_EQ(body.getNumParts(), static_cast<int>(c.parts.size())) << c.name;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(body.getPart(static_cast<int>(i))->encode().str(), c.parts[i]) << c.name;
    }
    // A body that yields no part is written exactly as it came.
    if (c.parts.empty()) {
      // A body with no part must be written unchanged, both from this message and from a fresh
      // decode.
      EXPECT_EQ(encode(msg), encode(decode(text))) << c.name;
      EXPECT_EQ(bodyOf(encode(msg)), c.body) << c.name;
    }
  }
}

TEST(SipContentDataContainerTest, APartLineThatWouldEndThePartEarlyMovesTheBoundaryOn) {
  SipContentDataContainer body;
  // The first part's text holds a line equal to the delimiter for boundary 1 and one equal to the
  // close delimiter for boundary 2.
  body.addPart(makeSptr<SipUnknownContentData>(Data("--unique-boundary-1\r\n--unique-boundary-2--")));
  body.addPart(makeSptr<SipFrag>(Data("SIP/2.0 200 OK\r\n")));
  // The boundary is only checked when writing, so before that it still reads unique-boundary-1.
  EXPECT_EQ(body.getBoundary(), "unique-boundary-1");
  SipContentDataContainer::Encoding written = body.encodeWithHeaders();
  ASSERT_TRUE(written.contentType);
  // The encoder steps the number up past every boundary a part line would match: 1 and 2 clash, so
  // 3 is used.
  EXPECT_EQ(written.contentType->getBoundary(), "unique-boundary-3");

  SipContentDataContainer again;
  again.setBody(written.text);
  // Setting the body and the description separately reads the parts back on the written boundary.
  again.setDescription(written.contentType, nullptr);
  ASSERT_EQ(again.getNumParts(), 2);
  EXPECT_EQ(again.getPart(0)->encode(), "--unique-boundary-1\r\n--unique-boundary-2--");
}

TEST(SipContentDataContainerTest, PartsAreAddedAndRemovedByIndex) {
  test::AssertWatch asserts;
  SipContentDataContainer body;
  auto a = makeSptr<SipIsup>(Data("a"));
  auto b = makeSptr<SipOsp>(Data("b"));
  auto c = makeSptr<SipFrag>(Data("c"));
  body.addPart(a);
  // The index inserts before the part at it: a, then b at 0, then c at 1 gives b, c, a.
  body.addPart(b, 0);
  body.addPart(c, 1);
  EXPECT_EQ(asserts.raised(), 0);
  ASSERT_EQ(body.getNumParts(), 3);
  EXPECT_EQ(body.getPart(0), b);
  EXPECT_EQ(body.getPart(1), c);
  EXPECT_EQ(body.getPart(-1), a);
  EXPECT_FALSE(body.getPart(3));

  // Five misuses follow, each asserting and changing nothing: indices -2 and 4 past the three
  // parts, a null part, removing index 3, and removing -1, which does not mean the last part here
  // as it does for getPart.
  body.addPart(a, -2);
  body.addPart(a, 4);
  body.addPart(nullptr);
  body.removePart(3);
  body.removePart(-1);
  EXPECT_EQ(asserts.raised(), 5);
  EXPECT_EQ(body.getNumParts(), 3);

  body.removePart(0);
  // Two removals at index 0 take b and then c, leaving only a.
  body.removePart(0);
  SipContentDataContainer::Encoding one = body.encodeWithHeaders();
  // A single part is written as its own text, with its own Content-Type and no multipart framing.
  EXPECT_EQ(one.text, "a");
  ASSERT_TRUE(one.contentType);
  EXPECT_EQ(one.contentType->encode(), "Content-Type: application/isup\r\n");
}

TEST(SipContentDataContainerTest, RemovingEveryPartClearsTheBodyAndItsContentType) {
  Sptr<SipMsg> msg = decode(fixture("invite_multipart.sip"));
  ASSERT_TRUE(msg);
  // Removing all parts also drops the Content-Type and gives Content-Length 0.
  msg->getContentData().removeAllParts();
  std::string text = encode(msg);
  EXPECT_NE(text.find("\r\nContent-Length: 0\r\n\r\n"), std::string::npos);
  EXPECT_EQ(contentTypeLine(text), "");
  EXPECT_EQ(bodyOf(text), "");
}

TEST(SipContentDataContainerTest, ASinglePartBodyCarriesItsDisposition) {
  Sptr<SipMsg> msg = decode(message("Content-Type: application/sdp\r\nContent-Disposition: session\r\n", "v=0\r\n"));
  ASSERT_TRUE(msg);
  auto part = msg->getContentData().getPart(0);
  ASSERT_TRUE(part);
  // A single-part body writes the part's disposition as the message's Content-Disposition,
  // replacing the one that was decoded.
  part->setContentDisposition(makeSptr<SipContentDisposition>(Data("early-session")));
  std::string text = encode(msg);
  EXPECT_NE(text.find("\r\nContent-Disposition: early-session\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Content-Disposition: session"), std::string::npos);
}

// Bodies a peer may send that do not parse: no assertion, no part of the wrong kind, and the
// text passed on as it came.
TEST(SipContentDataContainerTest, InvalidBodiesNeverAssertAndAreWrittenAsTheyCame) {
  // AssertWatch counts assertions over the whole test, and every malformed case must leave it at
  // zero.
  test::AssertWatch asserts;
  struct Case {
    std::string contentType;
    std::string body;
  } cases[] = {
      {"application/sdp", "garbage"},
      {"application/sdp", "v=0\r\nc=XX IP4 h\r\nm=audio\r\n"},
      {"application/sdp", "v=1\r\no=\r\ns=\r\n"},
      {"application/simple-message-summary", "Voice-Message: 99999999999999999999/(/\r\n"},
      {"multipart/mixed;boundary=x", "--x\r\nContent-Type: multipart/mixed;boundary=x\r\n\r\n--x\r\n--x--\r\n"},
      {"multipart/mixed;boundary=x", "--x\r\nContent-Type\r\n:\r\n\r\n--x\r\nContent-Type: /\r\n\r\n--x--"},
      {"multipart/mixed;boundary=\"unterminated", "--\"unterminated\r\n"},
      {"multipart/", "\r\n"},
      {"/", "x"},
  };
  for (const Case& c : cases) {
    std::string text = message("Content-Type: " + c.contentType + "\r\n", c.body);
    Sptr<SipMsg> msg = decode(text);
    ASSERT_TRUE(msg) << c.body;
    std::string before = encode(msg);
    SipContentDataContainer& body = msg->getContentData();
    // Writing each part on its own must not assert either, even for parts that failed to parse.
    for (int i = 0; i < body.getNumParts(); ++i) (void)body.getPart(i)->encode();
    // An SDP part whose session is invalid must leave the written message as it was, the same as a
    // body with no part.
    if (auto sdp = Sptr<SipSdp>::cast(body.getPart(0)); sdp && !sdp->getSession().isValid()) {
      EXPECT_EQ(encode(msg), before) << c.body;
    }
    if (body.getNumParts() == 0) {
      EXPECT_EQ(encode(msg), before) << c.body;
    }
  }
  EXPECT_EQ(asserts.raised(), 0);
}

TEST(SipContentDataContainerTest, ACopyOfAMessageOwnsCopiesOfItsParts) {
  Sptr<SipMsg> msg = decode(fixture("invite_multipart.sip"));
  ASSERT_TRUE(msg);
  ASSERT_EQ(msg->getContentData().getNumParts(), 2);
  std::string original = encode(msg);
  // duplicate copies the parts: the copy's SDP part is a different object, and changing it leaves
  // the source's encoding unchanged.
  Sptr<SipMsg> copy = msg->duplicate();
  EXPECT_EQ(encode(copy), original);
  auto sdp = Sptr<SipSdp>::cast(copy->getContentData().getPart(0));
  ASSERT_TRUE(sdp);
  EXPECT_NE(sdp, msg->getContentData().getPart(0));
  sdp->getSession().setSessionName("copy only");
  EXPECT_EQ(encode(msg), original);
  EXPECT_NE(encode(copy), original);
}

TEST(SipContentDataContainerTest, SetBodyReplacesThePartsAndIsDescribedByTheMessageHeaders) {
  Sptr<SipMsg> msg = decode(fixture("invite_multipart.sip"));
  ASSERT_TRUE(msg);
  ASSERT_EQ(msg->getContentData().getNumParts(), 2);
  // The message's own Content-Type header, replaced here before setBody, describes the new body,
  // so it is read as one sipfrag part.
  msg->removeAll<SipContentType>();
  msg->add(makeSptr<SipContentType>(Data("message"), Data("sipfrag")));
  msg->setBody(Data("SIP/2.0 180 Ringing\r\n"));
  EXPECT_EQ(msg->getBody(), "SIP/2.0 180 Ringing\r\n");
  ASSERT_EQ(msg->getContentData().getNumParts(), 1);
  EXPECT_TRUE(is<SipFrag>(msg->getContentData().getPart(0)));
  std::string text = encode(msg);
  EXPECT_EQ(contentTypeLine(text), "Content-Type: message/sipfrag");
  EXPECT_EQ(bodyOf(text), "SIP/2.0 180 Ringing\r\n");
}

TEST(SipContentDataContainerTest, AMessageSummaryNotifyIsReadAndPassedOnUnchanged) {
  std::string text = fixture("notify_mwi.sip");
  Sptr<SipMsg> msg = decode(text);
  ASSERT_TRUE(msg);
  std::string before = encode(msg);
  auto summary = Sptr<SipMSummary>::cast(msg->getContentData().getPart(0));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->getMessagesWaiting(), "yes");
  // The counts are compared as the text read from the fixture, not as numbers.
  const SipMessageCounts& voice = summary->getCounts(SIP_VOICE_MESSAGE);
  EXPECT_EQ(voice.newCount, "2");
  EXPECT_EQ(voice.oldCount, "8");
  EXPECT_EQ(voice.urgentNew, "0");
  EXPECT_EQ(voice.urgentOld, "2");
  // Reading the summary changes nothing that is written.
  EXPECT_EQ(encode(msg), before);
  EXPECT_EQ(bodyOf(before), bodyOf(text));
}

TEST(SipContentDataContainerTest, SipfragAndXpidfBodiesAreKeptAsText) {
  struct Case {
    const char* file;
    PartCheck check;
  } cases[] = {{"notify_sipfrag.sip", &is<SipFrag>}, {"notify_xpidf.sip", &is<SipPidf>}};
  for (const Case& c : cases) {
    std::string text = fixture(c.file);
    Sptr<SipMsg> msg = decode(text);
    ASSERT_TRUE(msg) << c.file;
    std::string before = encode(msg);
    ASSERT_EQ(msg->getContentData().getNumParts(), 1) << c.file;
    EXPECT_TRUE(c.check(msg->getContentData().getPart(0))) << c.file;
    // These parts keep the body as text, so a part's encode returns the bytes that were read.
    EXPECT_EQ(msg->getContentData().getPart(0)->encode().str(), bodyOf(text)) << c.file;
    EXPECT_EQ(encode(msg), before) << c.file;
  }
}

}  // namespace
}  // namespace vx
