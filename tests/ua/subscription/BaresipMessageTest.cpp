// Instant messages between the phone and baresip, both registered with kamailio.
#include <gtest/gtest.h>

#include "tests/ua/support/BaresipPeer.hpp"
#include "tests/ua/support/KamailioServer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;

// A real SIP server and a peer client exchange messages with the phone in both directions, and
// each text must arrive byte for byte.
TEST(BaresipMessages, MessagesGoBothWaysThroughKamailio) {
  test::KamailioServer kamailio(test::KamailioOptions{});
  ASSERT_TRUE(kamailio.ready()) << kamailio.log();
  test::TestPhone phone(test::phoneConfig("alice", "secret"), kamailio.hostPort());
  ASSERT_TRUE(phone.start());
  // The phone's account 0 must be registered before the peer starts, so the server can route the
  // peer's message to it.
  ASSERT_TRUE(phone.notify.waitForAccountState(0, REGISTRATIONSTATE_REGISTERED)) << kamailio.log();

  const std::string fromBaresip = "Gr\xC3\xBC\xC3\x9F" "e aus baresip";
  test::BaresipOptions options;
  options.account = "sip:bob@example.test";
  options.password = "secret";
  options.proxy = kamailio.hostPort();
  options.contact = "sip:alice@example.test";
  // The peer is given alice as its contact, and its commands message that contact with the text.
  options.commands = {"/contact_next", "/message " + fromBaresip};
  test::BaresipPeer baresip(options);
  ASSERT_TRUE(test::waitFor([&] { return !phone.notify.messages().empty(); }, 10s)) << baresip.log() << kamailio.log();
  EXPECT_EQ(phone.notify.messages()[0].text, fromBaresip);
  EXPECT_EQ(phone.notify.messages()[0].from, "sip:bob@example.test");

  // The phone sends only once the server holds a binding for bob, so its MESSAGE has a place to be
  // delivered.
  ASSERT_TRUE(test::waitFor([&] { return !kamailio.bindings("bob", "example.test").empty(); }, 10s)) << baresip.log();
  const std::string fromPhone = "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e, \xE4\xB8\x96\xE7\x95\x8C";
  // The text is passed as given; success is checked in the peer's trace, right after the blank
  // line that ends the headers.
  ASSERT_TRUE(phone.agent->MessageSend("bob", fromPhone));
  // The MESSAGE as baresip received it, in its SIP trace.
  EXPECT_TRUE(test::waitFor([&] { return baresip.log().find("\r\n\r\n" + fromPhone) != std::string::npos; }, 10s))
      << baresip.log() << kamailio.log();
}

}  // namespace
}  // namespace vx
