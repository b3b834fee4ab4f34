/*
 * Shows message boxes and the about box without waiting for an answer. Each dialog is built,
 * centred and shown, and it destroys itself on any response.
 */
#include "desktop/gtk/GtkDialogs.hpp"

#include <gtk/gtk.h>

namespace vx::desktop::gtk {

namespace {

void showCentred(GtkWidget* dialog) {
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // Any response, whether the OK button or closing the window, destroys the dialog; nothing is
  // reported back to the caller.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
}

}  // namespace

void GtkDialogs::messageBox(const std::string& caption, const std::string& text, MessageIcon icon) {
  // The text goes through "%s", so percent signs in it are shown literally and are not read as
  // format directives. Any icon other than Error gets the information icon.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             icon == MessageIcon::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  showCentred(dialog);
}

void GtkDialogs::about(const std::string& caption, const std::string& identity, const std::string& notice,
                       const std::string& okLabel) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(caption.c_str(), nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                                  okLabel.c_str(), GTK_RESPONSE_OK, nullptr);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_icon_name("call-start", GTK_ICON_SIZE_DIALOG), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(identity.c_str()), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(notice.c_str()), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box);
  showCentred(dialog);
}

}  // namespace vx::desktop::gtk
