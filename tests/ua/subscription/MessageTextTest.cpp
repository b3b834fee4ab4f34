// The character sets of instant messages: UTF-8 on the wire, UTF-8 to the host.
#include <gtest/gtest.h>

#include "ua/subscription/MessageText.hpp"

namespace vx {
namespace {

struct TextCase {
  const char* name;
  std::string in;
  std::string charset;
  std::string out;
};

TEST(MessageText, ToTheWire) {
  const TextCase cases[] = {
      {"ascii", "hello", "", "hello"},
      {"utf-8 stays", "Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\x96\xE7\x95\x8C", "", "Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\x96\xE7\x95\x8C"},
      {"latin-1 becomes utf-8", "Gr\xFC\xDF" "e", "", "Gr\xC3\xBC\xC3\x9F" "e"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(messageToWire(Data(c.in)).str(), c.out) << c.name;
}

TEST(MessageText, FromTheWire) {
  const TextCase cases[] = {
      {"utf-8 without charset", "\xC3\xA9t\xC3\xA9 \xE4\xB8\x96", "", "\xC3\xA9t\xC3\xA9 \xE4\xB8\x96"},
      {"utf-8 named", "\xC3\xA9", "UTF-8", "\xC3\xA9"},
      {"utf-8 named in quotes", "\xC3\xA9", "\"utf-8\"", "\xC3\xA9"},
      {"latin-1 named", "\xE9t\xE9", "ISO-8859-1", "\xC3\xA9t\xC3\xA9"},
      // Bytes that are no UTF-8 are read as Latin-1, so the host never gets broken text.
      {"invalid utf-8", "caf\xE9", "", "caf\xC3\xA9"},
      {"latin-1 named, bytes valid as utf-8", "\xC3\xA9", "iso-8859-1", "\xC3\x83\xC2\xA9"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(messageFromWire(Data(c.in), Data(c.charset)).str(), c.out) << c.name;
  }
}

}  // namespace
}  // namespace vx
