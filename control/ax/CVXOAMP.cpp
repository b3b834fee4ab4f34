/*
 * Logs in at the provisioning server and applies its configuration documents. Login builds its
 * address with LoginUrl, percent-encodes each field with FormEncode, sends the request through
 * CVXHttpClient, and hands a 200 body to ApplyDocumentText. Text and file documents both go
 * through a fresh Steps: the billing element reaches readBilling, and the finish step writes the
 * banner into the application parameters and the upgrade offer into the SIP parameters.
 * OfferUpgrade is static because it reads only that stored offer. It may therefore run long after
 * the instance that applied the document is gone.
 */
#include "control/ax/CVXOAMP.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <tinyxml.h>

#include <cstdio>
#include <memory>

#include "engineapi/LocaleText.hpp"
#include "control/ax/OampConfig.hpp"
#include "params/CVXApplicationParam.hpp"
#include "params/CVXSIPParam.hpp"
#include "params/ConfigurationDocument.hpp"
#include "platform/ui/MessageBox.hpp"
#include "platform/ui/ShellOpen.hpp"
#include "runtime/http/CVXHttpClient.hpp"
#include "runtime/log/Log.hpp"

namespace vx {

using namespace oampconfig;

namespace {

// Frees the getifaddrs list on every return, including the early return from inside the loop.
struct InterfaceListDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// The address the phone is reached at: the first IPv4 address of an interface that is up and
// not the loopback.
std::string localIPv4() {
  ifaddrs* raw = nullptr;
  // A failing getifaddrs gives the same kNoAddress as finding no suitable interface.
  if (getifaddrs(&raw) != 0) return kNoAddress;
  std::unique_ptr<ifaddrs, InterfaceListDeleter> list(raw);
  for (ifaddrs* entry = raw; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = "";
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    // The first matching interface in list order wins; if inet_ntop fails, the search moves on to
    // the next interface.
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) return text;
  }
  return kNoAddress;
}

// The text of parent/name, empty when either is missing.
std::string childText(const TiXmlElement* parent, const char* name) {
  // A null parent, a missing child and a child without text all give the empty string.
  const TiXmlElement* child = parent ? parent->FirstChildElement(name) : nullptr;
  const char* text = child ? child->GetText() : nullptr;
  return text ? text : "";
}

// snprintf truncates to N - 1 bytes and always terminates, so a 20-character text copied into
// char[16] keeps its first 15.
template <std::size_t N>
void copyText(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// Banner link and size for the host; a document without them clears them.
void applyBanner(const TiXmlElement* root) {
  const TiXmlElement* banner = root->FirstChildElement(kBanner);
  std::string size = childText(banner, kBannerSize);
  char width[16] = "";
  char height[16] = "";
  // If the size is empty or does not match the pattern, width and height stay empty, and the
  // fields below are cleared.
  std::sscanf(size.c_str(), kBannerSizePattern, width, height);
  auto application = CVXApplicationParam::Instance();
  copyText(application->BannerLink, childText(banner, kBannerUri));
  copyText(application->BannerWidth, width);
  copyText(application->BannerHeight, height);
  // Each field is saved separately, after all three have been copied.
  application->SaveField(&VXApplicationParam::BannerLink);
  application->SaveField(&VXApplicationParam::BannerWidth);
  application->SaveField(&VXApplicationParam::BannerHeight);
}

// The upgrade offer; kept by the SIP group for the rest of the process.
void applyUpgrade(const TiXmlElement* root) {
  const TiXmlElement* system = root->FirstChildElement(kSystem);
  // A document without system/upgrade gives empty fields, and an empty UpgradeUrl means no upgrade
  // is pending.
  const TiXmlElement* upgrade = system ? system->FirstChildElement(kUpgrade) : nullptr;
  auto sip = CVXSIPParam::Instance();
  copyText(sip->UpgradeUrl, childText(upgrade, kUpgradeUri));
  copyText(sip->UpgradeComment, childText(upgrade, kUpgradeComment));
  // Any type other than kUpgradeRequired, including a missing one, makes the upgrade optional.
  sip->ForcedUpgrade = childText(upgrade, kUpgradeType) == kUpgradeRequired ? 1 : 0;
  sip->SaveAll();
}

void openUpgrade(const std::string& url) {
  // Addresses that IsOpenableUrl refuses are logged and never reach the shell.
  if (!IsOpenableUrl(url)) {
    Log(kChannel, LOG_ERROR, "Upgrade address %s is not an http or https address: not opened", url.c_str());
    return;
  }
  if (!ShellOpen(url)) Log(kChannel, LOG_ERROR, "Upgrade address %s could not be opened", url.c_str());
}

}  // namespace

// Bytes in kFormSafeBytes pass unchanged and every other byte becomes % plus two lowercase hex
// digits: a space (0x20) gives "%20", and UTF-8 é gives "%c3%a9". A NUL byte is encoded even if
// the safe set would match it.
std::string FormEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string_view safe = kFormSafeBytes;
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    if (c != '\0' && safe.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xf];
    }
  }
  return encoded;
}

CVXOAMP::CVXOAMP(std::string loginName, std::string password)
    : loginName_(std::move(loginName)), password_(std::move(password)) {}

std::string CVXOAMP::LoginUrl(const std::string& server, bool relogin) const {
  // Fields go out in this fixed order; the local address is looked up again on each call.
  const std::pair<const char*, std::string> fields[] = {
      {"_sType", relogin ? kRelogin : kFirstLogin}, {"_ulPdtId", kProductId}, {"_ulVerId", kVersionId},
      {"_sIP", localIPv4()},                         {"_sLogin", loginName_}, {"_sPwd", password_},
  };
  // A server address that has a query already gets the fields joined to it.
  std::string url = server;
  char separator = server.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : fields) {
    // Empty values are left out entirely, so an empty password sends no _sPwd field at all.
    if (value.empty()) continue;
    url += separator;
    url += FormEncode(key) + "=" + FormEncode(value);
    separator = '&';
  }
  return url;
}

bool CVXOAMP::Login(const std::string& server, bool relogin) {
  CVXHttpClient client(kConnectTimeoutMs, kTransferTimeoutMs);
  // Any status other than 200 fails the login, whatever the body holds.
  int status = client.Send(LoginUrl(server, relogin), useGet_, kFormContentType, "", ignoreCertificateErrors_);
  if (status != 200) {
    Log(kChannel, LOG_ERROR, "Login at the provisioning server failed with status %d", status);
    return false;
  }
  // The body is passed with its length, so it need not be terminated.
  return ApplyDocumentText(std::string_view(client.Body(), client.BodySize()));
}

void CVXOAMP::readBilling(const TiXmlElement* billing) {
  currency_ = childText(billing, kCurrency);
  amountRemaining_ = childText(billing, kAmountRemaining);
}

struct CVXOAMP::Steps : ConfigurationSteps {
  // The billing step keeps the instance pointer, so a Steps must not outlive the apply call it is
  // built for.
  explicit Steps(CVXOAMP* client) {
    billing = [client](const TiXmlElement* element) { client->readBilling(element); };
    finish = [](const TiXmlElement* root) {
      applyBanner(root);
      applyUpgrade(root);
    };
  }
};

// Each document gets a fresh Steps bound to this instance.
bool CVXOAMP::ApplyDocumentText(std::string_view text) { return ApplyConfigurationText(text, Steps(this)); }

bool CVXOAMP::ApplyDocumentFile(const std::string& path) { return ApplyConfigurationFile(path.c_str(), Steps(this)); }

bool CVXOAMP::OfferUpgrade(bool silent) {
  auto sip = CVXSIPParam::Instance();
  std::string url = sip->UpgradeUrl;
  // Returns true when nothing is pending, without showing anything.
  if (url.empty()) return true;
  bool forced = sip->ForcedUpgrade != 0;
  if (!silent) {
    std::uint32_t text = forced ? kTextUpgradeRequired : kTextUpgradeOffered;
    UINT icon = forced ? MB_ICONERROR : MB_ICONINFORMATION;
    if (MessageBox(0, LocaleString(text), LocaleString(kTextUpgradeCaption), MB_YESNO | icon) == IDYES) {
      openUpgrade(url);
    }
  }
  // A mandatory upgrade returns false even when the user chose to open it, so the engine still
  // does not start; an optional one returns true whatever the answer.
  return !forced;
}

}  // namespace vx
