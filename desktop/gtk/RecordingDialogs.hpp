#pragma once
// Dialogs for tests of the whole program: every box and question is written as a line to a file
// and answered at once (questions with the configured answer, a finished download with
// "Install"). Selected by VX_DIALOG_RECORD=<file>; VX_DIALOG_ANSWER=no answers "No".
#include <functional>
#include <string>

#include "desktop/core/ports/Dialogs.hpp"
#include "desktop/core/ports/UiLoop.hpp"
#include "desktop/core/ports/UpdateDialogs.hpp"

namespace vx::desktop::gtk {

inline constexpr const char* kDialogRecordVariable = "VX_DIALOG_RECORD";
inline constexpr const char* kDialogAnswerVariable = "VX_DIALOG_ANSWER";

// Appends "kind<TAB>field<TAB>field..." to `file`, line breaks in fields written as "\n".
void recordDialog(const std::string& file, std::initializer_list<std::string> fields);

class RecordingDialogs final : public Dialogs, public UpdateDialogs {
 public:
  RecordingDialogs(UiLoop& loop, std::string file, bool answerYes)
      : loop_(loop), file_(std::move(file)), answerYes_(answerYes) {}

  void messageBox(const std::string& caption, const std::string& text, MessageIcon icon) override;
  void about(const std::string& caption, const std::string& identity, const std::string& notice,
             const std::string& okLabel) override;
  void ask(const UpdateQuestion& question, std::function<void(bool yes)> answer) override;
  void openProgress(const UpdateProgressLabels& labels, std::function<void()> onCancel,
                    std::function<void()> onInstall) override;
  void setProgress(int percent, const std::string& line) override;
  void downloadComplete() override;
  void closeProgress() override;

 private:
  UiLoop& loop_;
  const std::string file_;
  const bool answerYes_;
  std::function<void()> onInstall_;
};

}  // namespace vx::desktop::gtk
