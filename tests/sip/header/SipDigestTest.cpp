// Digest answers: the response for each algorithm and qop form, inputs of any length, and the
// credentials header a request is given.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "sip/header/SipAuthHeaders.hpp"
#include "sip/header/SipDigest.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/SipMsg.hpp"
#include "tests/sip/SipTestSupport.hpp"

namespace vx {
namespace {

// The worked example of RFC 2617 section 3.5.
SipDigestInputs rfcExample() {
  // Every field a qop=auth answer needs is set; the tests change qop, algorithm or the client
  // fields on a copy.
  SipDigestInputs in;
  in.userName = "Mufasa";
  in.realm = "testrealm@host.com";
  in.password = "Circle Of Life";
  in.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  in.cnonce = "0a4f113b";
  in.nonceCount = "00000001";
  in.qop = "auth";
  in.method = "GET";
  in.uri = "/dir/index.html";
  return in;
}

// expected holds the response as lowercase hex text.
struct ResponseCase {
  const char* name;
  const char* qop;
  const char* algorithm;
  const char* expected;
};

// Expected values computed independently from the RFC 2617 formulas, except that the auth-int
// entity hash is 32 zero bytes (what this side hashes) rather than the hash of a body. The
// session key hashes the hex text of the first hash, as RFC 7616 writes it (the raw 16 bytes
// would give 68c13aa36c0e5ab2e1e1e684dacc873b).
constexpr ResponseCase kResponseCases[] = {
    {"rfc 2617 example", "auth", "", "6629fae49393a05397450978507c4ef1"},
    {"explicit MD5", "auth", "MD5", "6629fae49393a05397450978507c4ef1"},
    {"no qop: RFC 2069 form", "", "", "670fd8c2df070c60b045671b8b24ff02"},
    {"session key, lower case", "auth", "md5-sess", "8e3825c57e897f5a0dec6c2d4e5059d0"},
    {"session key, as servers write it", "auth", "MD5-sess", "8e3825c57e897f5a0dec6c2d4e5059d0"},
    {"session key, upper case", "auth", "MD5-SESS", "8e3825c57e897f5a0dec6c2d4e5059d0"},
    {"integrity qop", "auth-int", "", "621037287e5db3121f6eb590991dca30"},
};

// Only qop and algorithm vary. The first two cases agree, so an empty algorithm means MD5, and the
// three session spellings agree, so that name is matched without regard to case.
TEST(SipDigestTest, ResponseForEachAlgorithmAndQop) {
  for (const ResponseCase& c : kResponseCases) {
    SCOPED_TRACE(c.name);
    SipDigestInputs in = rfcExample();
    // An empty qop selects the older form, in which cnonce and nonceCount take no part.
    in.qop = c.qop;
    in.algorithm = c.algorithm;
    EXPECT_EQ(computeDigestResponse(in).str(), c.expected);
  }
}

// Only the required fields are set, so no qop applies and the older form is used.
TEST(SipDigestTest, LongInputsAreHashedWhole) {
  std::string password(2000, 'x');
  SipDigestInputs in;
  in.userName = "alice";
  in.realm = "r";
  in.password = password;
  in.nonce = "n";
  in.method = "REGISTER";
  in.uri = "sip:r";
  EXPECT_EQ(computeDigestResponse(in).str(), "436ff597f75e11d9009301dabf3eac4b");
  // The 1023-byte prefix must hash differently from the 2000-byte whole, so every byte of the
  // password reaches the hash.
  password.resize(1023);
  in.password = password;
  EXPECT_EQ(computeDigestResponse(in).str(), "c20dc66c3ca31f84738b5166ecfce9af");
}

class SipDigestCredentialsTest : public ::testing::Test {
 protected:
  // The inputs make a qop=auth answer with an opaque value. The message is a REGISTER that already
  // carries two Authorization headers, so the tests can see what replacement does to them.
  SipDigestCredentialsTest() {
    in_.userName = "alice";
    in_.realm = "example.com";
    in_.password = "secret";
    in_.nonce = "abc";
    in_.cnonce = "0123456789abcdef0123456789abcdef";
    in_.nonceCount = "00000001";
    in_.qop = "auth";
    in_.method = "REGISTER";
    in_.uri = "sip:example.com";
    in_.opaque = "xyz";
    msg_ = SipMsg::decode(Data(
        "REGISTER sip:example.com SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
        "From: <sip:alice@example.com>;tag=1\r\n"
        "To: <sip:alice@example.com>\r\n"
        "Call-ID: c1\r\n"
        "CSeq: 2 REGISTER\r\n"
        "Authorization: Digest username=\"old\", response=\"0\"\r\n"
        "Authorization: Digest username=\"older\", response=\"1\"\r\n"
        "Content-Length: 0\r\n\r\n"));
  }

  SipDigestInputs in_;
  Sptr<SipMsg> msg_;
};

TEST_F(SipDigestCredentialsTest, ReplacesEveryEarlierHeaderWithOneAnswer) {
  ASSERT_TRUE(msg_);
  // setDigestCredentials removes every header of the chosen type and adds one answer. Parameters
  // follow in the order username, realm, nonce, response, qop, uri, cnonce, nc, opaque, with qop
  // and nc written bare and the rest quoted.
  ASSERT_TRUE(setDigestCredentials(*msg_, SIP_AUTHORIZATION_HDR, in_));
  ASSERT_EQ(msg_->count<SipAuthorization>(), 1);
  EXPECT_EQ(msg_->get<SipAuthorization>()->encode().str(),
            "Authorization: Digest username=\"alice\", realm=\"example.com\", nonce=\"abc\", "
            "response=\"b1c608cfeedaf34547c3cae5a34734e5\", qop=auth, uri=\"sip:example.com\", "
            "cnonce=\"0123456789abcdef0123456789abcdef\", nc=00000001, opaque=\"xyz\"\r\n");
}

TEST_F(SipDigestCredentialsTest, EmptyInputsAreLeftOutAndProxyCredentialsAreSeparate) {
  ASSERT_TRUE(msg_);
  // Cleared inputs give no parameter at all, while the algorithm, once given, is written out.
  in_.qop = in_.cnonce = in_.nonceCount = in_.opaque = "";
  in_.algorithm = "MD5";
  ASSERT_TRUE(setDigestCredentials(*msg_, SIP_PROXY_AUTHORIZATION_HDR, in_));
  // Setting Proxy-Authorization leaves both Authorization headers untouched.
  EXPECT_EQ(msg_->count<SipAuthorization>(), 2);
  ASSERT_EQ(msg_->count<SipProxyAuthorization>(), 1);
  Sptr<SipProxyAuthorization> header = msg_->get<SipProxyAuthorization>();
  EXPECT_EQ(header->getParam("algorithm").str(), "MD5");
  EXPECT_TRUE(header->getParam("qop").empty());
  EXPECT_EQ(header->getParam("response").str(), computeDigestResponse(in_).str());
}

TEST_F(SipDigestCredentialsTest, RefusesAHeaderTypeThatIsNotCredentials) {
  ASSERT_TRUE(msg_);
  // A challenge header type is refused with false, and the message is left as it was.
  EXPECT_FALSE(setDigestCredentials(*msg_, SIP_WWW_AUTHENTICATE_HDR, in_));
  EXPECT_EQ(msg_->count<SipAuthorization>(), 2);
}

// A request answering the challenge of RFC 2617's worked example.
class SipChallengeAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The request uses the example's method and URI, so its responses can be compared with the
    // example. It carries a stale Proxy-Authorization to show that a 401-style answer leaves it
    // alone.
    request_ = Sptr<SipCommand>::cast(SipMsg::decode(Data(
        "GET /dir/index.html SIP/2.0\r\nCSeq: 1 GET\r\n"
        "Proxy-Authorization: Digest username=\"stale\", response=\"0\"\r\n\r\n")));
    ASSERT_TRUE(request_);
  }

  // The answer to a WWW-Authenticate of the example with the given tail.
  Sptr<SipAuthorization> answer(const std::string& challengeTail, const char* scheme = "Digest") {
    // The challenge always holds the example's realm and nonce; the tail adds qop, opaque or
    // algorithm.
    SipWwwAuthenticate challenge(Data(std::string(scheme) + " realm=\"testrealm@host.com\", "
                                      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"" + challengeTail));
    // Each call must succeed and leave exactly one Authorization, so the answer from an earlier
    // call in the same test is replaced.
    EXPECT_TRUE(answerChallenge(*request_, challenge, "Mufasa", "Circle Of Life"));
    EXPECT_EQ(request_->count<SipAuthorization>(), 1);
    return request_->get<SipAuthorization>();
  }

  // The response computed independently from what the answer says it used.
  Data expectedResponse(const SipAuthorization& header, const char* algorithm = "") {
    // The cnonce is random, so the client fields are read back from the answer. They are held in
    // local Data because the inputs take views, which must point at text that lives until
    // computeDigestResponse returns.
    Data cnonce = header.getParam("cnonce");
    Data qop = header.getParam("qop");
    Data nc = header.getParam("nc");
    SipDigestInputs in = rfcExample();
    in.cnonce = cnonce.view();
    in.qop = qop.view();
    in.nonceCount = nc.view();
    in.algorithm = algorithm;
    return computeDigestResponse(in);
  }

  Sptr<SipCommand> request_;
};

TEST_F(SipChallengeAnswerTest, WithoutQopTheAnswerIsTheRfc2069Form) {
  // With no qop offered, the answer has no qop, cnonce or nc, and the opaque value is echoed as
  // the last parameter.
  Sptr<SipAuthorization> header = answer(", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
  EXPECT_EQ(header->getParam("response"), "670fd8c2df070c60b045671b8b24ff02");
  EXPECT_EQ(header->encode().str(),
            "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", response=\"670fd8c2df070c60b045671b8b24ff02\", "
            "uri=\"/dir/index.html\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n");
  // A 401 is answered with Authorization; the proxy's credentials are another matter.
  EXPECT_EQ(request_->count<SipProxyAuthorization>(), 1);
}

TEST_F(SipChallengeAnswerTest, AnyQopOfferedIsAnsweredWithAuthAndANewClientNonce) {
  // Every offer, even auth-int alone, quoted or bare, gets qop=auth, nc 00000001 and a 32-digit
  // hex cnonce. No algorithm is added when the challenge named none.
  for (const char* qop : {", qop=\"auth\"", ", qop=\"auth,auth-int\"", ", qop=\"auth-int\"", ", qop=auth-int"}) {
    SCOPED_TRACE(qop);
    Sptr<SipAuthorization> header = answer(qop);
    EXPECT_EQ(header->getParam("qop"), "auth");
    EXPECT_EQ(header->getParam("nc"), "00000001");
    EXPECT_TRUE(std::regex_match(header->getParam("cnonce").str(), std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(header->getParam("response"), expectedResponse(*header));
    EXPECT_EQ(header->getParam("algorithm"), "");
  }
  Data first = answer(", qop=auth")->getParam("cnonce");
  // Two answers to the same challenge must carry different client nonces.
  EXPECT_NE(answer(", qop=auth")->getParam("cnonce"), first);
}

TEST_F(SipChallengeAnswerTest, TheSessionAlgorithmIsRecognisedAsServersWriteItAndEchoed) {
  // The algorithm is echoed as the server wrote it, and the response follows the session form
  // rather than plain MD5.
  Sptr<SipAuthorization> header = answer(", qop=\"auth\", algorithm=MD5-sess");
  EXPECT_EQ(header->getParam("algorithm"), "MD5-sess");
  EXPECT_EQ(header->getParam("response"), expectedResponse(*header, "md5-sess"));
  EXPECT_NE(header->getParam("response"), expectedResponse(*header, "MD5"));
}

TEST_F(SipChallengeAnswerTest, TheAlgorithmIsEchoedOnlyWhenItIsAToken) {
  struct Case {
    const char* tail;
    const char* ending;  // of the answer after the uri
  };
  // A quoted token is echoed bare. A value holding a comma, semicolon, space or equals sign is
  // left out entirely.
  const Case cases[] = {
      {", algorithm=\"MD5\"", ", algorithm=MD5\r\n"},
      {", algorithm=MD5-sess.v2_!%*+`'~", ", algorithm=MD5-sess.v2_!%*+`'~\r\n"},
      // Written bare, these would add parameters to the answer.
      {", algorithm=\"MD5, realm=x\"", "\r\n"},
      {", algorithm=\"MD5;x=1\"", "\r\n"},
      {", algorithm=\"MD5 x\"", "\r\n"},
      {", algorithm=\"MD5=\"", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    std::string text = answer(c.tail)->encode().str();
    const std::string uri = "uri=\"/dir/index.html\"";
    ASSERT_NE(text.find(uri), std::string::npos) << text;
    // Only the part after the uri parameter is compared, where an echoed algorithm would appear.
    EXPECT_EQ(text.substr(text.find(uri) + uri.size()), c.ending) << text;
  }
}

TEST_F(SipChallengeAnswerTest, ParameterNamesOfTheChallengeAreMatchedIgnoringCase) {
  // The scheme and the parameter names are matched without regard to case, and the response comes
  // out in the older form since no qop is given.
  SipWwwAuthenticate challenge(
      Data("digest Realm=\"testrealm@host.com\", NONCE=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\""));
  ASSERT_TRUE(answerChallenge(*request_, challenge, "Mufasa", "Circle Of Life"));
  Sptr<SipAuthorization> header = request_->get<SipAuthorization>();
  EXPECT_EQ(header->getParam("nonce"), "dcd98b7102dd2f0e8b11d0f600bfb0c093");
  EXPECT_EQ(header->getParam("response"), "670fd8c2df070c60b045671b8b24ff02");
}

TEST_F(SipChallengeAnswerTest, AProxyChallengeIsAnsweredWithProxyCredentialsInPlaceOfTheOldOnes) {
  SipProxyAuthenticate challenge(Data("Digest realm=\"testrealm@host.com\", nonce=\"n2\", qop=\"auth\""));
  // A Proxy-Authenticate challenge replaces the stale Proxy-Authorization, and no Authorization is
  // added.
  ASSERT_TRUE(answerChallenge(*request_, challenge, "Mufasa", "Circle Of Life"));
  ASSERT_EQ(request_->count<SipProxyAuthorization>(), 1);
  EXPECT_EQ(request_->get<SipProxyAuthorization>()->getParam("nonce"), "n2");
  EXPECT_EQ(request_->count<SipAuthorization>(), 0);
}

TEST_F(SipChallengeAnswerTest, OnlyADigestChallengeIsAnswered) {
  Data before = request_->encode();
  // A Basic challenge, a credentials header given as the challenge, and an empty challenge are all
  // refused. The request must stay byte for byte as it was.
  EXPECT_FALSE(answerChallenge(*request_, SipWwwAuthenticate(Data("Basic realm=\"r\"")), "u", "p"));
  EXPECT_FALSE(answerChallenge(*request_, SipAuthorization(Data("Digest realm=\"r\", nonce=\"n\"")), "u", "p"));
  EXPECT_FALSE(answerChallenge(*request_, SipWwwAuthenticate(Data()), "u", "p"));
  EXPECT_EQ(request_->encode(), before);
}

TEST_F(SipChallengeAnswerTest, ANonceOfAnyLengthIsAnsweredWhole) {
  // A 5000-byte nonce must be copied into the answer whole and hashed whole; hashing only its
  // first 1023 bytes gives a different response.
  std::string nonce(5000, 'n');
  SipWwwAuthenticate challenge(Data("Digest realm=\"r\", nonce=\"" + nonce + "\""));
  ASSERT_TRUE(answerChallenge(*request_, challenge, "u", "p"));
  Sptr<SipAuthorization> header = request_->get<SipAuthorization>();
  EXPECT_EQ(header->getParam("nonce").length(), 5000u);
  SipDigestInputs in;
  in.userName = "u";
  in.realm = "r";
  in.password = "p";
  in.nonce = nonce;
  in.method = "GET";
  in.uri = "/dir/index.html";
  EXPECT_EQ(header->getParam("response"), computeDigestResponse(in));
  nonce.resize(1023);
  in.nonce = nonce;
  EXPECT_NE(header->getParam("response"), computeDigestResponse(in));
}

}  // namespace
}  // namespace vx
