/*
 * Runs the reporter side of a crash: it parses the handler's arguments, picks a Prompt for the
 * environment, and either reports a failed dump or asks whether to keep a saved one, deleting it
 * on no. Prompt has three forms: GTK dialogs, a question on stderr read from stdin, and one that
 * records each dialog to a file and gives a preset answer.
 */
#include "desktop/gtk/CrashReport.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "desktop/core/app/Identity.hpp"
#include "desktop/core/strings/StringIds.hpp"
#include "desktop/core/strings/StringTable.hpp"
#include "desktop/gtk/RecordingDialogs.hpp"

namespace vx::desktop::gtk {

namespace {

constexpr int kReportArguments = 5;

// How the question and the messages reach the user.
class Prompt {
 public:
  virtual ~Prompt() = default;
  virtual bool ask(const std::string& caption, const std::string& text) = 0;
  virtual void tell(const std::string& caption, const std::string& text) = 0;
};

class GtkPrompt final : public Prompt {
 public:
  bool ask(const std::string& caption, const std::string& text) override {
    return run(caption, text, GTK_MESSAGE_ERROR, GTK_BUTTONS_YES_NO, GTK_RESPONSE_YES) == GTK_RESPONSE_YES;
  }
  void tell(const std::string& caption, const std::string& text) override {
    run(caption, text, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, GTK_RESPONSE_OK);
  }

 private:
  static gint run(const std::string& caption, const std::string& text, GtkMessageType type, GtkButtonsType buttons,
                  gint byDefault) {
    // The text goes through "%s", so a % in a path is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), byDefault);
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Blocks in a nested loop until a button is pressed or the dialog is closed; the dialog is
    // destroyed before the response returns.
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
  }
};

// Without a display: the question on stderr, answered on a terminal; with no one to answer, the
// dump is kept.
class StderrPrompt final : public Prompt {
 public:
  bool ask(const std::string& caption, const std::string& text) override {
    std::cerr << caption << ": " << text << "\n";
    // When stdin is not a terminal the answer is yes, so the dump is kept.
    if (!isatty(STDIN_FILENO)) {
      std::cerr << caption << ": no one can answer here, so the dump is kept.\n";
      return true;
    }
    std::cerr << "[y/n] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Only an answer starting with y or Y keeps the dump; an empty line or end of input gives no,
    // which deletes it.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
  }
  void tell(const std::string& caption, const std::string& text) override {
    std::cerr << caption << ": " << text << std::endl;
  }
};

class RecordingPrompt final : public Prompt {
 public:
  RecordingPrompt(std::string file, bool yes) : file_(std::move(file)), yes_(yes) {}
  bool ask(const std::string& caption, const std::string& text) override {
    recordDialog(file_, {"crash-question", caption, text});
    return yes_;
  }
  void tell(const std::string& caption, const std::string& text) override {
    recordDialog(file_, {"crash-message", caption, text});
  }

 private:
  std::string file_;
  bool yes_;
};

std::unique_ptr<Prompt> makePrompt() {
  const char* record = std::getenv(kDialogRecordVariable);
  if (record && *record) {
    const char* answer = std::getenv(kDialogAnswerVariable);
    // The recorded answer is yes unless the answer variable is exactly "no".
    return std::make_unique<RecordingPrompt>(record, !answer || std::string(answer) != "no");
  }
  // Dialogs only when GTK can open a display.
  if (gtk_init_check(nullptr, nullptr)) return std::make_unique<GtkPrompt>();
  return std::make_unique<StderrPrompt>();
}

std::string filled(std::string format, const std::string& path) {
  std::size_t at = format.find("%s");
  // Only the first %s is replaced; a format without one comes back unchanged.
  if (at != std::string::npos) format.replace(at, 2, path);
  return format;
}

}  // namespace

int runCrashReport(int argc, char** argv) {
  // Any other argument count ends with status 2 and shows nothing.
  if (argc != kReportArguments) return 2;
  const std::string path = argv[2];
  const std::string outcome = argv[4];
  // Example: "create:13" gives kind "create" and error "13"; text without a colon is all kind,
  // with error "0".
  const std::size_t colon = outcome.find(':');
  const std::string kind = outcome.substr(0, colon);
  const std::string error = colon == std::string::npos ? "0" : outcome.substr(colon + 1);
  const std::string caption(kFullName);
  StringTable strings;
  std::unique_ptr<Prompt> prompt = makePrompt();
  if (kind == "create") {
    prompt->tell(caption, "Failed to create dump file '" + path + "' (error " + error + ")");
  } else if (kind == "write") {
    prompt->tell(caption, "Failed to save dump file to '" + path + "' (error " + error + ")");
  } else if (prompt->ask(caption, strings.text(strings::kCrashQuestion))) {
    prompt->tell(caption, filled(strings.text(strings::kCrashSaved), path));
  } else {
    ::unlink(path.c_str());
  }
  return 0;
}

}  // namespace vx::desktop::gtk
