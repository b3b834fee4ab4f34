#pragma once
// Keeps the program current from the service: checks the signed version document, asks the
// user, downloads the installer with progress, checks its signature and starts it. Everything
// here runs on the UI thread; the transfers run on the downloader's worker.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "desktop/core/ports/Dialogs.hpp"
#include "desktop/core/ports/Downloader.hpp"
#include "desktop/core/ports/UpdateDialogs.hpp"
#include "desktop/core/settings/Properties.hpp"
#include "desktop/core/strings/StringTable.hpp"
#include "desktop/core/updater/SignatureCheck.hpp"
#include "desktop/core/updater/VersionDocument.hpp"

namespace vx::desktop {

struct UpdaterContext {
  Downloader& downloader;
  UpdateDialogs& dialogs;
  Dialogs& boxes;
  const StringTable& strings;
  const Properties& properties;
  SignatureCheck signature;
  std::string programVersion;   // trimmed, "2.0.2"
  std::string temporaryFolder;  // where the installer's private folder is made
  std::function<void()> onDisable;  // a mandatory update: the service may no longer be used
  std::function<void()> onExit;     // "Exit" on a mandatory update's question
  // Starts the checked installer: the child's id, or a negative errno.
  std::function<pid_t(const std::string& path)> launch;
};

class Updater {
 public:
  enum class State { Idle, Checking, WaitingForUser };

  explicit Updater(UpdaterContext context);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Ignored unless idle. `baseUrl` is the service's "https://host[:port]".
  void checkForUpdate(const std::string& baseUrl);

  State state() const { return state_; }
  bool mandatory() const { return mandatory_; }
  bool declined() const { return declined_; }
  const VersionDocument& document() const { return document_; }

 private:
  struct Download;

  HttpRequest request(const std::string& path) const;
  void onDocument(const Fetched& answer);
  void onDocumentSignature(const std::string& text, const Fetched& answer);
  void decide();
  void onAnswer(bool yes);
  void downloadUpdate();
  void onInstaller(const std::shared_ptr<Download>& download, const Fetched& answer);
  void onInstallerSignature(const std::shared_ptr<Download>& download, const Fetched& answer);
  void cancel();
  void runInstaller();
  void fail();
  bool current(const std::shared_ptr<Download>& download) const { return download && download == download_; }

  UpdaterContext c_;
  State state_ = State::Idle;
  std::string baseUrl_;
  VersionDocument document_;
  bool mandatory_ = false;
  bool declined_ = false;
  // The download under way or ready to run; its file lives until the worker is done with it.
  std::shared_ptr<Download> download_;
  // Answers that arrive after the updater is gone are dropped.
  std::shared_ptr<Updater*> alive_;
};

}  // namespace vx::desktop
