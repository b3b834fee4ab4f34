/*
 * Stands in for the updater's dialogs. Each call the updater makes is kept in public fields, and
 * the callbacks it hands over are stored so a test can inspect the state before answering a
 * question or pressing Cancel or Install. A question must be asked before answer is called, and
 * the progress dialog opened before either button is pressed.
 */
#pragma once
// The updater's dialogs as a record of what was shown; the test answers them.
#include <functional>
#include <string>
#include <vector>

#include "desktop/core/ports/UpdateDialogs.hpp"

namespace vx::desktop::test {

class RecordingUpdateDialogs final : public UpdateDialogs {
 public:
  void ask(const UpdateQuestion& question, std::function<void(bool yes)> answer) override {
    questions.push_back(question);
    answer_ = std::move(answer);
  }
  void openProgress(const UpdateProgressLabels& labels, std::function<void()> onCancel,
                    std::function<void()> onInstall) override {
    progressLabels = labels;
    progressOpen = true;
    // Each new progress dialog starts with Install disabled, so a test sees it enabled only after
    // downloadComplete.
    installEnabled = false;
    onCancel_ = std::move(onCancel);
    onInstall_ = std::move(onInstall);
  }
  void setProgress(int percent, const std::string& line) override { progress.push_back({percent, line}); }
  void downloadComplete() override { installEnabled = true; }
  void closeProgress() override { progressOpen = false; }

  // std::exchange clears the stored callback before calling it. If the callback asks a new
  // question, the new callback is therefore not overwritten afterwards.
  void answer(bool yes) { std::exchange(answer_, nullptr)(yes); }
  void pressCancel() { onCancel_(); }
  void pressInstall() { onInstall_(); }

  struct Line {
    int percent;
    std::string text;
    bool operator==(const Line&) const = default;
  };
  std::vector<UpdateQuestion> questions;
  UpdateProgressLabels progressLabels;
  std::vector<Line> progress;
  bool progressOpen = false;
  bool installEnabled = false;

 private:
  std::function<void(bool)> answer_;
  std::function<void()> onCancel_;
  std::function<void()> onInstall_;
};

}  // namespace vx::desktop::test
