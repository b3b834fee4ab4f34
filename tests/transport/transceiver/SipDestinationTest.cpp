// Where responses and requests are sent, and how received requests get their Via marked.
#include <gtest/gtest.h>

#include "tests/runtime/log/LogCapture.hpp"
#include "sip/header/SipVia.hpp"
#include "transport/transceiver/IncomingVia.hpp"
#include "transport/transceiver/SipDestination.hpp"

namespace vx {
namespace {

// Appends From, To, Call-ID and CSeq after the start line, so each string in `headers` must
// already end in CRLF. An empty `headers` gives a message with no Via at all.
Sptr<SipMsg> message(const std::string& startLine, const std::string& headers) {
  Sptr<SipMsg> msg = SipMsg::decode(Data(startLine + "\r\n" + headers +
                                         "From: <sip:a@example.com>;tag=1\r\nTo: <sip:b@example.com>\r\n"
                                         "Call-ID: c1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_TRUE(msg) << startLine;
  return msg;
}

std::string printable(HostAddress address) { return address.getPrintable().str(); }

TEST(ResponseDestination, FollowsTheTopVia) {
  struct Case {
    const char* via;
    const char* expected;
  } cases[] = {
      {"SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK1", "10.0.0.1:5070"},
      {"SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK1", "10.0.0.1:5060"},
      {"SIP/2.0/UDP 10.0.0.1:5070;received=192.0.2.4;branch=z9hG4bK1", "192.0.2.4:5070"},
      {"SIP/2.0/UDP 10.0.0.1:5070;received=192.0.2.4;rport=41000;branch=z9hG4bK1", "192.0.2.4:41000"},
      // maddr wins over received, and keeps the sent-by port.
      {"SIP/2.0/UDP 10.0.0.1:5070;maddr=192.0.2.9;received=192.0.2.4;rport=41000", "192.0.2.9:5070"},
      // A maddr name is never looked up: received and rport, else the sent-by, stand.
      {"SIP/2.0/UDP 10.0.0.1:5070;maddr=slow.example;received=192.0.2.4;rport=41000", "192.0.2.4:41000"},
      {"SIP/2.0/UDP 10.0.0.1:5070;maddr=slow.example;branch=z9hG4bK1", "10.0.0.1:5070"},
  };
  // Each response carries only the Via of its case, so that Via alone decides the destination.
  for (const Case& c : cases) {
    Sptr<SipMsg> response = message("SIP/2.0 200 OK", std::string("Via: ") + c.via + "\r\n");
    std::optional<HostAddress> destination = responseDestination(*response);
    ASSERT_TRUE(destination) << c.via;
    EXPECT_EQ(printable(*destination), c.expected) << c.via;
  }
}

TEST(ResponseDestination, NothingWithoutAViaHost) {
  // Sending it to an empty host would send it to this machine.
  Sptr<SipMsg> response = message("SIP/2.0 200 OK", "");
  // With no Via there is no host to use, so no address is returned.
  EXPECT_FALSE(responseDestination(*response));
}

// A first Route with `lr` decides the destination. Without one, the Request-URI does, and its
// `maddr` replaces its host; a missing port is 5060 either way.
TEST(RequestDestination, LooseRouteElseRequestUri) {
  struct Case {
    const char* requestUri;
    const char* routes;
    const char* expected;
  } cases[] = {
      {"sip:bob@10.0.0.2:5080", "", "10.0.0.2:5080"},
      {"sip:bob@10.0.0.2", "", "10.0.0.2:5060"},
      {"sip:bob@10.0.0.2;maddr=10.0.0.7", "", "10.0.0.7:5060"},
      {"sip:bob@10.0.0.2", "Route: <sip:10.0.0.3:5090;lr>, <sip:10.0.0.4;lr>\r\n", "10.0.0.3:5090"},
      // A strict first route has already been moved into the Request-URI by the sender.
      {"sip:10.0.0.2:5081", "Route: <sip:10.0.0.3:5090>\r\n", "10.0.0.2:5081"},
  };
  for (const Case& c : cases) {
    Sptr<SipMsg> request =
        message(std::string("OPTIONS ") + c.requestUri + " SIP/2.0", std::string("Via: SIP/2.0/UDP 10.0.0.1\r\n") + c.routes);
    std::optional<HostAddress> destination = requestDestination(*request);
    ASSERT_TRUE(destination) << c.requestUri;
    EXPECT_EQ(printable(*destination), c.expected) << c.requestUri << " " << c.routes;
  }
}

// A tel: Request-URI yields no destination, and the refusal is written to the log.
TEST(RequestDestination, RefusesAUrlThatIsNotSip) {
  test::LogCapture log(2);
  Sptr<SipMsg> request = message("OPTIONS tel:+15551234 SIP/2.0", "Via: SIP/2.0/UDP 10.0.0.1\r\n");
  EXPECT_FALSE(requestDestination(*request));
  EXPECT_NE(log.text().find("Attempting to send message to a non-sip URL, discarding"), std::string::npos);
}

// markIncomingVia returns true only when it changes the Via. A Via that names `rport` gets the
// source port and a `received`, even when the sent-by host matches the source. Otherwise
// `received` is added only when the sent-by host differs from the source or is a name. A Via that
// already holds the source values is left as it is.
TEST(IncomingVia, MarksOnlyWhatDiffersOrAsksForRport) {
  struct Case {
    const char* via;
    const char* sourceHost;
    const char* expectedVia;  // nullptr: unchanged
    bool rportText;
  } cases[] = {
      {"SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK1", "192.0.2.1", nullptr, false},
      {"SIP/2.0/UDP 192.168.1.10:5060;rport;branch=z9hG4bK1", "203.0.113.7",
       "SIP/2.0/UDP 192.168.1.10:5060;rport=41000;received=203.0.113.7;branch=z9hG4bK1", true},
      {"SIP/2.0/UDP 192.0.2.1:5060;rport;branch=z9hG4bK1", "192.0.2.1",
       "SIP/2.0/UDP 192.0.2.1:5060;rport=41000;received=192.0.2.1;branch=z9hG4bK1", true},
      {"SIP/2.0/UDP 192.168.1.10:5060;branch=z9hG4bK1", "203.0.113.7",
       "SIP/2.0/UDP 192.168.1.10:5060;received=203.0.113.7;branch=z9hG4bK1", false},
      // A name is never looked up: it always gets the source address.
      {"SIP/2.0/UDP localhost:5060;branch=z9hG4bK1", "127.0.0.1",
       "SIP/2.0/UDP localhost:5060;received=127.0.0.1;branch=z9hG4bK1", false},
      // What the sender wrote into received or rport itself is replaced by the source.
      {"SIP/2.0/UDP 192.0.2.1:5060;received=198.51.100.66;branch=z9hG4bK1", "192.0.2.1",
       "SIP/2.0/UDP 192.0.2.1:5060;received=192.0.2.1;branch=z9hG4bK1", false},
      {"SIP/2.0/UDP 192.0.2.1:5060;rport=9999;received=198.51.100.66;branch=z9hG4bK1", "192.0.2.1",
       "SIP/2.0/UDP 192.0.2.1:5060;rport=41000;received=192.0.2.1;branch=z9hG4bK1", true},
      {"SIP/2.0/UDP 192.0.2.1:5060;rport=41000;received=192.0.2.1;branch=z9hG4bK1", "192.0.2.1", nullptr, false},
  };
  for (const Case& c : cases) {
    test::LogCapture log(2);
    Sptr<SipMsg> request = message("OPTIONS sip:b@example.com SIP/2.0", std::string("Via: ") + c.via + "\r\n");
    // The source port 41000 is the value every marked `rport` in the table expects.
    request->setReceivedFrom(c.sourceHost, "41000");
    EXPECT_EQ(markIncomingVia(*request), c.expectedVia != nullptr) << c.via;
    std::string via = request->get<SipVia>(0)->encode().str();
    std::string expected = std::string("Via: ") + (c.expectedVia ? c.expectedVia : c.via) + "\r\n";
    EXPECT_EQ(via, expected) << c.via;
    // The "Add a received tag and rPort tag" line is logged only in the cases where the Via asked
    // for rport and was marked.
    EXPECT_EQ(log.text().find("Add a received tag and rPort tag") != std::string::npos, c.rportText) << c.via;
  }
}

}  // namespace
}  // namespace vx
