/*
 * Encrypts and decrypts crypted text parameters with Blowfish in ECB mode. The key schedule is
 * built once from the shared key and kept in a function-local static. Both directions reverse the
 * bytes of each 32-bit word before and after the cipher, so the bytes match the stored form.
 * Encryption then writes upper-case hex digits; decryption reads them back and keeps the text up
 * to the first zero byte.
 */
#include "params/StringCrypt.hpp"

#include <nettle/blowfish.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "params/ParamsConfig.hpp"
#include "platform/HexDigit.hpp"

namespace vx {
namespace {

using paramsconfig::kCryptBlock;

blowfish_ctx makeContext() {
  blowfish_ctx context{};
  blowfish_set_key(&context, paramsconfig::kCryptKeyLength, reinterpret_cast<const uint8_t*>(paramsconfig::kCryptKey));
  return context;
}

const blowfish_ctx& context() {
  // Built on first use; C++ makes that first initialisation of a local static thread-safe.
  static const blowfish_ctx instance = makeContext();
  return instance;
}

// The stored form reads each 32-bit half of a block little-endian; the cipher reads it big-endian.
void swapWords(std::uint8_t* data, std::size_t length) {
  // A tail shorter than 4 bytes is left as it is; both callers pass whole 8-byte blocks.
  for (std::size_t i = 0; i + 4 <= length; i += 4) {
    std::swap(data[i], data[i + 3]);
    std::swap(data[i + 1], data[i + 2]);
  }
}

}  // namespace

std::string EncryptString(std::string_view plain) {
  // For example, a 5-character text fills 8 bytes, and an 8-character text fills 16.
  std::vector<std::uint8_t> data(kCryptBlock * (plain.size() / kCryptBlock + 1), 0);
  std::copy(plain.begin(), plain.end(), data.begin());
  swapWords(data.data(), data.size());
  blowfish_encrypt(&context(), data.size(), data.data(), data.data());
  swapWords(data.data(), data.size());

  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(2 * data.size());
  for (std::uint8_t byte : data) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::string DecryptString(std::string_view hex) {
  std::vector<std::uint8_t> data;
  data.reserve(hex.size() / 2);
  // An odd trailing digit is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    int high = hexDigitValue(hex[i]);
    int low = hexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) break;
    data.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  // A count that is not a whole number of blocks leaves the bytes undecrypted, and they are still
  // returned up to the first zero byte.
  if (data.size() % kCryptBlock == 0) {
    swapWords(data.data(), data.size());
    blowfish_decrypt(&context(), data.size(), data.data(), data.data());
    swapWords(data.data(), data.size());
  }
  auto end = std::find(data.begin(), data.end(), 0);
  return std::string(data.begin(), end);
}

}  // namespace vx
