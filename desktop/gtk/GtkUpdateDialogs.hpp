/*
 * Declares the GTK implementation of the updater dialogs, with static response handlers that
 * receive the object as signal data.
 */
#pragma once
// The updater's question and progress dialogs: modeless GTK dialogs centred on the screen.
#include <gtk/gtk.h>

#include <functional>

#include "desktop/core/ports/UpdateDialogs.hpp"

namespace vx::desktop::gtk {

class GtkUpdateDialogs final : public UpdateDialogs {
 public:
  GtkUpdateDialogs() = default;
  ~GtkUpdateDialogs() override;
  GtkUpdateDialogs(const GtkUpdateDialogs&) = delete;
  GtkUpdateDialogs& operator=(const GtkUpdateDialogs&) = delete;

  void ask(const UpdateQuestion& question, std::function<void(bool yes)> answer) override;
  void openProgress(const UpdateProgressLabels& labels, std::function<void()> onCancel,
                    std::function<void()> onInstall) override;
  void setProgress(int percent, const std::string& line) override;
  void downloadComplete() override;
  void closeProgress() override;

 private:
  // Trampolines for GTK's response signal; the gpointer is this object.
  static void onQuestionResponse(GtkDialog* dialog, gint response, gpointer self);
  static void onProgressResponse(GtkDialog* dialog, gint response, gpointer self);

  // Null whenever no question dialog is open.
  GtkWidget* question_ = nullptr;
  std::function<void(bool)> answer_;
  GtkWidget* progress_ = nullptr;
  // Children of progress_, valid only while it is non-null; closeProgress resets all three.
  GtkWidget* bar_ = nullptr;
  GtkWidget* line_ = nullptr;
  GtkWidget* install_ = nullptr;
  // Kept after closeProgress until the next openProgress replaces them.
  std::function<void()> onCancel_;
  std::function<void()> onInstall_;
};

}  // namespace vx::desktop::gtk
