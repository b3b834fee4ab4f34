#include "sip/message/SipLocalIdentity.hpp"

#include <mutex>

#include "runtime/log/Log.hpp"
#include "sip/data/CryptoRandom.hpp"
#include "sip/url/BaseUrl.hpp"

namespace vx {
namespace {

constexpr std::size_t kTagRandomBytes = 4;

std::mutex& localHostLock() {
  static std::mutex lock;
  return lock;
}

Data& localHost() {
  static Data host(kDefaultLocalHost);  // guarded by localHostLock()
  return host;
}

}  // namespace

bool setSipLocalHost(const Data& host) {
  // The text goes into header lines as it is: a line break in it would forge headers.
  if (host.view().find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    Log(kSipLogChannel, LOG_WARNING, "local host text with a line break or NUL refused");
    return false;
  }
  std::lock_guard<std::mutex> hold(localHostLock());
  localHost() = host;
  return true;
}

Data getSipLocalHost() {
  std::lock_guard<std::mutex> hold(localHostLock());
  return localHost();
}

Data makeSipTag() { return CryptoRandom::hex(kTagRandomBytes); }

}  // namespace vx
