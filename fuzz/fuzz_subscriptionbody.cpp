// libFuzzer target of the subscription bodies: reads the input as a presence document (PIDF or
// XPIDF) and as a message summary, as a received NOTIFY's body is read, and checks that the
// state is one the host knows and that every count reads as the dialog reads it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/AbortOnAssert.hpp"
#include "sip/body/SipMSummary.hpp"
#include "ua/subscription/PresenceDocument.hpp"

namespace {

[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "%s broken\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::fuzz::abortOnAssert();
  const vx::Data body(std::string_view(reinterpret_cast<const char*>(data), size));

  vx::tPresenceStates state = vx::readPresenceDocument(body);
  if (state < vx::PRESENCESTATE_OFFLINE || state > vx::PRESENCESTATE_OUTTOLUNCH) fail("presence state in range");

  vx::SipMSummary summary(body);
  if (!summary.isValid()) return 0;
  (void)summary.getMessagesWaiting().view();
  (void)summary.getMessageAccount().encode();
  for (std::size_t c = 0; c < vx::kSipMessageClassCount; ++c) {
    const vx::SipMessageCounts& counts = summary.getCounts(static_cast<vx::SipMessageClass>(c));
    for (const vx::Data* count : {&counts.newCount, &counts.oldCount, &counts.urgentNew, &counts.urgentOld}) {
      if (!count->empty()) (void)count->toInt();
    }
  }
  if (summary.encode().view() != body.view()) fail("summary writes back what it read");
  return 0;
}
