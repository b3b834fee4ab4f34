#include "desktop/core/bridge/InvokeWriter.hpp"

#include <charconv>
#include <cmath>

namespace vx::bridge {
namespace {

// "%f" of the largest double needs 309 digits, six decimals and a sign.
constexpr std::size_t kNumberBuffer = 330;

std::string element(std::string_view tag, std::string_view content) {
  std::string out;
  out.reserve(tag.size() * 2 + content.size() + 5);
  out.append("<").append(tag).append(">").append(content).append("</").append(tag).append(">");
  return out;
}

}  // namespace

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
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
