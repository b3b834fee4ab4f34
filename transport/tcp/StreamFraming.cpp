#include "transport/tcp/StreamFraming.hpp"

#include <optional>

namespace vx {

namespace {

using Status = StreamFrame::Status;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// The value of a header line when the line is a Content-Length header, in either form.
std::optional<std::string_view> contentLengthValue(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // A folded line starts with a blank and names no header.
  std::string_view name = line.substr(0, colon);
  if (name.empty() || isBlank(name.front())) return std::nullopt;
  name = trimBlanks(name);
  if (!equalsNoCase(name, "content-length") && !equalsNoCase(name, "l")) return std::nullopt;
  return trimBlanks(line.substr(colon + 1));
}

// Decimal digits only; nothing for any other text or a value past `maxBytes` (checked before
// each step, so no value can wrap around).
std::optional<std::size_t> parseLength(std::string_view text, std::size_t maxBytes) {
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::size_t digit = static_cast<std::size_t>(c - '0');
    if (value > (maxBytes - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

StreamFrame findMessageEnd(std::string_view buffer, std::size_t maxBytes) {
  // Line ends between messages (and the CRLF keep-alives of a client) belong to no message.
  std::size_t lead = 0;
  while (lead < buffer.size() && (buffer[lead] == '\r' || buffer[lead] == '\n')) ++lead;
  if (lead > 0) return {Status::kKeepAlive, lead};

  std::optional<std::size_t> length;
  std::size_t pos = 0;
  bool startLine = true;
  for (;;) {
    std::size_t lf = buffer.find('\n', pos);
    if (lf == std::string_view::npos) {
      // No line end yet: fine while the block can still fit, not once it cannot.
      return {buffer.size() >= maxBytes ? Status::kInvalid : Status::kIncomplete, 0};
    }
    if (lf >= maxBytes) return {Status::kInvalid, 0};
    std::string_view line = buffer.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = lf + 1;
    if (line.empty()) break;
    if (startLine) {
      startLine = false;
      continue;
    }
    if (std::optional<std::string_view> value = contentLengthValue(line)) {
      std::optional<std::size_t> parsed = parseLength(*value, maxBytes);
      // A length that cannot be read, or two that disagree, leave no way to find the next message.
      if (!parsed || (length && *length != *parsed)) return {Status::kInvalid, 0};
      length = parsed;
    }
  }
  // pos <= maxBytes here, so the sum below cannot wrap.
  std::size_t bodyLength = length.value_or(0);
  if (bodyLength > maxBytes - pos) return {Status::kInvalid, 0};
  if (buffer.size() - pos < bodyLength) return {Status::kIncomplete, 0};
  return {Status::kComplete, pos + bodyLength};
}

}  // namespace vx
