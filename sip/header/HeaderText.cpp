/*
 * Implements the text helpers the header classes parse and encode with: token and UTF-8 checks,
 * quoting and unquoting, percent-encoding, the refusal of API values holding line breaks, and the
 * framing of a header line. An encoder takes the Data from startLine, appends its value, then
 * hands it to endLine, which adds CRLF or returns empty Data instead. The wire name and the
 * combinedLine and splitAtCommas flags come from headerInfo for the type.
 */
#include "sip/header/HeaderText.hpp"

#include <utility>

#include "runtime/log/Log.hpp"
#include "sip/data/TextCodec.hpp"
#include "sip/url/BaseUrl.hpp"

namespace vx::detail {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

constexpr std::string_view kTokenMarks = "-.!%*_+`'~";

bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kTokenMarks.find(c) != std::string_view::npos;
}

}  // namespace

void logParseError(const char* message) { Log(kSipLogChannel, LOG_ERROR, "%s", message); }

bool holdsLineBreakOrNul(std::string_view value) {
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return true;
  }
  return false;
}

bool isToken(std::string_view text) {
  for (char c : text) {
    if (!isTokenChar(c)) return false;
  }
  // Empty text is not a token, even though the loop finds no bad byte.
  return !text.empty();
}

bool acceptApiValue(std::string_view value, const char* what) {
  if (!holdsLineBreakOrNul(value)) return true;
  Log(kSipLogChannel, LOG_ERROR, "%s refused: it holds CR, LF or NUL", what);
  return false;
}

std::size_t findUnquoted(std::string_view text, char c) {
  bool inQuote = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char b = text[i];
    if (inQuote) {
      if (b == '\\') {
        // Skips the escaped byte so an escaped quote does not end the quoted part; a backslash as
        // the last byte just ends the loop.
        ++i;
      } else if (b == '"') {
        inQuote = false;
      }
    } else if (b == c) {
      return i;
    } else if (b == '"') {
      inQuote = true;
    }
  }
  return std::string_view::npos;
}

void appendQuoted(Data& out, std::string_view text) {
  out += '"';
  std::size_t from = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Copies each run between special bytes with one append; a"b becomes "a\"b".
    if (text[at] != '"' && text[at] != '\\') continue;
    out.append(text.substr(from, at - from));
    out += '\\';
    out += text[at];
    from = at + 1;
  }
  out.append(text.substr(from));
  out += '"';
}

Data unquote(std::string_view text) {
  if (text.empty() || text.front() != '"') return Data(text);
  Data out;
  out.reserve(text.size());
  for (std::size_t i = 1; i < text.size(); ++i) {
    char b = text[i];
    // The first unescaped quote ends the string; anything after it is dropped.
    if (b == '"') break;
    // A backslash as the last byte is kept as a literal byte.
    if (b == '\\' && i + 1 < text.size()) b = text[++i];
    out += b;
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    // Only lead bytes of sequences are accepted: C0, C1, F5 upward and any continuation byte in
    // lead position make the text invalid.
    std::size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                  : lead >= 0xF0 && lead <= 0xF4   ? 4
                                                                   : 0;
    if (n == 0 || n > text.size() - i) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if (!isContinuation(static_cast<unsigned char>(text[i + k]))) return false;
    }
    i += n;
  }
  return true;
}

Data asUtf8(std::string_view text) { return isValidUtf8(text) ? Data(text) : eightBitToUtf8(text); }

Data percentEncode(std::string_view text, std::string_view allowed) {
  static constexpr char kHex[] = "0123456789abcdef";
  Data out;
  out.reserve(text.size());
  for (char c : text) {
    if (allowed.find(c) != std::string_view::npos) {
      out += c;
    } else {
      auto b = static_cast<unsigned char>(c);
      out += '%';
      // A byte outside allowed, such as a space, becomes %20.
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

Data startLine(SipHeaderType type, std::size_t valueSizeHint) {
  const SipHeaderInfo& info = headerInfo(type);
  Data out;
  if (info.combinedLine) {
    // Combined-line types get neither name nor line end; only the value is written.
    out.reserve(valueSizeHint);
    return out;
  }
  out.reserve(info.wireName.size() + valueSizeHint + 4);
  out.append(info.wireName).append(": ");
  return out;
}

Data endLine(SipHeaderType type, Data& out) {
  const SipHeaderInfo& info = headerInfo(type);
  if (info.splitAtCommas) {
    // Only the value is checked, past the "Name: " that startLine wrote.
    std::size_t valueStart = info.combinedLine ? 0 : info.wireName.size() + 2;
    bool leftOpen = false;
    // Commas inside quotes or angle brackets pass, so <sip:a;x=1,2> is written while a,b is
    // refused; leftOpen is not consulted.
    if (cut::findOutside(out.view().substr(valueStart), ",", true, true, leftOpen) != std::string_view::npos) {
      Log(kSipLogChannel, LOG_ERROR, "%.*s not written: a comma would split it", static_cast<int>(info.wireName.size()),
          info.wireName.data());
      return Data();
    }
  }
  if (!info.combinedLine) out.append("\r\n");
  // Moving leaves the caller's out empty, since Data's move clears its source.
  return std::move(out);
}

void addField(SipHeaderFields& fields, const char* name, const Data& value) {
  // Empty values are skipped, so getFields lists only what is set.
  if (!value.empty()) fields.emplace_back(name, value);
}

void addParamFields(SipHeaderFields& fields, const SipParameterList& params) {
  for (const auto& [name, value] : params.getParams()) {
    // A parameter without a value is listed by its name alone, e.g. lr; one with a value as ttl=5.
    fields.emplace_back("param", value.empty() ? name : name + "=" + value);
  }
}

}  // namespace vx::detail
