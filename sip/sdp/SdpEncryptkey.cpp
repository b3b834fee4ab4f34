/*
 * Reads and writes the value of a "k=" line as a method and a key. parse checks the uri form by
 * prefix first. Otherwise it splits on ':' and accepts "prompt" alone, or clear, base64 or prompt
 * with one value; any other shape throws. decode keeps the object unchanged when parse throws.
 * encode writes each method back in the form parse reads, and returns an empty string for Unknown.
 */
#include "sip/sdp/SdpEncryptkey.hpp"

#include "runtime/log/Log.hpp"
#include "sip/sdp/SdpText.hpp"

namespace vx {

namespace {

constexpr std::string_view kUriPrefix = "uri";
// The key of a uri method follows "uri:".
constexpr std::size_t kUriKeyOffset = 4;

[[noreturn]] void undefinedMethod(std::string_view method) {
  Log(kSdpLogChannel, LOG_ERROR, "SdpEncryptkey: Undefined Method: %.*s", static_cast<int>(method.size()),
      method.data());
  throw detail::SdpExceptionUnknownEncryptMethod();
}

}  // namespace

SdpEncryptkey SdpEncryptkey::parse(std::string_view value) {
  // The uri check comes before the colon split, which would cut a key that holds colons of its
  // own. The std::min keeps substr in range when the value is just "uri", which gives an empty
  // key.
  if (value.starts_with(kUriPrefix)) {
    return SdpEncryptkey(SdpEncryptMethod::Uri, std::string(value.substr(std::min(kUriKeyOffset, value.size()))));
  }
  detail::SdpFields fields = detail::sdpFields(value, ':');
  // A lone field is accepted only as "prompt", since every other method needs a value.
  if (fields.size() == 1) {
    if (fields[0] == "prompt") return SdpEncryptkey(SdpEncryptMethod::Prompt, "");
    Log(kSdpLogChannel, LOG_ERROR, "SdpEncryptkey: or valid method but no required value");
    undefinedMethod(fields[0]);
  }
  if (fields.size() == 2) {
    if (fields[0] == "clear") return SdpEncryptkey(SdpEncryptMethod::Clear, std::string(fields[1]));
    if (fields[0] == "base64") return SdpEncryptkey(SdpEncryptMethod::Base64, std::string(fields[1]));
    // A prompt with a value is still accepted, with a warning, and the value is dropped.
    if (fields[0] == "prompt") {
      Log(kSdpLogChannel, LOG_WARNING, "SdpEncryptkey: Prompt method shouldn't have value");
      return SdpEncryptkey(SdpEncryptMethod::Prompt, "");
    }
    undefinedMethod(fields[0]);
  }
  // Reached for any other field count, such as a value with two or more colons that is not a uri.
  Log(kSdpLogChannel, LOG_ERROR, "SdpEncryptkey: bad k line: %.*s", static_cast<int>(value.size()), value.data());
  throw detail::SdpExceptionUnknownEncryptMethod();
}

bool SdpEncryptkey::decode(std::string_view value) {
  try {
    *this = parse(value);
    return true;
  } catch (...) {
    return false;
  }
}

std::string SdpEncryptkey::encode() const {
  switch (method_) {
    case SdpEncryptMethod::Prompt:
      return "prompt";
    case SdpEncryptMethod::Clear:
      return "clear:" + key_;
    case SdpEncryptMethod::Base64:
      return "base64:" + key_;
    case SdpEncryptMethod::Uri:
      return "uri:" + key_;
    // Unknown leaves the switch, is logged, and returns empty text, which the encoders in this
    // code take as "write no k line".
    case SdpEncryptMethod::Unknown:
      break;
  }
  Log(kSdpLogChannel, LOG_ERROR, "SdpEncryptkey: unknown method: %d", static_cast<int>(method_));
  return "";
}

}  // namespace vx
