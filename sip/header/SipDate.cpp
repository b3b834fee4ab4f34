/*
 * Reads and writes RFC 1123-style dates and the Date, Expires and Retry-After headers built on
 * them. SipDateValue::decode pulls words in a fixed order: weekday, day, month, year, time, zone.
 * It checks each word against a name table or a numeric range and stops at the first failure, so
 * earlier parts stay set and later ones stay -1. encode writes text only when every part is set.
 * SipExpires holds either a delta or a date, chosen by a comma in the text, and SipRetryAfter
 * reads a delta, an optional nested comment and then parameters.
 */
#include "sip/header/SipDate.hpp"

#include <cstdio>

#include "runtime/log/Log.hpp"
#include "sip/header/HeaderText.hpp"
#include "sip/url/BaseUrl.hpp"

namespace vx {
namespace {

constexpr std::string_view kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// A zone is matched case-insensitively and stored with the spelling from this table.
constexpr std::string_view kZones[] = {"UT", "GMT", "CST", "CDT", "EST", "EDT", "PST", "PDT", "MST", "MDT"};

// Limits of the numeric parts, inclusive.
constexpr int kMaxDay = 31;
constexpr int kMinYear = 1000;
constexpr int kMaxYear = 9999;
constexpr int kMaxHours = 23;
constexpr int kMaxMinutes = 59;
constexpr int kMaxSeconds = 60;  // a leap second
// Four digits keep the running value at most 9999, so the int cannot overflow.
constexpr std::size_t kMaxNumberDigits = 4;

template <std::size_t N>
int indexOf(const std::string_view (&names)[N], std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (Data::equalsNoCase(names[i], name)) return static_cast<int>(i);
  }
  return -1;
}

// A number of one to four digits within [low, high], or -1.
int readNumber(std::string_view text, int low, int high) {
  // Example: "07" with range 1..31 gives 7; "32", "+5" and "12345" give -1.
  if (text.empty() || text.size() > kMaxNumberDigits) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high ? value : -1;
}

// Cuts the next word off the text: words are separated by blanks, tabs and commas.
std::string_view nextWord(std::string_view& text) {
  // Example: for " Sat, 13 Nov" it returns "Sat" and leaves ", 13 Nov", whose leading comma and
  // blank the next call skips.
  std::size_t start = text.find_first_not_of(" \t,");
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  std::size_t end = text.find_first_of(" \t,");
  std::string_view word = text.substr(0, end);
  // When no separator follows, the whole rest is the word and the text becomes empty.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  return word;
}

bool fail(const char* message) {
  detail::logParseError(message);
  return false;
}

}  // namespace

SipDateValue::SipDateValue(std::string_view text) {
  if (!decode(text)) detail::logParseError("Failed to Decode in ParseDate of Date :(");
}

bool SipDateValue::decode(std::string_view text) {
  // Each part is assigned before its check, so a failed part holds -1 and the parts after it are
  // never read.
  if ((weekday_ = indexOf(kWeekdays, nextWord(text))) < 0) return fail("Failed to Decode in setWeekday of Date :(");
  if ((day_ = readNumber(nextWord(text), 1, kMaxDay)) < 0) return fail("Failed to Decode in setDay of Date :(");
  if ((month_ = indexOf(kMonths, nextWord(text))) < 0) return fail("Failed to Decode in setMonth of Date :(");
  if ((year_ = readNumber(nextWord(text), kMinYear, kMaxYear)) < 0) return fail("Failed to Decode in setYear of Date :(");
  std::string_view time = nextWord(text);
  std::size_t first = time.find(':');
  // Two colons are required; with only one, second is npos and the time fails.
  std::size_t second = first == std::string_view::npos ? first : time.find(':', first + 1);
  if (second == std::string_view::npos) return fail("Failed to Decode in setTime of Date :(");
  // Example: "23:29:00" has colons at 2 and 5, giving "23", "29" and "00". "1:2:3:4" fails,
  // because the seconds part "3:4" holds a colon.
  if ((hours_ = readNumber(time.substr(0, first), 0, kMaxHours)) < 0 ||
      (minutes_ = readNumber(time.substr(first + 1, second - first - 1), 0, kMaxMinutes)) < 0 ||
      (seconds_ = readNumber(time.substr(second + 1), 0, kMaxSeconds)) < 0) {
    return fail("Failed to Decode in setTime of Date :(");
  }
  // Any text after the zone is ignored.
  std::string_view zone = nextWord(text);
  int zoneIndex = indexOf(kZones, zone);
  if (zoneIndex < 0) return fail("Failed to Decode in setZone of Date :(");
  // The zone is set last, so a non-empty zone_ means the whole decode succeeded.
  zone_.assign(kZones[zoneIndex]);
  return true;
}

bool SipDateValue::isComplete() const {
  return weekday_ >= 0 && day_ >= 0 && month_ >= 0 && year_ >= 0 && hours_ >= 0 && minutes_ >= 0 && seconds_ >= 0 &&
         !zone_.empty();
}

Data SipDateValue::encode() const {
  // An incomplete value gives empty text, which each header treats as nothing to write.
  if (!isComplete()) return Data();
  char text[64];
  // The views are written with %.*s and their size rather than relying on a terminating NUL. Every
  // part comes from a checked range or a table, so the text stays well under 64 bytes.
  int n = std::snprintf(text, sizeof text, "%.*s, %02d %.*s %04d %02d:%02d:%02d %s",
                        static_cast<int>(kWeekdays[weekday_].size()), kWeekdays[weekday_].data(), day_,
                        static_cast<int>(kMonths[month_].size()), kMonths[month_].data(), year_, hours_, minutes_,
                        seconds_, zone_.text());
  return Data(text, static_cast<std::size_t>(n));
}

Data SipDate::encode() const {
  Data date = date_.encode();
  // No Date line is written for an incomplete date.
  if (date.empty()) return Data();
  Data out = detail::startLine(kType, date.length());
  out += date;
  return detail::endLine(kType, out);
}

bool SipDate::areEqual(const SipHeader& other) const {
  auto* that = dynamic_cast<const SipDate*>(&other);
  // The defaulted == compares all eight parts.
  return that && that->date_ == date_;
}

SipHeaderFields SipDate::getFields() const {
  SipHeaderFields fields;
  detail::addField(fields, "date", date_.encode());
  return fields;
}

SipExpires::SipExpires(std::string_view text) {
  std::string_view value = detail::trimLws(text);
  if (value.empty()) return;
  std::size_t comma = value.find(',');
  // A value starting with a comma sets neither flag, so encode writes nothing.
  if (comma == 0) {
    detail::logParseError("Failed to Decode in EXPIRE scanSipExpire :( ");
  } else if (comma != std::string_view::npos) {
    date_ = SipDateValue(value);
    // isDate_ is set even when the date fails to decode; encode then gives empty text.
    isDate_ = true;
  } else {
    delta_.assign(value);
    isDelta_ = true;
  }
}

bool SipExpires::setDelta(const Data& delta) {
  if (!detail::acceptApiValue(delta.view(), "Expires")) return false;
  delta_ = delta;
  // Both setters keep the two flags exclusive.
  isDelta_ = true;
  isDate_ = false;
  return true;
}

void SipExpires::setDate(const SipDateValue& date) {
  date_ = date;
  isDate_ = true;
  isDelta_ = false;
}

Data SipExpires::encode() const {
  // A date takes precedence; with neither flag set the value is empty and nothing is written.
  Data value = isDate_ ? date_.encode() : isDelta_ ? delta_ : Data();
  if (value.empty()) return Data();
  Data out = detail::startLine(kType, value.length());
  out += value;
  return detail::endLine(kType, out);
}

bool SipExpires::areEqual(const SipHeader& other) const {
  auto* that = dynamic_cast<const SipExpires*>(&other);
  // The inactive member is compared too, so two deltas can differ by a date left from an earlier
  // setDate.
  return that && that->isDelta_ == isDelta_ && that->isDate_ == isDate_ && that->delta_ == delta_ &&
         that->date_ == date_;
}

SipHeaderFields SipExpires::getFields() const {
  SipHeaderFields fields;
  if (isDelta_) detail::addField(fields, "delta", delta_);
  if (isDate_) detail::addField(fields, "date", date_.encode());
  return fields;
}

SipRetryAfter::SipRetryAfter(std::string_view value) {
  // A comment nests, may hold ";" and quotes as plain text, and escapes with a backslash: it is read
  // to its matching ")" before the parameters are looked for.
  std::size_t at = value.find_first_of("(;");
  // Everything before the first '(' or ';' is the delta, which holds the whole date text when the
  // value is a date.
  delta_.assign(detail::trimLws(value.substr(0, at)));
  if (at != std::string_view::npos && value[at] == '(') {
    int depth = 0;
    bool escapedEnd = false;
    std::size_t close = at;
    // Example: in "120 (in a (b) meeting);duration=3600" the scan starts at the first '('. Depth
    // climbs to 2 at "(b", drops back at each ')', and the loop stops at the ')' that brings it to
    // 0. A backslash skips the character after it.
    for (; close < value.size(); ++close) {
      char c = value[close];
      if (c == '\\') {
        escapedEnd = ++close >= value.size();
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        break;
      }
    }
    // Example: for "60 (a (b" the loop ends at depth 2, so the comment becomes "a (b" plus one
    // ')', giving "a (b)", which encode writes back as "(a (b))".
    if (close >= value.size()) {
      // Kept with its inner comments closed (and no lone backslash that would escape the closing
      // parenthesis), so that it is written as a comment that reads back the same.
      detail::logParseError("Failed to Decode in Retry-After: the comment is not closed");
      std::string_view open = value.substr(at + 1);
      // A backslash as the last character would escape the ')' that encode adds, so it is dropped.
      if (escapedEnd) open.remove_suffix(1);
      comment_.assign(open);
      for (int inner = depth - 1; inner > 0; --inner) comment_ += ')';
      return;
    }
    comment_.assign(value.substr(at + 1, close - at - 1));
    // Any text between the closing ')' and the first ';' is skipped.
    at = close + 1;
  }
  if (at >= value.size()) return;
  std::string_view rest = value.substr(at);
  // Parameters start only at an unquoted ';'.
  std::size_t semi = detail::findUnquoted(rest, ';');
  if (semi != std::string_view::npos) params_.decode(rest.substr(semi + 1), ';');
}

bool SipRetryAfter::setDelta(const Data& delta) {
  if (!detail::acceptApiValue(delta.view(), "Retry-After")) return false;
  delta_ = delta;
  return true;
}

bool SipRetryAfter::setComment(const Data& comment) {
  if (!detail::acceptApiValue(comment.view(), "Retry-After comment")) return false;
  comment_ = comment;
  return true;
}

Data SipRetryAfter::encode() const {
  if (delta_.empty()) return Data();
  Data out = detail::startLine(kType, delta_.length() + comment_.length() + 32);
  out += delta_;
  // The comment is written back in parentheses, after a blank.
  if (!comment_.empty()) out.append(" (").append(comment_.view()).append(")");
  if (!params_.empty()) {
    out += ';';
    params_.encodeTo(out, ";");
  }
  return detail::endLine(kType, out);
}

bool SipRetryAfter::areEqual(const SipHeader& other) const {
  auto* that = dynamic_cast<const SipRetryAfter*>(&other);
  return that && that->delta_ == delta_ && that->comment_ == comment_ && that->params_ == params_;
}

SipHeaderFields SipRetryAfter::getFields() const {
  SipHeaderFields fields;
  detail::addField(fields, "delta", delta_);
  detail::addField(fields, "comment", comment_);
  detail::addParamFields(fields, params_);
  return fields;
}

}  // namespace vx
