/*
 * Tests CVXHttpClient against HttpTestServer, which serves queued replies in order and records
 * each request it receives. Get and Send return the HTTP status, or 0 when no answer comes. Post
 * returns true only for status 200. After each call the client holds the body, NUL-terminated, the
 * cookies of that answer, and a log text. Each test clears proxy settings from the environment
 * first so requests go straight to the local server.
 */
#include "runtime/http/CVXHttpClient.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/HttpTestServer.hpp"

namespace vx::test {
namespace {

constexpr unsigned long kConnectTimeout = 5000;
constexpr unsigned long kTransferTimeout = 5000;
constexpr const char* kForm = "application/x-www-form-urlencoded";

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearProxyEnvironment(); }
  // Both timeouts are 5000; one test builds its own client with a 200 transfer timeout.
  CVXHttpClient client_{kConnectTimeout, kTransferTimeout};
};

// For a form post the query of the URL moves into the body and the request line keeps the bare
// path.
TEST_F(HttpClientTest, FormPostSendsTheQueryAsBodyAndThePathAloneInTheRequestLine) {
  HttpTestServer server;
  server.Answer(HttpReply::Ok("<done/>"));
  EXPECT_TRUE(client_.Post(server.Url("/login/form?a=1&b=two"), false, false));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].RequestLine(), "POST /login/form HTTP/1.0");
  EXPECT_EQ(requests[0].Header("Content-Type"), kForm);
  EXPECT_EQ(requests[0].Header("User-Agent"), "CVXHttpClient");
  EXPECT_EQ(requests[0].body, "a=1&b=two");
  EXPECT_EQ(std::string(client_.Body(), client_.BodySize()), "<done/>");
}

// An explicit body replaces the query, which is dropped entirely rather than merged.
TEST_F(HttpClientTest, GivenBodyTakesThePlaceOfTheQuery) {
  HttpTestServer server;
  server.Answer(HttpReply::Ok(""));
  EXPECT_EQ(client_.Send(server.Url("/p?ignored=1"), false, "text/plain", "x=y", false), 200);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].RequestLine(), "POST /p HTTP/1.0");
  EXPECT_EQ(server.Requests()[0].Header("Content-Type"), "text/plain");
  EXPECT_EQ(server.Requests()[0].body, "x=y");
}

// GET keeps the query in the request line and sends neither body nor Content-Type.
TEST_F(HttpClientTest, GetKeepsTheQueryAndSendsNoBodyNorContentType) {
  HttpTestServer server;
  server.Answer(HttpReply::Ok("picture"));
  EXPECT_EQ(client_.Get(server.Url("/logo.bmp?v=2"), false), 200);
  auto request = server.Requests().at(0);
  EXPECT_EQ(request.RequestLine(), "GET /logo.bmp?v=2 HTTP/1.0");
  EXPECT_FALSE(request.Header("Content-Type"));
  EXPECT_TRUE(request.body.empty());
  EXPECT_STREQ(client_.Body(), "picture");
}

// Without Content-Length the client must read until the server closes. The body is at least 5000
// bytes ("0,1,2,...") and has a NUL right after its last byte.
TEST_F(HttpClientTest, AnswerWithoutLengthIsReadToTheEnd) {
  HttpTestServer server;
  std::string big;
  for (int i = 0; big.size() < 5000; ++i) big += std::to_string(i) + ",";
  HttpReply reply = HttpReply::Ok(big);
  reply.sendLength = false;
  server.Answer(reply);
  EXPECT_EQ(client_.Get(server.Url("/big"), false), 200);
  EXPECT_EQ(std::string(client_.Body(), client_.BodySize()), big);
  EXPECT_EQ(client_.Body()[client_.BodySize()], '\0');
}

// Two replies are queued per case, one for the Get and one for the Post, so 201 also counts as a
// failed Post.
TEST_F(HttpClientTest, StatusOfTheAnswerIsReportedAndPostIsTrueOnlyFor200) {
  struct Case {
    int status;
    const char* reason;
  };
  for (Case c : {Case{200, "OK"}, Case{201, "Created"}, Case{404, "Not Found"}, Case{500, "Internal Server Error"}}) {
    HttpTestServer server;
    server.Answer(HttpReply::Status(c.status, c.reason));
    server.Answer(HttpReply::Status(c.status, c.reason));
    EXPECT_EQ(client_.Get(server.Url("/s"), false), c.status);
    EXPECT_EQ(client_.Post(server.Url("/s?a=b"), false, false), c.status == 200) << c.status;
  }
}

// A closed port, an ftp URL, text that is no URL, and an empty string all fail before any request
// arrives. The queued replies are never used, and each failure leaves a log line and an empty
// body.
TEST_F(HttpClientTest, FailuresGiveStatusZeroAndTheLogLine) {
  HttpTestServer server;
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/p";
  for (const std::string& url : {closed, std::string("ftp://127.0.0.1/file"), std::string("not a url"), std::string()}) {
    server.Answer(HttpReply::Ok("never"));
    EXPECT_EQ(client_.Send(url, false, kForm, "", false), 0) << url;
    EXPECT_NE(client_.LogText().find("Request failed with the winnet error "), std::string::npos) << url;
    EXPECT_EQ(client_.BodySize(), 0u);
  }
  EXPECT_TRUE(server.Requests().empty());
}

// The hanging reply accepts the request and never answers; the 200 transfer timeout ends the call
// with status 0.
TEST_F(HttpClientTest, SilentServerEndsInStatusZeroAfterTheTransferTimeOut) {
  HttpTestServer server;
  HttpReply hang;
  hang.hang = true;
  server.Answer(hang);
  CVXHttpClient quick(kConnectTimeout, 200);
  EXPECT_EQ(quick.Get(server.Url("/slow"), false), 0);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Each cookie name ends at the first '=' and each value at the first ';', so "sid=abc=1; Path=/"
// gives sid -> abc=1. The leading space before lang is dropped.
TEST_F(HttpClientTest, SetCookieValuesAreCollectedWithoutTheirAttributes) {
  HttpTestServer server;
  HttpReply reply = HttpReply::Ok("");
  reply.headers = {{"Set-Cookie", "sid=abc=1; Path=/; HttpOnly; Domain=x"},
                   {"Set-Cookie", " lang=fr; expires=Wed, 01 Jan 2031 00:00:00 GMT; secure"}};
  server.Answer(reply);
  server.Answer(HttpReply::Ok(""));
  EXPECT_EQ(client_.Get(server.Url("/c"), false), 200);
  std::map<std::string, std::string> expected{{"sid", "abc=1"}, {"lang", "fr"}};
  EXPECT_EQ(client_.Cookies(), expected);
  EXPECT_EQ(client_.Get(server.Url("/c"), false), 200);
  // The second reply sets no cookie, and the map comes back empty.
  EXPECT_TRUE(client_.Cookies().empty()) << "each request refills the map";
}

TEST_F(HttpClientTest, SelfSignedCertificateIsRefusedUnlessErrorsAreIgnored) {
  HttpTestServer server(HttpTestServer::Scheme::Https);
  server.Answer(HttpReply::Ok("secret"));
  // With certificate errors not ignored, the self-signed server gets no request at all, so the
  // password in the query never leaves.
  EXPECT_EQ(client_.Send(server.Url("/login?pwd=x"), false, kForm, "", false), 0);
  EXPECT_TRUE(server.Requests().empty()) << "nothing may reach an unverified server";

  EXPECT_EQ(client_.Send(server.Url("/login?pwd=x"), false, kForm, "", true), 200);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].body, "pwd=x");
  EXPECT_STREQ(client_.Body(), "secret");
}

TEST_F(HttpClientTest, RedirectionsAreFollowedAFewTimesAndNeverFromHttpsToHttp) {
  HttpTestServer target;
  HttpTestServer hop;
  target.Answer(HttpReply::Ok("arrived"));
  hop.Answer(HttpReply::Redirect(target.Url("/end")));
  EXPECT_EQ(client_.Get(hop.Url("/start"), false), 200);
  EXPECT_STREQ(client_.Body(), "arrived");

  // Ten redirects back to the same URL are queued so the server never runs dry; the client has to
  // give up on its own.
  for (int i = 0; i < 10; ++i) hop.Answer(HttpReply::Redirect(hop.Url("/again")));
  EXPECT_EQ(client_.Get(hop.Url("/again"), false), 0);
  EXPECT_LE(hop.Requests().size(), 1u + 4u) << "at most three redirections after the first request";

  HttpTestServer secure(HttpTestServer::Scheme::Https);
  secure.Answer(HttpReply::Redirect(target.Url("/downgraded")));
  target.Answer(HttpReply::Ok("plain"));
  // An https server redirecting to plain http is refused; target's count stays at the 1 from the
  // first part.
  EXPECT_EQ(client_.Get(secure.Url("/s"), true), 0);
  EXPECT_EQ(target.Requests().size(), 1u) << "the plain server must not be asked";
}

}  // namespace
}  // namespace vx::test
