/*
 * Runs the update check and install as a chain of asynchronous steps. The chain goes: version
 * document, its signature, a question to the user, the installer download into an InstallerFile,
 * the installer's signature, then launching it. Every callback captures a weak pointer to a shared
 * cell holding this; the destructor nulls that cell, so a callback arriving after the Updater is
 * gone does nothing. state_ keeps a new check from starting while a step is under way. download_
 * marks the one download whose callbacks still count.
 */
#include "desktop/core/updater/Updater.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "desktop/core/strings/StringIds.hpp"
#include "desktop/core/updater/DownloadMeter.hpp"
#include "desktop/core/updater/InstallerFile.hpp"
#include "desktop/core/updater/UpdaterDefaults.hpp"

namespace vx::desktop {

namespace {

constexpr long kHttpOk = 200;
constexpr const char* kHttpsScheme = "https://";

// Only a reply that arrived with status 200 counts; transport failures and other statuses are
// treated alike.
bool succeeded(const Fetched& answer) { return answer.result.answered && answer.result.status == kHttpOk; }

// Only the first %s is replaced; a text without one is returned unchanged.
std::string filled(std::string format, const std::string& value) {
  std::size_t at = format.find("%s");
  if (at != std::string::npos) format.replace(at, 2, value);
  return format;
}

// The document's lines are joined without their breaks before it is read.
std::string joinedLines(std::string text) {
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
  return text;
}

}  // namespace

struct Updater::Download {
  explicit Download(InstallerFile installer) : file(std::move(installer)) {}
  InstallerFile file;
  bool ready = false;  // downloaded, signature checked, executable
};

// alive_ holds a pointer to this, not shared ownership, so the Updater's lifetime stays with its
// owner.
Updater::Updater(UpdaterContext context) : c_(std::move(context)), alive_(std::make_shared<Updater*>(this)) {}

Updater::~Updater() {
  *alive_ = nullptr;
  // An outstanding download is stopped so the worker does not keep writing after the Updater is
  // gone.
  if (download_) c_.downloader.cancel();
}

HttpRequest Updater::request(const std::string& path) const {
  HttpRequest request;
  request.url = baseUrl_ + path;
  // Every fetch shares these settings; downloadUpdate then drops the total timeout for the
  // installer.
  request.headers = {kUpdateAccept};
  request.userAgent = kUpdateUserAgent;
  request.connectTimeout = kUpdateConnectTimeout;
  request.totalTimeout = kUpdateDocumentTimeout;
  // The proxy credentials are read fresh for every request, so a change saved on the sheet's Proxy
  // page applies to the next fetch.
  if (c_.properties.useProxyCredentials()) {
    request.proxyUser = c_.properties.readCredential("ProxyUsername");
    request.proxyPassword = c_.properties.readCredential("ProxyPassword");
  }
  return request;
}

void Updater::checkForUpdate(const std::string& baseUrl) {
  // A check requested while another is running, a question is open or a download exists is
  // ignored.
  if (state_ != State::Idle) return;
  state_ = State::Checking;
  baseUrl_ = baseUrl;
  // Nothing is fetched in the clear: without HTTPS the document counts as absent.
  if (!baseUrl_.starts_with(kHttpsScheme)) {
    // decide() then works with whatever document_ still holds, since it is only replaced by a
    // verified document.
    decide();
    return;
  }
  std::weak_ptr<Updater*> alive = alive_;
  // The downloader caps the document's size at kMaxVersionDocumentBytes.
  c_.downloader.fetch(request(kVersionDocumentPath), kMaxVersionDocumentBytes, [alive](const Fetched& answer) {
    if (auto self = alive.lock(); self && *self) (*self)->onDocument(answer);
  });
}

void Updater::onDocument(const Fetched& answer) {
  if (!succeeded(answer)) {
    decide();
    return;
  }
  std::weak_ptr<Updater*> alive = alive_;
  c_.downloader.fetch(request(std::string(kVersionDocumentPath) + kSignatureSuffix), kMaxSignatureBytes,
                      [alive, text = answer.body](const Fetched& signature) {
                        if (auto self = alive.lock(); self && *self) (*self)->onDocumentSignature(text, signature);
                      });
}

void Updater::onDocumentSignature(const std::string& text, const Fetched& answer) {
  // A document that is unsigned, badly signed or not well formed is treated as absent.
  if (succeeded(answer) && c_.signature.verify(text, answer.body)) {
    // The signature is checked on the text as received; line breaks are removed only afterwards,
    // for parsing.
    if (std::optional<VersionDocument> document = parseVersionDocument(joinedLines(text))) {
      document_ = *document;
      // mandatory_ is set but never cleared here, so once an update is mandatory it stays so for
      // this Updater's life.
      if (document_.isMandatory()) mandatory_ = true;
    }
  }
  decide();
}

void Updater::decide() {
  const std::string& version = c_.programVersion;
  // For example, program version 1.2 with minimum 1.3 makes the update mandatory even if the
  // document did not flag it.
  if (!document_.minimumVersion.empty() && isOlderVersion(version, document_.minimumVersion)) mandatory_ = true;
  // A declined optional update is not asked again while declined_ holds; a mandatory one is asked
  // on every check.
  if (isOlderVersion(version, document_.latestVersion) && (mandatory_ || !declined_)) {
    if (mandatory_ && c_.onDisable) c_.onDisable();
    state_ = State::WaitingForUser;
    UpdateQuestion question{c_.strings.text(strings::kUpdateCaption),
                            filled(c_.strings.text(mandatory_ ? strings::kUpdateMandatory : strings::kUpdateAvailable),
                                   document_.latestVersion),
                            c_.strings.text(strings::kUpdateYes),
                            c_.strings.text(mandatory_ ? strings::kUpdateExit : strings::kUpdateNo)};
    std::weak_ptr<Updater*> alive = alive_;
    c_.dialogs.ask(question, [alive](bool yes) {
      if (auto self = alive.lock(); self && *self) (*self)->onAnswer(yes);
    });
  }
  // Returns to Idle only when no question was opened; WaitingForUser lasts until the answer comes.
  if (state_ == State::Checking) state_ = State::Idle;
}

void Updater::onAnswer(bool yes) {
  // Answers are ignored unless a question is pending, and also once a download exists.
  if (state_ != State::WaitingForUser || download_) return;
  if (yes) {
    downloadUpdate();
  } else if (mandatory_) {
    // A refused mandatory update leaves state_ at WaitingForUser, so later checks stay blocked.
    if (c_.onExit) c_.onExit();
  } else {
    declined_ = true;
    state_ = State::Idle;
  }
}

void Updater::downloadUpdate() {
  std::weak_ptr<Updater*> alive = alive_;
  // The progress dialog opens first so that fail() has a dialog to close if the file cannot be
  // created.
  c_.dialogs.openProgress(
      UpdateProgressLabels{c_.strings.text(strings::kUpdateProgressCaption), c_.strings.text(strings::kUpdateDownloading),
                           c_.strings.text(strings::kUpdateCancel), c_.strings.text(strings::kUpdateInstall)},
      [alive] {
        if (auto self = alive.lock(); self && *self) (*self)->cancel();
      },
      [alive] {
        if (auto self = alive.lock(); self && *self) (*self)->runInstaller();
      });
  std::optional<InstallerFile> file = InstallerFile::create(c_.temporaryFolder);
  if (!file) {
    fail();
    return;
  }
  // download_ marks this download as current, and the callbacks' copies keep its file alive after
  // download_ is reset.
  auto download = std::make_shared<Download>(std::move(*file));
  download_ = download;
  HttpRequest installer = request(kInstallerPath);
  // Unlike the document fetches, the installer download drops the total timeout that request()
  // set.
  installer.totalTimeout = {};
  int fd = download->file.fd();
  c_.downloader.download(
      std::move(installer), fd, kMaxInstallerBytes,
      [alive, download](const DownloadProgress& progress) {
        auto self = alive.lock();
        // Progress from a download that was cancelled or replaced is dropped.
        if (!self || !*self || !(*self)->current(download)) return;
        const std::string unit = (*self)->c_.strings.text(strings::kUpdateUnit);
        (*self)->c_.dialogs.setProgress(percentOf(progress), progressLine(progress, unit));
      },
      // The download holds its file open until the worker has let go of the descriptor.
      [alive, download](const Fetched& answer) {
        if (auto self = alive.lock(); self && *self) (*self)->onInstaller(download, answer);
      });
}

void Updater::onInstaller(const std::shared_ptr<Download>& download, const Fetched& answer) {
  // A cancelled or replaced download ends quietly; cancel() has already closed the dialog.
  if (!current(download) || answer.cancelled) return;
  // An empty body counts as a failure even with status 200.
  if (!succeeded(answer) || answer.bytes == 0) {
    fail();
    return;
  }
  std::weak_ptr<Updater*> alive = alive_;
  c_.downloader.fetch(request(std::string(kInstallerPath) + kSignatureSuffix), kMaxSignatureBytes,
                      [alive, download](const Fetched& signature) {
                        if (auto self = alive.lock(); self && *self) (*self)->onInstallerSignature(download, signature);
                      });
}

void Updater::onInstallerSignature(const std::shared_ptr<Download>& download, const Fetched& answer) {
  if (!current(download)) return;
  // The bytes are read back from the written file itself, up to kMaxInstallerBytes, and those are
  // what the signature is checked against.
  std::optional<std::string> bytes = download->file.contents(kMaxInstallerBytes);
  // The file is made executable only after the signature verifies. Any failing step goes to
  // fail(), and the file is deleted once the last copy of the download goes.
  if (!succeeded(answer) || !bytes || !c_.signature.verify(*bytes, answer.body) || !download->file.makeExecutable()) {
    fail();
    return;
  }
  download->ready = true;
  c_.dialogs.downloadComplete();
}

void Updater::cancel() {
  if (!download_) return;
  // A download still under way deletes its file once the worker reports it stopped.
  if (!download_->ready) c_.downloader.cancel();
  download_.reset();
  c_.dialogs.closeProgress();
  state_ = State::Idle;
}

void Updater::runInstaller() {
  if (!download_ || !download_->ready) return;
  // download_ is cleared before launching, so a second Install or a Cancel finds nothing to act
  // on.
  std::shared_ptr<Download> download = std::exchange(download_, nullptr);
  c_.dialogs.closeProgress();
  state_ = State::Idle;
  // keep() is called only after a successful launch; otherwise the local copy going out of scope
  // deletes the file and its folder.
  pid_t child = c_.launch(download->file.path());
  if (child > 0) {
    download->file.keep();
    return;
  }
  // A non-positive result is read as a negated errno.
  int error = static_cast<int>(-child);
  c_.boxes.messageBox(kInstallerStartCaption,
                      std::string(kInstallerStartName) + " failed with error " + std::to_string(error) + ": " +
                          std::strerror(error),
                      MessageIcon::Error);
}

void Updater::fail() {
  // Resetting download_ also makes any later callbacks of this download fail the current() check.
  download_.reset();
  c_.dialogs.closeProgress();
  c_.boxes.messageBox(c_.strings.text(strings::kError), c_.strings.text(strings::kUpdateFailed), MessageIcon::Error);
  state_ = State::Idle;
}

}  // namespace vx::desktop
