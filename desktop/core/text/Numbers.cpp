/*
 * Formats and parses numbers with std::to_chars and std::from_chars, which ignore the locale. Both
 * parsers share one template that accepts a value only if the whole text was consumed.
 */
#include "desktop/core/text/Numbers.hpp"

#include <charconv>

namespace vx::desktop {

namespace {

template <typename T>
std::optional<T> parseWhole(std::string_view text) {
  // from_chars does not accept a leading '+', so it is dropped here; "+5" reads as 5.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, a value out of range, or leftover characters such as "12x" or "1 " all give
  // nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string formatInt(long long value) {
  // 24 bytes fit the longest long long, which is 20 characters including the minus sign.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string formatDouble(double value) {
  char buffer[40];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::optional<long long> parseInt(std::string_view text) { return parseWhole<long long>(text); }

std::optional<double> parseDouble(std::string_view text) { return parseWhole<double>(text); }

}  // namespace vx::desktop
