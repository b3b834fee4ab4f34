/*
 * Cuts SDP line text into fields and turns fields into numbers and host/port pairs. Both splitters
 * share one loop, filling either a vector or the in-place SdpFields, and hand back views into the
 * caller's text, so that text must outlive the pieces. The number readers never fail: sdpAtoi
 * wraps and sdpStrtol clamps.
 */
#include "sip/sdp/SdpText.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vx::detail {

namespace {

template <typename Pieces>
void splitInto(Pieces& pieces, std::string_view text, char delimiter) {
  // Each pass takes the text up to the next delimiter and skips an empty stretch. "a,,b," gives
  // "a" then "b", and empty text gives no pieces at all.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(delimiter, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string_view> sdpSplit(std::string_view text, char delimiter) {
  std::vector<std::string_view> pieces;
  // The pieces number at most one more than the delimiters, so this reserve means the pushes never
  // reallocate.
  pieces.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter)) + 1);
  splitInto(pieces, text, delimiter);
  return pieces;
}

SdpFields sdpFields(std::string_view text, char delimiter) {
  SdpFields fields;
  splitInto(fields, text, delimiter);
  return fields;
}

std::uint32_t sdpAtoi(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Unsigned arithmetic: a peer's long number wraps instead of overflowing.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  }
  // Negation is done in unsigned arithmetic. "-5" gives 2^32-5, which sdpAtoiSigned reads back as
  // -5.
  return negative ? 0u - value : value;
}

std::int32_t sdpStrtol(std::string_view text) {
  std::string copy(text);
  // strtol needs a terminated string, which a view does not promise, so the field is copied first.
  long value = std::strtol(copy.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

void sdpSplitHostPort(std::string_view field, std::string& host, std::int32_t& port) {
  std::size_t colon = field.find(':');
  host = std::string(field.substr(0, colon));
  if (colon != std::string_view::npos) port = sdpAtoiSigned(field.substr(colon + 1));
}

}  // namespace vx::detail
