// Every function of every table, with every short list of argument types and long lists of one
// type: none may throw or read past its arguments, whatever a page sends.
#include <gtest/gtest.h>

#include "desktop/core/bridge/BillingFlashProxy.hpp"
#include "desktop/core/bridge/ContactCardFlashProxy.hpp"
#include "desktop/core/bridge/FlashCall.hpp"
#include "desktop/core/bridge/FlashProxy.hpp"
#include "desktop/core/bridge/InvokeWriter.hpp"
#include "desktop/core/bridge/MainFlashProxy.hpp"
#include "desktop/core/bridge/SearchFlashProxy.hpp"
#include "tests/desktop/bridge/BridgeFakes.hpp"

namespace vx::bridge {
namespace {

// Seven argument forms, among them an empty string, which the parser reads as null, NaN, and a
// number too large for a double.
const char* const kValues[] = {"<string>x</string>", "<string></string>", "<number>3</number>",
                               "<number>nan</number>", "<number>-1e999</number>", "<true/>", "<null/>"};
// Every ordered list of up to this many values, over all seven forms, is tried: 7 + 49 + 343
// lists.
constexpr std::size_t kFullDepth = 3;
// Past kFullDepth only repeats of a single form are tried, up to this many arguments.
constexpr std::size_t kLongest = 8;

// Builds the empty list, then every ordered combination of 1 to kFullDepth values, then each form
// repeated kFullDepth + 1 through kLongest times: 1 + 7 + 49 + 343 + 7 × 5 = 435 lists.
std::vector<std::string> argumentLists() {
  std::vector<std::string> lists{""};
  std::vector<std::string> level{""};
  for (std::size_t depth = 1; depth <= kFullDepth; ++depth) {
    std::vector<std::string> next;
    for (const std::string& prefix : level) {
      for (const char* v : kValues) next.push_back(prefix + v);
    }
    lists.insert(lists.end(), next.begin(), next.end());
    level = std::move(next);
  }
  for (const char* v : kValues) {
    std::string repeated;
    for (std::size_t n = 1; n <= kLongest; ++n) {
      repeated += v;
      // Repeats up to kFullDepth long are already among the combinations, so only longer ones are
      // added.
      if (n > kFullDepth) lists.push_back(repeated);
    }
  }
  return lists;
}

TEST(FunctionTables, AnyArgumentsAreHandledWithoutFault) {
  struct Table {
    MovieKind kind;
    std::span<const BridgeFunction> functions;
  };
  // The common functions run as the main page. The billing table runs against the billing host,
  // and every other table runs against the main host.
  const Table tables[] = {{MovieKind::Main, commonFunctions()},         {MovieKind::Main, mainFunctions()},
                          {MovieKind::Billing, billingFunctions()},     {MovieKind::ContactCard, contactCardFunctions()},
                          {MovieKind::Search, searchFunctions()}};
  const std::vector<std::string> lists = argumentLists();
  std::size_t calls = 0;
  for (const Table& t : tables) {
    for (const BridgeFunction& f : t.functions) {
      for (const std::string& arguments : lists) {
        // A fresh program for each call, so no state carries over between calls; the three windows
        // are marked open so that functions looking for them find them.
        test::FakeProgram p;
        p.windows.markOpen("vmSearch");
        p.windows.markOpen("vmBilling");
        p.windows.markOpen("_CContactCardWnd_card-17");
        HostWindow* host = t.kind == MovieKind::Billing ? &p.billingHost : &p.mainHost;
        std::string xml = "<invoke name=\"" + xmlEscape(f.name) + "\" returntype=\"xml\"><arguments>" + arguments +
                          "</arguments></invoke>";
        std::optional<std::string> reply;
        // Every request asks for an XML reply, so onFlashCall must return one even for arguments a
        // function rejects.
        EXPECT_NO_THROW(reply = onFlashCall(xml, t.kind, p.context, host)) << xml;
        EXPECT_TRUE(reply.has_value()) << xml;
        ++calls;
      }
    }
  }
  // With 435 lists per function, more than 10000 calls needs at least 23 functions across the
  // tables, which catches a table that has gone empty.
  EXPECT_GT(calls, 10000u);
}

}  // namespace
}  // namespace vx::bridge
