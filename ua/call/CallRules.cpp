/*
 * Turns dialled text into an account and a SIP URL, strips control characters from host text,
 * bounds reject codes, converts DTMF digits to and from INFO signal numbers, and cuts names to
 * whole UTF-8 characters; none of it keeps state.
 */
#include "ua/call/CallRules.hpp"

#include <charconv>
#include <cstring>

#include "sip/url/SipUrl.hpp"
#include "ua/call/CallDefaults.hpp"

namespace vx::call {
namespace {

constexpr std::size_t kPrefixedMinimum = 3;

bool isNumberText(std::string_view text) {
  return !text.empty() && text.find_first_not_of(kNumberCharacters) == std::string_view::npos;
}

}  // namespace

std::optional<DialTarget> dialTarget(std::string_view text, std::string_view accountHost, bool hasAccount1) {
  DialTarget target;
  // The prefix is only taken with a character after it, so "#0" alone is dialled as a number; "#1"
  // without account 1 stays in the text, e.g. "#1234" becomes user "%231234" on account 0.
  if (text.size() >= kPrefixedMinimum && text.substr(0, 2) == "#0") {
    text.remove_prefix(2);
  } else if (text.size() >= kPrefixedMinimum && text.substr(0, 2) == "#1" && hasAccount1) {
    target.account = 1;
    text.remove_prefix(2);
  }
  std::string clean = headerSafe(text);
  if (isNumberText(clean)) {
    std::string digits;
    for (char c : clean) {
      if (std::strchr(kNumberDropped, c)) continue;
      // The '#' is written escaped in the URL's user part, e.g. "555-12#" gives "55512%23".
      if (c == '#') {
        digits += "%23";
      } else {
        digits += c;
      }
    }
    // Text made only of dropped characters gives no digits, and without an account host no number
    // URL can be formed.
    if (digits.empty() || accountHost.empty()) return std::nullopt;
    target.url = "sip:" + digits + "@" + std::string(accountHost) + ";user=" + kPhoneUserParam;
    return target;
  }
  try {
    SipUrl url{Data(clean)};
    if (url.getHost().empty()) return std::nullopt;
    target.url = url.encode().str();
  } catch (const SipUrlParserException&) {
    return std::nullopt;
  }
  return target;
}

std::string headerSafe(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    clean += c;
  }
  return clean;
}

std::int32_t rejectCode(std::int32_t code) {
  return code >= kRejectCodeMin && code <= kRejectCodeMax ? code : kDefaultRejectCode;
}

std::optional<std::string> infoSignalBody(char digit) {
  // Lower-case a..d map to the upper-case signals; '\0' is excluded because strchr would find the
  // terminator.
  if (digit >= 'a' && digit <= 'd') digit = static_cast<char>(digit - 'a' + 'A');
  const char* at = digit == '\0' ? nullptr : std::strchr(kInfoSignals, digit);
  if (!at) return std::nullopt;
  // The signal number is the character's index in kInfoSignals, e.g. '*' gives 10 and '!' gives
  // 16.
  return "Signal = " + std::to_string(at - kInfoSignals);
}

std::optional<char> infoSignalDigit(std::string_view body) {
  constexpr std::string_view kKey = "Signal";
  std::size_t at = body.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  body.remove_prefix(at + kKey.size());
  while (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
  if (body.empty() || body.front() != '=') return std::nullopt;
  body.remove_prefix(1);
  while (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
  unsigned long value = 0;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  // kInfoSignals holds 17 signals at indexes 0..16, so a larger or unreadable value gives nothing.
  if (error != std::errc() || end == body.data() || value > static_cast<unsigned long>(kMaxInfoSignal)) {
    return std::nullopt;
  }
  return kInfoSignals[value];
}

std::string validUtf8(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx
    // 4; a continuation or invalid lead byte gives 0.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    bool whole = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (whole) out.append(text.substr(i, length));
    // A broken sequence moves on by one byte only, so the bytes after it are tried again as lead
    // bytes.
    i += whole ? length : 1;
  }
  return out;
}

}  // namespace vx::call
