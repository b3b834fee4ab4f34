// The three transports as our URIs and Vias show them.
#include "sip/url/SipTransport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// Names match in any case but otherwise exactly. A trailing blank, an empty name or any other
// transport yields nullopt.
TEST(SipTransportTest, TheSettingNamesAnyCaseAndNothingElse) {
  struct Case {
    const char* name;
    std::optional<SipTransport> expected;
  };
  const Case cases[] = {
      {"UDP", SipTransport::kUdp}, {"tcp", SipTransport::kTcp}, {"TLS", SipTransport::kTls},
      {"Tls", SipTransport::kTls}, {"", std::nullopt},           {"SCTP", std::nullopt},
      {"TLS ", std::nullopt},      {"tls-sctp", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSipTransport(c.name), c.expected) << c.name;
}

TEST(SipTransportTest, OurUrisTakeTheSchemeAndParameterOfTheTransport) {
  struct Case {
    const char* given;
    SipTransport transport;
    const char* expected;
  };
  const Case cases[] = {
      {"sip:alice@127.0.0.2:5070", SipTransport::kUdp, "sip:alice@127.0.0.2:5070"},
      {"sip:alice@127.0.0.2:5070", SipTransport::kTcp, "sip:alice@127.0.0.2:5070;transport=tcp"},
      {"sip:alice@127.0.0.2:5070", SipTransport::kTls, "sips:alice@127.0.0.2:5070"},
      // The old ";transport=tls" form, or one of another transport, never stays beside sips:.
      {"sip:example.test;transport=tls", SipTransport::kTls, "sips:example.test"},
      {"sip:example.test;transport=udp", SipTransport::kTls, "sips:example.test"},
      {"sips:example.test", SipTransport::kTcp, "sip:example.test;transport=tcp"},
  };
  for (const Case& c : cases) {
    SipUrl url(std::string(c.given));
    // UDP leaves a plain sip: URI, and TCP adds ";transport=tcp". TLS switches the scheme to sips:
    // and removes any transport parameter. TCP applied to a sips: URI brings back sip:.
    markTransport(url, c.transport);
    EXPECT_EQ(url.encode(), c.expected) << c.given;
  }
}

TEST(SipTransportTest, TlsHasItsOwnPortAndSrvService) {
  const SipTransportTraits& tls = traitsOf(SipTransport::kTls);
  EXPECT_STREQ(tls.name, "TLS");
  EXPECT_EQ(tls.defaultPort, 5061);
  // A TLS SRV lookup uses the sips service over the tcp protocol. Its default port of 5061 differs
  // from TCP's 5060.
  EXPECT_STREQ(tls.srvService, "sips");
  EXPECT_STREQ(tls.srvProtocol, "tcp");
  EXPECT_EQ(traitsOf(SipTransport::kTcp).defaultPort, 5060);
}

}  // namespace
}  // namespace vx
