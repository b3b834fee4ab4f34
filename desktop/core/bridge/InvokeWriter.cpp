#include "desktop/core/bridge/InvokeWriter.hpp"

#include <charconv>
#include <cmath>

namespace vx::bridge {
namespace {

// "%f" of the largest double needs 309 digits, six decimals and a sign.
constexpr std::size_t kNumberBuffer = 330;
// U+FFFD in UTF-8.
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

std::string element(std::string_view tag, std::string_view content) {
  std::string out;
  out.reserve(tag.size() * 2 + content.size() + 5);
  out.append("<").append(tag).append(">").append(content).append("</").append(tag).append(">");
  return out;
}

// The length of the well-formed UTF-8 sequence at `at` that XML may carry, or 0.
std::size_t validSequence(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  unsigned char second = byte(at + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F)) {
    return 0;  // overlong, a surrogate, or beyond U+10FFFF
  }
  if (lead == 0xEF && second == 0xBF && (byte(at + 2) == 0xBE || byte(at + 2) == 0xBF)) return 0;  // U+FFFE, U+FFFF
  return length;
}

}  // namespace

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += "&apos;"; continue;
      // Written as references so that a parser keeps them as they are rather than normalising them.
      case '\t': out += "&#9;"; continue;
      case '\n': out += "&#10;"; continue;
      case '\r': out += "&#13;"; continue;
      default: break;
    }
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x80) {
      out += c;
    } else if (std::size_t length = byte >= 0x80 ? validSequence(text, i) : 0) {
      out.append(text.substr(i, length));
      i += length - 1;
    } else {
      // Control characters and broken UTF-8 (a caller's name comes from the network) cannot be
      // carried in XML at all; the page sees the replacement character instead.
      out += kReplacementCharacter;
    }
  }
  return out;
}

std::string formatPageNumber(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[kNumberBuffer];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (error != std::errc()) return "0.000000";
  return std::string(buffer, end);
}

InvokeWriter::InvokeWriter(std::string_view name) {
  xml_.append("<invoke name=\"").append(xmlEscape(name)).append("\"><arguments>");
}

InvokeWriter& InvokeWriter::text(std::string_view value) {
  xml_ += element("string", xmlEscape(value));
  return *this;
}

InvokeWriter& InvokeWriter::integer(long long value) {
  xml_ += element("number", std::to_string(value));
  return *this;
}

InvokeWriter& InvokeWriter::number(double value) {
  xml_ += element("number", formatPageNumber(value));
  return *this;
}

std::string InvokeWriter::finish() {
  xml_ += "</arguments></invoke>";
  return std::move(xml_);
}

std::string invokeWithoutArguments(std::string_view name) {
  return "<invoke name=\"" + xmlEscape(name) + "\"></invoke>";
}

std::string stringReply(std::string_view text) { return element("string", xmlEscape(text)); }

std::string buildResultXMLArrayString(const InvokeArguments& values) {
  std::string out = "<array>";
  for (std::size_t i = 0; i < values.size(); ++i) {
    const InvokeArgument& v = values[i];
    std::string value;
    switch (v.type()) {
      case ArgumentType::Text: value = element("string", xmlEscape(v.text())); break;
      case ArgumentType::Number: value = element("number", formatPageNumber(v.number())); break;
      case ArgumentType::Boolean: value = v.boolean() ? "<true/>" : "<false/>"; break;
      case ArgumentType::Null: value = "<null/>"; break;
    }
    out.append("<property id=\"").append(std::to_string(i)).append("\">").append(value).append("</property>");
  }
  return out + "</array>";
}

}  // namespace vx::bridge
