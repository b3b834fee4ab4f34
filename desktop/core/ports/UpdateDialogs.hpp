#pragma once
// The updater's two dialogs: the question whether to download, and the download's progress with
// "Cancel" and "Install". Neither blocks the UI loop; answers arrive through the callbacks.
#include <functional>
#include <string>

namespace vx::desktop {

struct UpdateQuestion {
  std::string caption;
  std::string text;
  std::string yes;
  std::string no;  // "Exit" when the update is mandatory
};

struct UpdateProgressLabels {
  std::string caption;
  std::string heading;
  std::string cancel;
  std::string install;
};

class UpdateDialogs {
 public:
  virtual ~UpdateDialogs() = default;
  virtual void ask(const UpdateQuestion& question, std::function<void(bool yes)> answer) = 0;
  // "Install" stays disabled until downloadComplete().
  virtual void openProgress(const UpdateProgressLabels& labels, std::function<void()> onCancel,
                            std::function<void()> onInstall) = 0;
  virtual void setProgress(int percent, const std::string& line) = 0;
  virtual void downloadComplete() = 0;
  // Closes the progress dialog, if open, without answering it.
  virtual void closeProgress() = 0;
};

}  // namespace vx::desktop
