// What a server's certificate must name, read from the name the account gives its server, and
// the client context that refuses what it cannot check.
#include "transport/tls/TlsIdentity.hpp"

#include <gtest/gtest.h>

#include <string>

#include "transport/tls/TlsClientContext.hpp"

namespace vx {
namespace {

// An address keeps its dotted form without brackets, and a host name is lower-cased and loses a
// trailing dot. Text that is refused yields no identity at all.
TEST(TlsIdentityTest, AnAddressIsCheckedAsAnAddressAndANameAsANameSentAsServerName) {
  using Kind = TlsIdentity::Kind;
  struct Case {
    const char* given;
    // An empty kind means TlsIdentity::of must refuse the given text.
    std::optional<Kind> kind;
    const char* name;
  };
  const Case cases[] = {
      {"127.0.0.20", Kind::kAddress, "127.0.0.20"},
      {"[127.0.0.1]", Kind::kAddress, "127.0.0.1"},
      {"sip.example.test", Kind::kHostName, "sip.example.test"},
      {"SIP.Example.TEST.", Kind::kHostName, "sip.example.test"},
      {"a-b.c1.test", Kind::kHostName, "a-b.c1.test"},
      {"localhost", Kind::kHostName, "localhost"},
      // Nothing that a certificate could be matched against.
      {"", std::nullopt, ""},
      {".", std::nullopt, ""},
      {"10.0.0.256", std::nullopt, ""},
      {"1.2.3", std::nullopt, ""},
      {"-bad.example.test", std::nullopt, ""},
      {"bad-.example.test", std::nullopt, ""},
      {"two..dots.test", std::nullopt, ""},
      {"with space.test", std::nullopt, ""},
      {"*.example.test", std::nullopt, ""},
      {"host.test\nVia: x", std::nullopt, ""},
      {"under_score.test", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::optional<TlsIdentity> identity = TlsIdentity::of(c.given);
    // The assertion ends the test on a mismatch, so *c.kind below is read only when a kind was
    // expected.
    ASSERT_EQ(identity.has_value(), c.kind.has_value()) << c.given;
    if (!identity) continue;
    EXPECT_EQ(identity->kind, *c.kind) << c.given;
    EXPECT_EQ(identity->name, c.name) << c.given;
    // An address, even a valid one, is never sent as a server name.
    EXPECT_EQ(identity->sendsServerName(), *c.kind == Kind::kHostName) << c.given;
  }
}

TEST(TlsIdentityTest, ALabelPastItsLengthIsNoName) {
  EXPECT_TRUE(TlsIdentity::of(std::string(63, 'a') + ".test"));
  // A label may be at most 63 bytes; one more makes the whole text no name.
  EXPECT_FALSE(TlsIdentity::of(std::string(64, 'a') + ".test"));
  // A whole name of 253 bytes is the longest.
  const std::string label(63, 'a');
  // Three labels of 63 bytes, three dots and 61 bytes make 253; with 62 bytes the name reaches 254
  // and is refused.
  EXPECT_TRUE(TlsIdentity::of(label + "." + label + "." + label + "." + std::string(61, 'b')));
  EXPECT_FALSE(TlsIdentity::of(label + "." + label + "." + label + "." + std::string(62, 'b')));
}

TEST(TlsClientContextTest, AContextIsMadeOnlyForAServerItCanCheckAndACaFileItCanRead) {
  struct Case {
    const char* serverName;
    const char* caFile;
    const char* error;  // part of the error text; empty when the context is made
  };
  const Case cases[] = {
      {"sip.example.test", "", ""},
      {"127.0.0.20", "", ""},
      {"", "", "cannot be checked"},
      {"sip.example.test", "/nonexistent/ca.pem", "/nonexistent/ca.pem cannot be read"},
      {"sip.example.test", "/dev/null", "cannot be read"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::shared_ptr<TlsClientContext> context = TlsClientContext::create({c.serverName, c.caFile}, error);
    // A context must exist exactly when no error text is expected.
    EXPECT_EQ(context != nullptr, *c.error == '\0') << c.serverName << " " << c.caFile << ": " << error;
    // In the success cases the empty string is found at position 0, so this holds trivially; the
    // check below that error is empty covers those cases instead.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (context) {
      EXPECT_TRUE(error.empty()) << error;
    }
  }
}

}  // namespace
}  // namespace vx
