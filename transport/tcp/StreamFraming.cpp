#include "transport/tcp/StreamFraming.hpp"

#include <optional>

#include "runtime/log/Assert.hpp"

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

StreamFrame StreamFramer::next(std::string_view buffer) {
  VX_ASSERT(buffer.size() >= searched_);
  // Line ends between messages (and the CRLF keep-alives of a client) belong to no message.
  if (scanned_ == 0) {
    std::size_t lead = 0;
    while (lead < buffer.size() && (buffer[lead] == '\r' || buffer[lead] == '\n')) ++lead;
    if (lead > 0) return finish({Status::kKeepAlive, lead});
  }
  if (!bodyStart_) {
    bool invalid = false;
    if (!scanHeaders(buffer, invalid)) {
      return invalid ? finish({Status::kInvalid, 0}) : StreamFrame{Status::kIncomplete, 0};
    }
  }
  // bodyStart_ <= maxBytes_ here, so the sum below cannot wrap.
  const std::size_t bodyLength = length_.value_or(0);
  if (bodyLength > maxBytes_ - *bodyStart_) return finish({Status::kInvalid, 0});
  if (buffer.size() - *bodyStart_ < bodyLength) return {Status::kIncomplete, 0};
  return finish({Status::kComplete, *bodyStart_ + bodyLength});
}

bool StreamFramer::scanHeaders(std::string_view buffer, bool& invalid) {
  for (;;) {
    std::size_t lf = buffer.find('\n', searched_);
    if (lf == std::string_view::npos) {
      // No line end yet: fine while the block can still fit, not once it cannot.
      searched_ = buffer.size();
      invalid = buffer.size() >= maxBytes_;
      return false;
    }
    if (lf >= maxBytes_) {
      invalid = true;
      return false;
    }
    std::string_view line = buffer.substr(scanned_, lf - scanned_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    scanned_ = searched_ = lf + 1;
    if (line.empty()) {
      bodyStart_ = scanned_;
      return true;
    }
    if (!startLineSeen_) {
      startLineSeen_ = true;
      continue;
    }
    if (std::optional<std::string_view> value = contentLengthValue(line)) {
      std::optional<std::size_t> parsed = parseLength(*value, maxBytes_);
      // A length that cannot be read, or two that disagree, leave no way to find the next message.
      if (!parsed || (length_ && *length_ != *parsed)) {
        invalid = true;
        return false;
      }
      length_ = parsed;
    }
  }
}

StreamFrame StreamFramer::finish(StreamFrame frame) {
  reset();
  return frame;
}

StreamFrame findMessageEnd(std::string_view buffer, std::size_t maxBytes) { return StreamFramer(maxBytes).next(buffer); }

}  // namespace vx
