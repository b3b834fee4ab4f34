/*
 * Reads and writes single settings directly on the process-wide parameter group instances: the
 * login result, SIP language and configuration file, digit map and application logo. Configuration
 * documents are applied through a CVXOAMP built with two empty strings for each call. A digit map
 * too long for its field is kept in a mutex-guarded string instead, which LongDigitMap hands to
 * readers on other threads.
 */
#include "control/ax/ControlSettings.hpp"

#include <cstdio>
#include <mutex>

#include "control/ax/CVXOAMP.hpp"
#include "params/CVXApplicationParam.hpp"
#include "params/CVXAudioParam.hpp"
#include "params/CVXHandsetParam.hpp"
#include "params/CVXLoginParam.hpp"
#include "params/CVXNatParam.hpp"
#include "params/CVXNetworkParam.hpp"
#include "params/CVXSIPParam.hpp"
#include "params/CVXSystemParam.hpp"
#include "params/ConfigurationDocument.hpp"
#include "params/ParameterListing.hpp"

namespace vx::settings {

namespace {
constexpr DWORD kLoginStatusUnknown = 500;

template <std::size_t N>
void copyText(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}
}  // namespace

std::string LoginServer() { return CVXLoginParam::Instance()->Server; }

void PresetLoginResult() {
  auto login = CVXLoginParam::Instance();
  login->Status = kLoginStatusUnknown;
  login->Message[0] = '\0';
}

std::int32_t LoginStatus() { return static_cast<std::int32_t>(CVXLoginParam::Instance()->Status); }
std::string LoginMessage() { return CVXLoginParam::Instance()->Message; }

void ApplyConfiguredFile() {
  std::string file = CVXSIPParam::Instance()->ConfigFile;
  if (!file.empty()) CVXOAMP("", "").ApplyDocumentFile(file);
}

std::uint32_t SipLanguage() { return CVXSIPParam::Instance()->Language; }

namespace {
// Set on the host's thread, read when the user agent asks for its settings for a new call.
std::mutex longDigitMapMutex;
std::string longDigitMap;
}  // namespace

bool StoreDigitMap(std::string_view map) {
  auto sip = CVXSIPParam::Instance();
  // Up to 258 characters, one short of what the field holds: the length stored maps always had.
  bool fits = map.size() < sizeof sip->DigitMap - 1;
  {
    std::lock_guard lock(longDigitMapMutex);
    // A map that fits clears the long copy, so LongDigitMap reads empty from then on; a long one
    // replaces it and leaves the stored field as it was.
    longDigitMap = fits ? std::string() : std::string(map);
  }
  if (!fits) return false;
  // An unchanged map is not saved again. string_view::copy writes no terminator, so the NUL is
  // added by hand after the copied characters.
  if (map != sip->DigitMap) {
    map.copy(sip->DigitMap, map.size());
    sip->DigitMap[map.size()] = '\0';
    sip->SaveField(&VXSIPParam::DigitMap);
  }
  return true;
}

std::string LongDigitMap() {
  std::lock_guard lock(longDigitMapMutex);
  return longDigitMap;
}

std::string ApplicationUrlLogo() { return CVXApplicationParam::Instance()->UrlLogo; }

void SetApplicationLogoName(const std::string& path) {
  auto application = CVXApplicationParam::Instance();
  copyText(application->LogoName, path);
  application->SaveField(&VXApplicationParam::LogoName);
}

// Each call builds its own CVXOAMP, so nothing is kept between documents here.
bool ApplyDocumentText(const std::string& text) { return CVXOAMP("", "").ApplyDocumentText(text); }
bool ApplyDocumentFile(const std::string& path) { return CVXOAMP("", "").ApplyDocumentFile(path); }

std::vector<std::string> ParameterLines(const std::string& group) { return ListParameters(group); }
std::vector<std::string> GroupNames() { return ParameterGroupNames(); }

void ReleaseParameterGroups() {
  CVXAudioParam::Release();
  CVXHandsetParam::Release();
  CVXSIPParam::Release();
  CVXNetworkParam::Release();
  CVXNatParam::Release();
  CVXSystemParam::Release();
  CVXApplicationParam::Release();
}

}  // namespace vx::settings
