/*
 * Writes each dialog the program raises as one tab-separated record through recordDialog, and
 * answers without a user. Questions and a finished download are answered by tasks posted to the UI
 * loop, so callers get their answer after their own call returns. openProgress keeps the install
 * callback until downloadComplete hands it to the loop or closeProgress drops it.
 */
#include "desktop/gtk/RecordingDialogs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace vx::desktop::gtk {

void recordDialog(const std::string& file, std::initializer_list<std::string> fields) {
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += '\t';
    // A line break inside a field becomes backslash-n, so one record never spans two lines.
    for (char c : field) line += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  line += '\n';
  // Appends, creating the file readable by its owner only; if the file cannot be opened, the
  // record is dropped without a word.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line, so a reader never sees half of one.
  [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

void RecordingDialogs::messageBox(const std::string& caption, const std::string& text, MessageIcon icon) {
  recordDialog(file_, {icon == MessageIcon::Error ? "error" : "info", caption, text});
}

void RecordingDialogs::about(const std::string& caption, const std::string& identity, const std::string& notice,
                             const std::string&) {
  recordDialog(file_, {"about", caption, identity, notice});
}

void RecordingDialogs::ask(const UpdateQuestion& question, std::function<void(bool yes)> answer) {
  recordDialog(file_, {"question", question.caption, question.text, question.yes, question.no});
  // Posted rather than called here, so the caller's answer runs on the loop after ask has
  // returned.
  loop_.post([answer = std::move(answer), yes = answerYes_] { answer(yes); });
}

void RecordingDialogs::openProgress(const UpdateProgressLabels& labels, std::function<void()>,
                                    std::function<void()> onInstall) {
  recordDialog(file_, {"progress-open", labels.caption, labels.heading});
  onInstall_ = std::move(onInstall);
}

void RecordingDialogs::setProgress(int percent, const std::string& line) {
  recordDialog(file_, {"progress", std::to_string(percent), line});
}

void RecordingDialogs::downloadComplete() {
  recordDialog(file_, {"complete"});
  // exchange empties onInstall_ at once, so a second downloadComplete or a later closeProgress
  // cannot run the install twice.
  loop_.post([install = std::exchange(onInstall_, nullptr)] {
    if (install) install();
  });
}

void RecordingDialogs::closeProgress() {
  recordDialog(file_, {"progress-close"});
  onInstall_ = nullptr;
}

}  // namespace vx::desktop::gtk
