#pragma once
// Data: the engine's byte-string value and the cutting operations every SIP and SDP
// parser is built from.
//
// The bytes live in one buffer with a start offset. Cutting a prefix off the front only
// moves the offset, so a parser that walks a message cut by cut stays linear in its size.
// Copies never share storage: a copy takes the live bytes only.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vx {

// The cuts on a plain view: each takes a prefix off the front of the view and returns it,
// exactly as the Data member of the same name does, without copying any byte.
namespace cut {
// Where the first byte of the set is at or after from (npos when none); unlike
// string_view::find_first_of it makes no library call per byte.
std::size_t findFirstOf(std::string_view text, std::string_view set, std::size_t from = 0);
std::string_view splitAtAnyOf(std::string_view& text, std::string_view set, bool& notFound);
std::string_view splitAtAnyOfOutside(std::string_view& text, std::string_view set, bool honourQuotes,
                                     bool honourAngles, bool& notFound);
// Where splitAtAnyOfOutside would cut (npos when nowhere); leftOpen tells whether the scan
// ended inside quotes or angle brackets.
std::size_t findOutside(std::string_view text, std::string_view set, bool honourQuotes, bool honourAngles,
                        bool& leftOpen);

inline std::string_view splitAtFirstOf(std::string_view& text, std::string_view set, char& matched) {
  std::size_t pos = findFirstOf(text, set);
  if (pos == std::string_view::npos) {
    matched = 0;
    return {};
  }
  matched = text[pos];
  std::string_view prefix = text.substr(0, pos);
  text.remove_prefix(pos + 1);
  return prefix;
}

// Blanks (not tabs) off both ends, as Data::trimSpaces does.
inline std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

inline std::string_view takeLine(std::string_view& text, bool& notFound) {
  std::size_t lf = text.find('\n');
  notFound = lf == std::string_view::npos;
  if (notFound) return {};
  std::size_t end = (lf > 0 && text[lf - 1] == '\r') ? lf - 1 : lf;
  std::string_view line = text.substr(0, end);
  text.remove_prefix(lf + 1);
  return line;
}

}  // namespace cut

class Data {
 public:
  // Results of findAndSplit.
  static constexpr int kFound = 0;
  static constexpr int kNotFound = -1;
  static constexpr int kFoundAtStart = -2;

  Data() = default;
  Data(const char* text) : buf_(text ? text : "") {}  // NOLINT: engine texts convert freely from C texts
  Data(const char* bytes, std::size_t length);
  explicit Data(int value);
  Data(const std::string& text) : buf_(text) {}  // NOLINT
  explicit Data(std::string_view text) : buf_(text) {}
  Data(const Data& other) : buf_(other.view()) {}
  Data(Data&& other) noexcept : buf_(std::move(other.buf_)), begin_(other.begin_) {
    other.buf_.clear();
    other.begin_ = 0;
  }
  Data& operator=(const Data& other) {
    if (this != &other) {
      buf_.assign(other.view());
      begin_ = 0;
    }
    return *this;
  }
  Data& operator=(Data&& other) noexcept {
    if (this != &other) {
      buf_ = std::move(other.buf_);
      begin_ = other.begin_;
      other.buf_.clear();
      other.begin_ = 0;
    }
    return *this;
  }
  virtual ~Data() = default;

  static Data hexFromBytes(const unsigned char* bytes, std::size_t n);

  const char* text() const { return buf_.c_str() + begin_; }
  std::size_t length() const { return buf_.size() - begin_; }
  bool empty() const { return length() == 0; }
  std::string_view view() const { return std::string_view(buf_).substr(begin_); }
  std::string str() const { return std::string(view()); }

  // Decimal value read like strtol in base 10; anything outside the open 32-bit range is 0.
  int toInt() const;

  char getChar(std::size_t index) const;
  void setChar(std::size_t index, char c);

  friend bool operator==(const Data& a, const Data& b) { return a.view() == b.view(); }
  friend bool operator==(const Data& a, const char* b) { return a.view() == std::string_view(b ? b : ""); }
  friend bool operator<(const Data& a, const Data& b) { return a.view() < b.view(); }

  static bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
  }
  void toLower() {
    for (std::size_t i = begin_; i < buf_.size(); ++i) buf_[i] = asciiLower(buf_[i]);
  }

  // Replaces the bytes with a copy of text (which may be a part of this Data's own bytes).
  Data& assign(std::string_view text) {
    buf_.assign(text.data(), text.size());
    begin_ = 0;
    return *this;
  }

  Data& operator+=(const Data& other) { return append(other.view()); }
  Data& operator+=(const char* other) { return append(other ? std::string_view(other) : std::string_view()); }
  Data& operator+=(char c) { return append(std::string_view(&c, 1)); }
  Data& append(std::string_view bytes) {
    buf_.append(bytes.data(), bytes.size());
    return *this;
  }
  friend Data operator+(const Data& a, const Data& b);
  friend Data operator+(const Data& a, const char* b);

  void clear() {
    buf_.clear();
    begin_ = 0;
  }
  void reserve(std::size_t bytes) { buf_.reserve(begin_ + bytes); }
  Data substring(std::size_t start, long end) const;
  void trimSpaces();
  void unfoldLines();

  // The cutting family: each takes a prefix off the front of the object and returns it.
  int findAndSplit(std::string_view match, Data* prefix, bool replace, std::string_view replacement = {});
  Data splitAtAnyOf(std::string_view set, bool& notFound);
  Data splitAtAnyOfOutside(std::string_view set, bool honourQuotes, bool honourAngles, bool& notFound);
  Data splitAtFirstOf(std::string_view set, char& matched);
  Data takeLine(bool& notFound);

 private:
  static char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  // Drops n bytes from the front without moving the rest.
  void dropFront(std::size_t n) { begin_ += n; }
  // Runs a view cut on the live bytes and drops what it consumed.
  template <typename Cut>
  Data cutWith(Cut cutter);

  std::string buf_;
  std::size_t begin_ = 0;
};

}  // namespace vx
