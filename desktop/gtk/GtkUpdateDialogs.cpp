/*
 * Shows the updater's two dialogs on GTK: a yes/no question and a download progress window, each
 * held as widget pointers plus stored callbacks. ask and openProgress each tear down any open
 * dialog of the same kind before building a new one, so at most one of each exists. GTK's response
 * signal reaches the static handlers with this object as data; they clear state before running the
 * stored callback, so that callback may open a new dialog. Every teardown done from code
 * disconnects the handlers first, so it never fires a callback.
 */
#include "desktop/gtk/GtkUpdateDialogs.hpp"

#include <utility>

namespace vx::desktop::gtk {

namespace {

// Button responses of the progress dialog.
constexpr gint kCancelResponse = 2;
// The custom response ids are positive, so they cannot collide with GTK's predefined responses,
// which are all negative.
constexpr gint kInstallResponse = 3;

}  // namespace

// Destruction answers nothing: a pending question's callback and the progress callbacks are
// dropped without being called.
GtkUpdateDialogs::~GtkUpdateDialogs() {
  if (question_) {
    g_signal_handlers_disconnect_by_data(question_, this);
    gtk_widget_destroy(question_);
  }
  closeProgress();
}

void GtkUpdateDialogs::ask(const UpdateQuestion& question, std::function<void(bool yes)> answer) {
  if (question_) {
    g_signal_handlers_disconnect_by_data(question_, this);
    gtk_widget_destroy(question_);
  }
  // An earlier question's callback is discarded here without being called.
  answer_ = std::move(answer);
  question_ = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                     "%s", question.text.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(question_), question.yes.c_str(), GTK_RESPONSE_YES, question.no.c_str(),
                         GTK_RESPONSE_NO, nullptr);
  gtk_window_set_title(GTK_WINDOW(question_), question.caption.c_str());
  gtk_window_set_position(GTK_WINDOW(question_), GTK_WIN_POS_CENTER);
  gtk_dialog_set_default_response(GTK_DIALOG(question_), GTK_RESPONSE_YES);
  g_signal_connect(question_, "response", G_CALLBACK(onQuestionResponse), this);
  gtk_widget_show_all(question_);
}

void GtkUpdateDialogs::onQuestionResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* self = static_cast<GtkUpdateDialogs*>(data);
  // State is cleared before the callback runs, so an answer that calls ask again starts clean, and
  // neither ask nor the destructor will destroy this dialog a second time.
  std::function<void(bool)> answer = std::exchange(self->answer_, nullptr);
  self->question_ = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Closing the window counts as "No" (or "Exit" when the update is mandatory).
  if (answer) answer(response == GTK_RESPONSE_YES);
}

void GtkUpdateDialogs::openProgress(const UpdateProgressLabels& labels, std::function<void()> onCancel,
                                    std::function<void()> onInstall) {
  closeProgress();
  onCancel_ = std::move(onCancel);
  onInstall_ = std::move(onInstall);
  progress_ = gtk_dialog_new_with_buttons(labels.caption.c_str(), nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                          labels.cancel.c_str(), kCancelResponse, labels.install.c_str(),
                                          kInstallResponse, nullptr);
  install_ = gtk_dialog_get_widget_for_response(GTK_DIALOG(progress_), kInstallResponse);
  gtk_widget_set_sensitive(install_, FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(labels.heading.c_str()), FALSE, FALSE, 0);
  bar_ = gtk_progress_bar_new();
  gtk_widget_set_size_request(bar_, 280, -1);
  gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
  line_ = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(box), line_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(progress_))), box);
  gtk_window_set_position(GTK_WINDOW(progress_), GTK_WIN_POS_CENTER);
  g_signal_connect(progress_, "response", G_CALLBACK(onProgressResponse), this);
  gtk_widget_show_all(progress_);
  // Enter must not cancel a download by chance: no button has the focus until Install may.
  gtk_window_set_focus(GTK_WINDOW(progress_), nullptr);
}

void GtkUpdateDialogs::onProgressResponse(GtkDialog*, gint response, gpointer data) {
  auto* self = static_cast<GtkUpdateDialogs*>(data);
  // "Install" is only reachable once enabled; any other end of the dialog cancels.
  std::function<void()> action = response == kInstallResponse ? self->onInstall_ : self->onCancel_;
  // Closing first lets the callback open a fresh dialog; the callback was copied out above because
  // openProgress reassigns the stored ones.
  self->closeProgress();
  if (action) action();
}

void GtkUpdateDialogs::setProgress(int percent, const std::string& line) {
  if (!progress_) return;
  // Percent maps linearly onto the bar's fraction: 45 becomes 0.45.
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), percent / 100.0);
  gtk_label_set_text(GTK_LABEL(line_), line.c_str());
}

void GtkUpdateDialogs::downloadComplete() {
  if (!progress_) return;
  gtk_widget_set_sensitive(install_, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(progress_), kInstallResponse);
  gtk_widget_grab_focus(install_);
  // Presenting brings the dialog forward so the newly enabled Install button is noticed.
  gtk_window_present(GTK_WINDOW(progress_));
}

// When the owner calls this, the dialog closes silently: neither onCancel nor onInstall runs.
void GtkUpdateDialogs::closeProgress() {
  if (!progress_) return;
  GtkWidget* dialog = std::exchange(progress_, nullptr);
  g_signal_handlers_disconnect_by_data(dialog, this);
  gtk_widget_destroy(dialog);
  bar_ = line_ = install_ = nullptr;
}

}  // namespace vx::desktop::gtk
