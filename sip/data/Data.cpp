#include "sip/data/Data.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/log/Assert.hpp"

namespace vx {
namespace {

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Delimiter sets are a few bytes long: comparing against each is cheaper than the library's
// search call per byte of text that find_first_of makes.
bool inSet(std::string_view set, char c) {
  for (char member : set) {
    if (member == c) return true;
  }
  return false;
}

// A set of bytes as a 256-bit mask: cheap to clear for every call, one test per byte.
class ByteSet {
 public:
  void add(char c) { bits_[index(c) >> 6] |= bit(c); }
  bool has(char c) const { return (bits_[index(c) >> 6] & bit(c)) != 0; }

 private:
  static unsigned index(char c) { return static_cast<unsigned char>(c); }
  static std::uint64_t bit(char c) { return std::uint64_t{1} << (index(c) & 63); }

  std::array<std::uint64_t, 4> bits_{};
};

// Up to this many delimiters a vectorised search beats looking at each byte; without vectors,
// one memchr per delimiter does up to the smaller number.
constexpr std::size_t kVectorSetSize = 8;
constexpr std::size_t kMemchrSetSize = 4;
#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;
#endif

std::size_t findFirstNotOf(std::string_view text, std::string_view set, std::size_t from) {
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    if (!inSet(set, text[pos])) return pos;
  }
  return std::string_view::npos;
}

// isspace in the C locale, without a library call per byte.
bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Past the longest 32-bit magnitude every value is overflow, so the sum may stop growing there.
constexpr std::uint64_t kMagnitudeCeiling = 1ULL << 40;
constexpr std::uint64_t kLargestInt = 2147483647ULL;

}  // namespace

Data::Data(const char* bytes, std::size_t length) : buf_(bytes ? std::string(bytes, length) : std::string()) {}
Data::Data(int value) {
  char text[16];
  buf_.assign(text, static_cast<std::size_t>(std::to_chars(text, std::end(text), value).ptr - text));
}

Data Data::hexFromBytes(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return Data(std::move(out));
}

int Data::toInt() const {
  std::string_view s = view();
  std::size_t i = 0;
  while (i < s.size() && isCSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Read into 64 bits so that a value past 32 bits is seen as overflow, never wrapped.
  std::uint64_t magnitude = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (magnitude < kMagnitudeCeiling) magnitude = magnitude * 10 + static_cast<std::uint64_t>(s[i] - '0');
  }
  // The largest and smallest 32-bit values stand for overflow, as strtol's clamping does.
  if (negative) return magnitude >= kLargestInt + 1 ? 0 : -static_cast<int>(magnitude);
  return magnitude >= kLargestInt ? 0 : static_cast<int>(magnitude);
}

char Data::getChar(std::size_t index) const {
  if (index > length()) {
    VX_ASSERT(index <= length());
    return 0;
  }
  return text()[index];
}

void Data::setChar(std::size_t index, char c) {
  if (index > length()) {
    VX_ASSERT(index <= length());
    return;
  }
  if (index == length()) return;  // the terminating NUL stays a NUL
  buf_[begin_ + index] = c;
}

Data operator+(const Data& a, const Data& b) {
  Data sum;
  sum.buf_.reserve(a.length() + b.length());
  sum.buf_.append(a.view()).append(b.view());
  return sum;
}

Data operator+(const Data& a, const char* b) { return a + Data(b); }

Data Data::substring(std::size_t start, long end) const {
  std::size_t stop = end < 0 ? length() : static_cast<std::size_t>(end);
  if (stop > length()) stop = length();
  if (start >= stop) return Data();
  return Data(view().substr(start, stop - start));
}

void Data::trimSpaces() {
  while (begin_ < buf_.size() && buf_[begin_] == ' ') ++begin_;
  std::size_t end = buf_.size();
  while (end > begin_ && buf_[end - 1] == ' ') --end;
  buf_.resize(end);
}

void Data::unfoldLines() {
  const std::string_view s = view();
  std::string out;
  bool changed = false;
  bool crlfLeft = true;
  std::size_t copied = 0;  // bytes of s before this index are already in out
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t lineEnd = crlfLeft ? s.find("\r\n", pos) : std::string_view::npos;
    std::size_t lf = lineEnd + 1;
    if (lineEnd == std::string_view::npos) {
      // Once no CRLF follows, none will follow later either: bare LFs take over.
      crlfLeft = false;
      lineEnd = lf = s.find('\n', pos);
      if (lf == std::string_view::npos) break;
    }
    std::size_t after = lf + 1;
    if (after >= s.size() || !isBlankOrTab(s[after])) {
      pos = after;
      continue;
    }
    std::size_t foldEnd = after;
    while (foldEnd < s.size() && isBlankOrTab(s[foldEnd])) ++foldEnd;
    if (!changed) {
      out.reserve(s.size());
      changed = true;
    }
    // Trailing white space, the line end and the fold collapse into the fold's last byte.
    out.append(s.substr(copied, lineEnd - copied));
    while (!out.empty() && isBlankOrTab(out.back())) out.pop_back();
    copied = foldEnd - 1;
    pos = foldEnd;
  }
  if (!changed) return;
  out.append(s.substr(copied));
  buf_ = std::move(out);
  begin_ = 0;
}

int Data::findAndSplit(std::string_view match, Data* prefix, bool replace, std::string_view replacement) {
  const std::string_view s = view();
  std::size_t pos = s.find(match);
  if (pos == std::string_view::npos) return kNotFound;
  int result = kFoundAtStart;
  if (prefix) {
    Data cut(s.substr(0, pos));
    result = cut.empty() ? kFoundAtStart : kFound;
    if (prefix == this) return result;  // the object becomes its own prefix: nothing else to cut
    *prefix = std::move(cut);
  }
  if (replace) {
    std::size_t through = pos + match.size();
    if (replacement.empty()) {
      dropFront(through);
    } else {
      std::string joined(replacement);
      joined.append(s.substr(through));
      buf_ = std::move(joined);
      begin_ = 0;
    }
  }
  return result;
}

template <typename Cut>
Data Data::cutWith(Cut cutter) {
  std::string_view rest = view();
  std::size_t before = rest.size();
  std::string_view prefix = cutter(rest);
  Data result(prefix);
  dropFront(before - rest.size());
  return result;
}

Data Data::splitAtAnyOf(std::string_view set, bool& notFound) {
  return cutWith([&](std::string_view& rest) { return cut::splitAtAnyOf(rest, set, notFound); });
}

Data Data::splitAtAnyOfOutside(std::string_view set, bool honourQuotes, bool honourAngles, bool& notFound) {
  return cutWith([&](std::string_view& rest) {
    return cut::splitAtAnyOfOutside(rest, set, honourQuotes, honourAngles, notFound);
  });
}

Data Data::splitAtFirstOf(std::string_view set, char& matched) {
  return cutWith([&](std::string_view& rest) { return cut::splitAtFirstOf(rest, set, matched); });
}

Data Data::takeLine(bool& notFound) {
  return cutWith([&](std::string_view& rest) { return cut::takeLine(rest, notFound); });
}

namespace cut {
namespace {

// The prefix before pos; the delimiter and the run of set bytes after it leave the view.
std::string_view cutRun(std::string_view& text, std::size_t pos, std::string_view set) {
  std::string_view prefix = text.substr(0, pos);
  std::size_t rest = findFirstNotOf(text, set, pos);
  text.remove_prefix(rest == std::string_view::npos ? text.size() : rest);
  return prefix;
}

// The first byte at or after from that matches, looking at each byte.
template <typename Matches>
std::size_t findEachByte(std::string_view text, std::size_t from, Matches matches) {
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    if (matches(text[pos])) return pos;
  }
  return std::string_view::npos;
}

#if defined(__SSE2__)
// Byte by byte; the sets of one to three delimiters that most cuts use are compared without a
// loop over the set.
std::size_t findInShortText(std::string_view text, std::string_view set, std::size_t from) {
  switch (set.size()) {
    case 1:
      return findEachByte(text, from, [a = set[0]](char c) { return c == a; });
    case 2:
      return findEachByte(text, from, [a = set[0], b = set[1]](char c) { return c == a || c == b; });
    case 3:
      return findEachByte(text, from,
                          [a = set[0], b = set[1], d = set[2]](char c) { return c == a || c == b || c == d; });
    default:
      return findEachByte(text, from, [set](char c) { return inSet(set, c); });
  }
}

// Sixteen bytes at a time, each block compared with all N delimiters at once; the text is at
// least one block long.
template <std::size_t N>
std::size_t findInBlocks(std::string_view text, const char* set, std::size_t from) {
  __m128i delimiters[N];
  for (std::size_t i = 0; i < N; ++i) delimiters[i] = _mm_set1_epi8(set[i]);
  auto hitsAt = [&](std::size_t pos) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    __m128i hit = _mm_cmpeq_epi8(block, delimiters[0]);
    for (std::size_t i = 1; i < N; ++i) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, delimiters[i]));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  std::size_t pos = from;
  for (; pos + kBlock <= text.size(); pos += kBlock) {
    if (unsigned mask = hitsAt(pos)) return pos + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (pos == text.size()) return std::string_view::npos;
  // The last block ends with the text and overlaps bytes already looked at, which are masked off.
  std::size_t last = text.size() - kBlock;
  unsigned mask = hitsAt(last) >> (pos - last);
  return mask ? pos + static_cast<std::size_t>(__builtin_ctz(mask)) : std::string_view::npos;
}

// One scanner per set size, so that each compares with a fixed number of delimiters.
template <std::size_t... I>
constexpr auto makeBlockScanners(std::index_sequence<I...>) {
  return std::array{&findInBlocks<I + 1>...};
}
constexpr auto kBlockScanners = makeBlockScanners(std::make_index_sequence<kVectorSetSize>());
#endif

std::size_t findAnyOf(std::string_view text, std::string_view set, std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  if (set.size() > kVectorSetSize) {
    return findEachByte(text, from, [set](char c) { return inSet(set, c); });
  }
  if (set.empty()) return std::string_view::npos;
#if defined(__SSE2__)
  // Shorter than one block, and reading past the text is not allowed: byte by byte.
  if (text.size() < kBlock) return findInShortText(text, set, from);
  return kBlockScanners[set.size() - 1](text, set.data(), from);
#else
  if (set.size() > kMemchrSetSize) {
    return findEachByte(text, from, [set](char c) { return inSet(set, c); });
  }
  // Each search stops where an earlier delimiter was already found.
  const char* start = text.data() + from;
  std::size_t span = text.size() - from;
  bool found = false;
  for (char member : set) {
    if (const void* hit = std::memchr(start, member, span)) {
      span = static_cast<std::size_t>(static_cast<const char*>(hit) - start);
      found = true;
    }
  }
  return found ? from + span : std::string_view::npos;
#endif
}

}  // namespace

std::size_t findFirstOf(std::string_view text, std::string_view set, std::size_t from) {
  return findAnyOf(text, set, from);
}

std::string_view splitAtAnyOf(std::string_view& text, std::string_view set, bool& notFound) {
  std::size_t pos = findFirstOf(text, set);
  notFound = pos == std::string_view::npos;
  if (notFound) return {};
  return cutRun(text, pos, set);
}

std::size_t findOutside(std::string_view text, std::string_view set, bool honourQuotes, bool honourAngles,
                        bool& leftOpen) {
  // Until a quote or bracket opens, the first byte of the set is the answer: one search finds
  // whichever comes first, and only an opening byte leads to the full scan below.
  std::size_t start = 0;
  std::array<char, kVectorSetSize> firstBytes{};
  if (set.size() + 2 <= firstBytes.size()) {
    std::size_t n = set.copy(firstBytes.data(), set.size());
    if (honourQuotes) firstBytes[n++] = '"';
    if (honourAngles) firstBytes[n++] = '<';
    start = findAnyOf(text, std::string_view(firstBytes.data(), n), 0);
    bool opens = start != std::string_view::npos &&
                 ((honourQuotes && text[start] == '"') || (honourAngles && text[start] == '<'));
    if (!opens) {
      leftOpen = false;
      return start;
    }
  }
  // Bytes that are neither in the set nor quoting or bracketing change nothing in any state:
  // one table lookup skips them.
  ByteSet matters;
  for (char c : set) matters.add(c);
  if (honourQuotes) {
    matters.add('"');
    matters.add('\\');
  }
  if (honourAngles) {
    matters.add('<');
    matters.add('>');
  }
  bool inQuote = false;
  bool inAngle = false;
  for (std::size_t pos = start; pos < text.size(); ++pos) {
    char c = text[pos];
    if (!matters.has(c)) continue;
    if (honourQuotes && c == '"' && !inAngle) {
      inQuote = !inQuote;
      if (inQuote) continue;
    } else if (inQuote) {
      // A backslash quotes the next byte, so an escaped quote does not end the string.
      if (c == '\\' && pos + 1 < text.size()) ++pos;
      continue;
    } else if (honourAngles && c == '<') {
      inAngle = true;
      continue;
    } else if (honourAngles && c == '>') {
      inAngle = false;
    } else if (inAngle) {
      continue;
    }
    if (inSet(set, c)) {
      leftOpen = false;
      return pos;
    }
  }
  leftOpen = inQuote || inAngle;
  return std::string_view::npos;
}

std::string_view splitAtAnyOfOutside(std::string_view& text, std::string_view set, bool honourQuotes,
                                     bool honourAngles, bool& notFound) {
  bool leftOpen = false;
  std::size_t pos = findOutside(text, set, honourQuotes, honourAngles, leftOpen);
  notFound = pos == std::string_view::npos;
  if (notFound) return {};
  return cutRun(text, pos, set);
}

}  // namespace cut

}  // namespace vx
