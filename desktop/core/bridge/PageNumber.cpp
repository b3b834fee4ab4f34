/*
 * Reads page numbers with std::from_chars, which does not depend on the locale, after skipping
 * leading blanks and a single plus sign. The double is then range-checked into an int or a volume,
 * and NaN marks text whose value overflowed.
 */
#include "desktop/core/bridge/PageNumber.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "desktop/core/bridge/BridgeDefaults.hpp"

namespace vx::bridge {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

double parsePageNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && isBlank(text[at])) ++at;
  // from_chars takes a minus sign but not a plus sign.
  if (at + 1 < text.size() && text[at] == '+' && text[at + 1] != '-') ++at;
  double value = 0;
  auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  (void)end;
  // NaN is chosen because it fails the isfinite test in pageInteger and pageVolume, so an
  // overflowed value is rejected rather than clamped.
  if (error == std::errc::result_out_of_range) return std::numeric_limits<double>::quiet_NaN();
  if (error != std::errc()) return 0;
  return value;
}

std::optional<int> pageInteger(double value) {
  if (!std::isfinite(value) || value < kMinPageInteger || value > kMaxPageInteger) return std::nullopt;
  // The cast truncates toward zero, so 3.9 gives 3 and -3.9 gives -3.
  return static_cast<int>(value);
}

std::optional<double> pageVolume(double value) {
  if (!std::isfinite(value) || value < 0 || value > kMaxVolume) return std::nullopt;
  return value;
}

}  // namespace vx::bridge
