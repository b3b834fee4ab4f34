/*
 * Checks what the user typed into the pages and shapes text for storage. It covers port numbers,
 * the signalling port's accepted range, SIP URIs the stack can parse, and text cut to the size its
 * parameter holds.
 */
#include "control/sheet/SheetInputs.hpp"

#include "control/sheet/SheetDefaults.hpp"
#include "sip/url/SipUrl.hpp"

namespace vx::sheet {

std::optional<std::uint32_t> ParsePort(const std::string& text) {
  // The five-digit limit keeps the sum below 100000, so it cannot overflow before the 65535 check.
  // Leading zeros are accepted, so "00080" gives 80.
  if (text.empty() || text.size() > kMaxPortDigits) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port > kMaxPort) return std::nullopt;
  return port;
}

bool IsAcceptedSignalingPort(std::uint32_t port) {
  return port == 0 || (port >= kMinSignalingPort && port <= kMaxPort);
}

bool IsParsableSipUri(const std::string& text) {
  for (char c : text) {
    // Spaces, control characters and DEL are refused before parsing.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;  // the parser would stop there
  }
  try {
    SipUrl url(text);
    const Data& port = url.getPort();
    // The URI needs a host, and any port it gives must be 1 to 65535: "sip:a@h:0" is refused.
    return !url.getHost().empty() && (port.empty() || ParsePort(std::string(port.view())).value_or(0) != 0);
  } catch (const SipUrlParserException&) {
    return false;
  }
}

std::string StoredText(const std::string& text, std::size_t bytes) {
  std::string out = text.substr(0, text.find_last_not_of(" \t") + 1);
  if (text.find_first_not_of(" \t") == std::string::npos) out.clear();
  if (out.size() <= bytes) return out;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;  // at a character's start
  return out.substr(0, end);
}

}  // namespace vx::sheet
