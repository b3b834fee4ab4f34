#include "control/ax/Logo.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "control/ax/ControlSettings.hpp"
#include "control/ax/OampConfig.hpp"
#include "params/CVXLoginParam.hpp"
#include "runtime/http/CVXFile.hpp"
#include "runtime/http/CVXHttpClient.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

using namespace oampconfig;

constexpr const char* kLogoChannel = "SIP";

std::filesystem::path userDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share";
}

// Fetches the logo into `file`: written aside and renamed into place, so a failed or partial
// download never becomes the logo.
bool fetchLogo(const std::string& url, const std::filesystem::path& file) {
  // Whoever could answer in the server's place would choose the picture the host shows: the
  // certificate is checked like the provisioning server's, unless the login group says its
  // authority is private.
  CVXHttpClient client(kConnectTimeoutMs, kTransferTimeoutMs);
  int status = client.Get(url, CVXLoginParam::Instance()->IgnoreCertificateErrors != 0);
  if (status != 200) {
    Log(kLogoChannel, LOG_WARNING, "Logo %s not fetched: status %d", url.c_str(), status);
    return false;
  }
  std::string partial = file.string() + ".part" + std::to_string(::getpid());
  CVXFile out(partial, "wb");
  bool written = out.IsOpen() && out.Write(client.Body(), client.BodySize()) == client.BodySize();
  written = out.Close() && written;
  std::error_code error;
  if (written) std::filesystem::rename(partial, file, error);
  if (!written || error) {
    out.Remove();
    Log(kLogoChannel, LOG_ERROR, "Logo %s cannot be written", file.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> LogoCachePath(const std::string& urlLogo) {
  std::string name = urlLogo.substr(urlLogo.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") name = kDefaultLogoName;
  // The name comes from a server: it must stay a plain file name inside the cache folder.
  if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return std::nullopt;
  return (userDataFolder() / kLogoFolder / name).string();
}

void PrepareLogo() {
  std::string url = settings::ApplicationUrlLogo();
  if (url.empty()) return;
  std::optional<std::string> path = LogoCachePath(url);
  if (!path) {
    Log(kLogoChannel, LOG_ERROR, "Logo address %s names no plain file: not cached", url.c_str());
    return;
  }
  std::filesystem::path file = *path;
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (!CVXFile(file, "rb").IsOpen() && !fetchLogo(url, file)) return;
  settings::SetApplicationLogoName(file.string());
}

}  // namespace vx
