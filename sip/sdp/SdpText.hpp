#pragma once
// Helpers of the SDP line parsers: splitting, the number conversions and the errors a line
// parser raises. The errors never leave the module: SdpSession::decode and the decode
// functions of the line classes catch them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

inline constexpr const char* kSdpLogChannel = "SDP";

namespace detail {

struct SdpExceptionParamNumErr {};
struct SdpExceptionFailed {};
struct SdpExceptionUnknownNetType {};
struct SdpExceptionUnknownAddrType {};
struct SdpExceptionUnknownField {};
struct SdpExceptionUndefModifier {};
struct SdpExceptionUnknownEncryptMethod {};

// The pieces between delimiters; empty pieces (runs of delimiters) are dropped.
std::vector<std::string_view> sdpSplit(std::string_view text, char delimiter);

// The fields of one line, as sdpSplit cuts them. A line has few fields, so they are kept in
// place up to a handful; only a longer line (an m= line with many formats) takes memory.
class SdpFields {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view operator[](std::size_t i) const { return i < kInPlace ? inPlace_[i] : more_[i - kInPlace]; }
  void push_back(std::string_view field) {
    if (size_ < kInPlace) {
      inPlace_[size_] = field;
    } else {
      more_.push_back(field);
    }
    ++size_;
  }

 private:
  static constexpr std::size_t kInPlace = 8;

  std::array<std::string_view, kInPlace> inPlace_;
  std::vector<std::string_view> more_;
  std::size_t size_ = 0;
};

SdpFields sdpFields(std::string_view text, char delimiter);
// Leading white space, an optional sign and decimal digits, accumulated modulo 2^32.
std::uint32_t sdpAtoi(std::string_view text);
// sdpAtoi for a signed field: the wrapped value read back as two's complement, so "-5" stays -5.
inline std::int32_t sdpAtoiSigned(std::string_view text) { return static_cast<std::int32_t>(sdpAtoi(text)); }
// Base-10 conversion clamped to the 32-bit signed range, as strtol does there.
std::int32_t sdpStrtol(std::string_view text);
// A host, optionally followed by ":" and a port, which then replaces `port`.
void sdpSplitHostPort(std::string_view field, std::string& host, std::int32_t& port);

}  // namespace detail
}  // namespace vx
