/*
 * Checks how HostAddress reads text into a host, port, upper port and defaulted mark, how strictly
 * it reads dotted quads, how resolve() turns a name or bracketed address into an IPv4 value and
 * logs the result, and how printing, setPort, equals and isSameNumericHost behave. Most tests are
 * tables walked in a loop, and SCOPED_TRACE makes a failure name its input. The ip helper gives
 * the value each resolved or parsed address must equal. LogCapture collects the debugger-bound log
 * lines that the resolve tests search.
 */
#include "transport/udp/HostAddress.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "runtime/log/LogConfig.hpp"
#include "tests/runtime/log/LogCapture.hpp"

namespace vx {
namespace {

// Returns the s_addr that inet_pton produces for a dotted quad, in network byte order, which is
// the form getIpV4 and parseDotted are compared against. The result of inet_pton is not checked,
// and the zero-initialised address would come back as 0 on a failed parse, so every call here
// passes a valid literal.
std::uint32_t ip(const char* dotted) {
  in_addr address{};
  ::inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

TEST(HostAddressTest, TextFormsGiveHostPortsAndWhetherThePortWasDefaulted) {
  struct Case {
    const char* text;
    std::uint16_t defaultPort;
    std::uint16_t defaultUpper;
    const char* host;
    std::uint16_t port;
    std::uint16_t upper;
    bool defaulted;
  } cases[] = {
      {"alice@10.0.0.5:5070", 5060, 0, "10.0.0.5", 5070, 0, false},
      {"proxy.example.com", 5060, 0, "proxy.example.com", 5060, 0, true},
      {"10.0.0.1:5060-5062", 0, 0, "10.0.0.1", 5060, 5062, false},
      {"10.0.0.1", 5060, 5070, "10.0.0.1", 5060, 5070, true},
      {"10.0.0.1:0", 5060, 0, "10.0.0.1", 5060, 0, true},
      {"10.0.0.1:99999", 5060, 0, "10.0.0.1", 5060, 0, true},
      {"10.0.0.1:5061-0", 0, 5070, "10.0.0.1", 5061, 5070, false},
      {"10.0.0.1:x", 5060, 0, "10.0.0.1", 5060, 0, true},
      {"a@b@10.0.0.1:7", 0, 0, "b@10.0.0.1", 7, 0, false},
      {"[10.1.2.3]:5060", 0, 0, "[10.1.2.3]", 5060, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HostAddress address(Data(c.text), c.defaultPort, c.defaultUpper);
    EXPECT_EQ(address.getHostName(), c.host);
    EXPECT_EQ(address.getPort(), c.port);
    EXPECT_EQ(address.getUpperPort(), c.upper);
    EXPECT_EQ(address.isPortDefaulted(), c.defaulted);
    // The source text is the whole input as given, including the user part and any brackets.
    EXPECT_EQ(address.getSourceText(), c.text);
  }
}

// An empty host is expected to become the name gethostname reports, both when the text holds only
// a port and when it is empty.
TEST(HostAddressTest, AnEmptyHostIsThisMachine) {
  char name[256] = {};
  // gethostname need not terminate a truncated name, so the zeroed buffer is passed one byte short
  // and always ends in a null.
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ(HostAddress(Data(":5070")).getHostName(), name);
  EXPECT_EQ(HostAddress(Data("")).getHostName(), name);
}

TEST(HostAddressTest, DottedAddressesAreReadStrictly) {
  // The table shows what parseDotted accepts: exactly four decimal parts of 0 to 255, each pair
  // split by a single dot, optionally inside a complete pair of brackets. Leading zeros are read
  // as decimal, so "010" gives 10. Spaces, empty parts, hex, a missing close bracket or a part too
  // long to fit are refused.
  struct Case {
    const char* text;
    const char* value;  // null: not a dotted address
  } cases[] = {
      {"192.168.1.10", "192.168.1.10"}, {"[10.1.2.3]", "10.1.2.3"}, {"010.0.0.1", "10.0.0.1"},
      {"255.255.255.255", "255.255.255.255"}, {"256.1.1.1", nullptr}, {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr}, {" 1.2.3.4", nullptr}, {"1. 2.3.4", nullptr}, {"1.2.3.4 ", nullptr},
      {"1..2.3", nullptr}, {"", nullptr}, {"a.b.c.d", nullptr}, {"1.2.3.99999999999", nullptr},
      {"[1.2.3.4", nullptr}, {"0x7f.0.0.1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t value = 0;
    bool dotted = HostAddress::parseDotted(c.text, value);
    EXPECT_EQ(dotted, c.value != nullptr);
    // The parsed value is only compared when parseDotted accepted the text; on refusal its content
    // is not checked.
    if (dotted && c.value != nullptr) {
      EXPECT_EQ(value, ip(c.value));
    }
  }
}

// The resolved address and the printable form drop the brackets, while the log line names the host
// as written next to the result.
TEST(HostAddressTest, ABracketedDottedAddressResolvesAndPrints) {
  test::LogCapture log(logconfig::kOutputDebugger);
  HostAddress address(Data("[10.1.2.3]:5060"));
  EXPECT_TRUE(address.resolve());
  EXPECT_EQ(address.getIpV4(), ip("10.1.2.3"));
  EXPECT_EQ(address.getIpName(), "10.1.2.3");
  EXPECT_EQ(address.getPrintable(), "10.1.2.3:5060");
  EXPECT_NE(log.text().find("Host: [10.1.2.3] resolved to: 10.1.2.3:5060"), std::string::npos) << log.text();
}

TEST(HostAddressTest, ANameIsLookedUpAndAnUnknownNameStaysUnresolvedForTheNextTry) {
  test::LogCapture log(logconfig::kOutputDebugger);
  HostAddress local(Data("localhost:5060"));
  EXPECT_TRUE(local.resolve());
  EXPECT_EQ(local.getIpName(), "127.0.0.1");
  EXPECT_EQ(local.getHostName(), "localhost");

  HostAddress unknown(Data("no-such-host.invalid:5060"));
  EXPECT_FALSE(unknown.resolve());
  EXPECT_FALSE(unknown.isResolved());
  EXPECT_EQ(unknown.getIpV4(), HostAddress::kUnresolved);
  EXPECT_EQ(unknown.getIpName(), "no-such-host.invalid");
  EXPECT_EQ(unknown.getPrintable(), "no-such-host.invalid:5060");
  EXPECT_NE(log.text().find("Could not resolve Address for (no-such-host.invalid), error: "), std::string::npos)
      << log.text();
}

// An address built from a number is resolved at once and has no host name. Its printable form adds
// "-upper" only when the upper port is non-zero.
TEST(HostAddressTest, PrintableFormShowsTheUpperPortOnlyWhenSet) {
  EXPECT_EQ(HostAddress(ip("10.0.0.1"), 5060, 5062).getPrintable(), "10.0.0.1:5060-5062");
  HostAddress number(ip("10.0.0.1"), 5060);
  EXPECT_TRUE(number.isResolved());
  EXPECT_TRUE(number.getHostName().empty());
  EXPECT_EQ(number.getPrintable(), "10.0.0.1:5060");
}

// An explicit setPort clears both the upper port taken from the default and the defaulted mark.
TEST(HostAddressTest, SettingThePortDropsTheRangeAndTheDefaultedMark) {
  HostAddress address(Data("10.0.0.1"), 5060, 5070);
  address.setPort(6000);
  EXPECT_EQ(address.getPort(), 6000);
  EXPECT_EQ(address.getUpperPort(), 0);
  EXPECT_FALSE(address.isPortDefaulted());
}

TEST(HostAddressTest, EqualityComparesResolvedAddressPortAndUpperPort) {
  HostAddress text(Data("127.0.0.1:5060"));
  HostAddress number(ip("127.0.0.1"), 5060);
  HostAddress name(Data("localhost:5060"));
  HostAddress otherPort(ip("127.0.0.1"), 5061);
  HostAddress range(ip("127.0.0.1"), 5060, 5062);
  EXPECT_TRUE(text.equals(number));
  EXPECT_TRUE(name.equals(number));
  EXPECT_FALSE(text.equals(otherPort));
  EXPECT_FALSE(text.equals(range));
}

// The dispatch thread compares a Via host with the source address; a name is never looked up,
// so "localhost" does not match 127.0.0.1.
TEST(HostAddressTest, NumericHostComparisonNeverResolvesNames) {
  // Two equal names compare unequal, and so do two empty strings, so both sides must read as
  // dotted addresses. Brackets and leading zeros do not stop a match.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"10.0.0.1", "10.0.0.1", true}, {"10.0.0.1", "[10.0.0.1]", true}, {"010.0.0.1", "10.0.0.1", true},
      {"10.0.0.1", "10.0.0.2", false}, {"localhost", "127.0.0.1", false}, {"pc.example.com", "pc.example.com", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(HostAddress::isSameNumericHost(c.a, c.b), c.same);
  }
}

}  // namespace
}  // namespace vx
