/*
 * Builds the settings dialog for one call of run(). All four notebook pages and their widgets are
 * created up front. A page takes its values from the ConfigSheet core only the first time it is
 * shown, and only pages filled that way are written back on OK or Apply. Every editable widget's
 * change signal enables Apply, and fill() and applyFilled() grey it again. The Sheet record lives
 * on run()'s stack and is the data of every handler, so the dialog is destroyed before run()
 * returns.
 */
#include "desktop/gtk/GtkConfigSheet.hpp"

#include <gtk/gtk.h>

#include <array>
#include <string>

#include "desktop/core/sheet/SheetDefaults.hpp"
#include "desktop/core/strings/StringIds.hpp"

namespace vx::desktop::gtk {
namespace {

constexpr int kPageCount = 4;
constexpr int kBorder = 12;
constexpr int kSpacing = 8;
constexpr int kEntryChars = 28;

// The widgets of the four pages; each page is filled the first time it is shown.
struct Sheet {
  Sheet(ConfigSheet& sheet, const StringTable& table) : core(sheet), strings(table) {}
  ConfigSheet& core;
  const StringTable& strings;
  SheetTexts texts;
  GtkWidget* dialog = nullptr;
  GtkWidget* notebook = nullptr;
  GtkWidget* applyButton = nullptr;
  // One flag per page, indexed by the page constants. Each is set once that page has its values,
  // and applyFilled reads them to skip pages never shown.
  std::array<bool, kPageCount> filled{};
  // Logon
  GtkWidget* autoLogon = nullptr;
  GtkWidget* name = nullptr;
  GtkWidget* password = nullptr;
  // General
  GtkWidget* language = nullptr;
  GtkWidget* showWindow = nullptr;
  GtkWidget* autoHide = nullptr;
  GtkWidget* minimized = nullptr;
  GtkWidget* effects = nullptr;
  GtkWidget* bubbles = nullptr;
  // The General values as fill() received them, kept so that applyFilled passes back unchanged the
  // fields no widget edits, such as the language list.
  GeneralValues general;
  // Toolbar
  GtkWidget* toolbarMode = nullptr;
  GtkWidget* side = nullptr;
  GtkWidget* unhideDelay = nullptr;
  GtkWidget* hideDelay = nullptr;
  // Proxy
  GtkWidget* systemProxy = nullptr;
  GtkWidget* useCredentials = nullptr;
  GtkWidget* proxyUser = nullptr;
  GtkWidget* proxyPassword = nullptr;
};

bool checked(GtkWidget* box) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)); }
void check(GtkWidget* box, bool on) { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), on); }
std::string textOf(GtkWidget* entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }

// Any change in a page enables Apply, once the pages have their first values.
void onModified(GtkWidget*, gpointer data) {
  auto* sheet = static_cast<Sheet*>(data);
  gtk_widget_set_sensitive(sheet->applyButton, TRUE);
}

void onToolbarMode(GtkWidget* box, gpointer data) {
  // The side choice only matters in toolbar mode, so it is greyed whenever the mode box is
  // cleared.
  gtk_widget_set_sensitive(static_cast<Sheet*>(data)->side, checked(box));
}

void onUseCredentials(GtkWidget* box, gpointer data) {
  auto* sheet = static_cast<Sheet*>(data);
  // Editability, not sensitivity, is switched, so the fields stay readable while the box is
  // cleared.
  gtk_editable_set_editable(GTK_EDITABLE(sheet->proxyUser), checked(box));
  gtk_editable_set_editable(GTK_EDITABLE(sheet->proxyPassword), checked(box));
}

GtkWidget* page() {
  GtkWidget* grid = gtk_grid_new();
  gtk_container_set_border_width(GTK_CONTAINER(grid), kBorder);
  gtk_grid_set_row_spacing(GTK_GRID(grid), kSpacing);
  gtk_grid_set_column_spacing(GTK_GRID(grid), kSpacing);
  return grid;
}

// Spans all three grid columns, so it lines up with the caption and field of entry rows.
GtkWidget* checkBox(Sheet& s, GtkWidget* grid, int row, const char* label) {
  GtkWidget* box = gtk_check_button_new_with_label(label);
  gtk_grid_attach(GTK_GRID(grid), box, 0, row, 3, 1);
  g_signal_connect(box, "toggled", G_CALLBACK(onModified), &s);
  return box;
}

// The caption takes column 0 and the field columns 1 and 2; a hidden field masks what is typed.
GtkWidget* entry(Sheet& s, GtkWidget* grid, int row, const char* label, bool hidden) {
  GtkWidget* caption = gtk_label_new(label);
  gtk_widget_set_halign(caption, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), caption, 0, row, 1, 1);
  GtkWidget* field = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(field), kEntryChars);
  gtk_entry_set_visibility(GTK_ENTRY(field), !hidden);
  gtk_widget_set_hexpand(field, TRUE);
  gtk_grid_attach(GTK_GRID(grid), field, 1, row, 2, 1);
  g_signal_connect(field, "changed", G_CALLBACK(onModified), &s);
  return field;
}

// Takes two grid rows: the caption across `row`, then the low label, the scale and the high label
// in row + 1. That is why callers step by two, using rows 2 and 4 on the toolbar page. The scale
// runs from kMinDelay to max in steps of 1 and shows no number.
GtkWidget* slider(Sheet& s, GtkWidget* grid, int row, const char* label, int max) {
  GtkWidget* caption = gtk_label_new(label);
  gtk_widget_set_halign(caption, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), caption, 0, row, 3, 1);
  GtkWidget* low = gtk_label_new(s.texts.low);
  GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, kMinDelay, max, 1);
  gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
  gtk_widget_set_hexpand(scale, TRUE);
  GtkWidget* high = gtk_label_new(s.texts.high);
  gtk_grid_attach(GTK_GRID(grid), low, 0, row + 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), scale, 1, row + 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), high, 2, row + 1, 1, 1);
  g_signal_connect(scale, "value-changed", G_CALLBACK(onModified), &s);
  return scale;
}

// Pages are appended as Logon, General, Toolbar, Proxy. Each page's notebook index is what
// switch-page hands to fill(), so this order must match the page constants. The language combo
// stays empty until the General page is filled.
void buildPages(Sheet& s) {
  const SheetTexts& t = s.texts;
  GtkWidget* logon = page();
  s.autoLogon = checkBox(s, logon, 0, t.autoLogon);
  s.name = entry(s, logon, 1, t.userName, false);
  s.password = entry(s, logon, 2, t.password, true);
  gtk_notebook_append_page(GTK_NOTEBOOK(s.notebook), logon, gtk_label_new(t.logon));

  GtkWidget* general = page();
  GtkWidget* caption = gtk_label_new(t.language);
  gtk_widget_set_halign(caption, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(general), caption, 0, 0, 1, 1);
  s.language = gtk_combo_box_text_new();
  gtk_grid_attach(GTK_GRID(general), s.language, 1, 0, 2, 1);
  g_signal_connect(s.language, "changed", G_CALLBACK(onModified), &s);
  s.showWindow = checkBox(s, general, 1, t.showWindow);
  s.autoHide = checkBox(s, general, 2, t.autoHide);
  s.minimized = checkBox(s, general, 3, t.minimized);
  s.effects = checkBox(s, general, 4, t.effects);
  s.bubbles = checkBox(s, general, 5, t.bubbles);
  gtk_notebook_append_page(GTK_NOTEBOOK(s.notebook), general, gtk_label_new(t.general));

  GtkWidget* toolbar = page();
  s.toolbarMode = checkBox(s, toolbar, 0, t.toolbarMode);
  g_signal_connect(s.toolbarMode, "toggled", G_CALLBACK(onToolbarMode), &s);
  GtkWidget* sideCaption = gtk_label_new(t.side);
  gtk_widget_set_halign(sideCaption, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(toolbar), sideCaption, 0, 1, 1, 1);
  s.side = gtk_combo_box_text_new();
  // Left is appended first and right second, so the toolbar's side value is the combo's active
  // index: 0 for left, 1 for right.
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(s.side), s.strings.text(strings::kSideLeft).c_str());
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(s.side), s.strings.text(strings::kSideRight).c_str());
  gtk_grid_attach(GTK_GRID(toolbar), s.side, 1, 1, 2, 1);
  g_signal_connect(s.side, "changed", G_CALLBACK(onModified), &s);
  s.unhideDelay = slider(s, toolbar, 2, t.unhideDelay, kMaxUnhideDelay);
  s.hideDelay = slider(s, toolbar, 4, t.hideDelay, kMaxHideDelay);
  gtk_notebook_append_page(GTK_NOTEBOOK(s.notebook), toolbar, gtk_label_new(t.toolbar));

  GtkWidget* proxy = page();
  s.systemProxy = checkBox(s, proxy, 0, t.systemProxy);
  s.useCredentials = checkBox(s, proxy, 1, t.proxyCredentials);
  g_signal_connect(s.useCredentials, "toggled", G_CALLBACK(onUseCredentials), &s);
  s.proxyUser = entry(s, proxy, 2, t.userName, false);
  s.proxyPassword = entry(s, proxy, 3, t.password, true);
  gtk_notebook_append_page(GTK_NOTEBOOK(s.notebook), proxy, gtk_label_new(t.proxy));
}

void fill(Sheet& s, int index) {
  // Indexes outside 0 to 3 and pages already filled are ignored, so coming back to a page keeps
  // what the user typed there.
  if (index < 0 || index >= kPageCount || s.filled[static_cast<std::size_t>(index)]) return;
  s.filled[static_cast<std::size_t>(index)] = true;
  switch (index) {
    case kLogonPage: {
      LogonValues v = s.core.initLogon();
      check(s.autoLogon, v.autoLogon);
      gtk_entry_set_text(GTK_ENTRY(s.name), v.name.c_str());
      gtk_entry_set_text(GTK_ENTRY(s.password), v.password.c_str());
      break;
    }
    case kGeneralPage: {
      s.general = s.core.initGeneral(s.strings);
      for (const std::string& name : s.general.languages) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(s.language), name.c_str());
      }
      // The active language is an index into the General values' own list, so that list's names
      // are appended first, in its order.
      gtk_combo_box_set_active(GTK_COMBO_BOX(s.language), s.general.language);
      gtk_widget_set_sensitive(s.language, s.general.languageEnabled);
      check(s.showWindow, s.general.showWindow);
      check(s.autoHide, s.general.autoHide);
      check(s.minimized, s.general.minimized);
      check(s.effects, s.general.windowEffects);
      check(s.bubbles, s.general.showBubbles);
      break;
    }
    case kToolbarPage: {
      ToolbarValues v = s.core.initToolbar();
      check(s.toolbarMode, v.toolbarMode);
      gtk_combo_box_set_active(GTK_COMBO_BOX(s.side), v.side);
      // check() raises toggled only on a change. With toolbar mode off, the box stays unchecked
      // and onToolbarMode never runs, so the side combo's sensitivity is set here directly.
      gtk_widget_set_sensitive(s.side, v.toolbarMode);
      gtk_range_set_value(GTK_RANGE(s.unhideDelay), v.unhideDelay);
      gtk_range_set_value(GTK_RANGE(s.hideDelay), v.hideDelay);
      break;
    }
    case kProxyPage: {
      ProxyValues v = s.core.initProxy();
      // The system's proxy is always used.
      check(s.systemProxy, true);
      gtk_widget_set_sensitive(s.systemProxy, FALSE);
      check(s.useCredentials, v.useCredentials);
      gtk_entry_set_text(GTK_ENTRY(s.proxyUser), v.user.c_str());
      gtk_entry_set_text(GTK_ENTRY(s.proxyPassword), v.password.c_str());
      // Called directly for the same reason: with credentials off, nothing fires toggled, and the
      // user and password fields would stay editable.
      onUseCredentials(s.useCredentials, &s);
      break;
    }
    default: break;
  }
  // Filling a page is not a change of it.
  gtk_widget_set_sensitive(s.applyButton, FALSE);
}

void applyFilled(Sheet& s) {
  // Only filled pages are written back, so the stored settings of pages never opened are left
  // alone.
  if (s.filled[kLogonPage]) s.core.applyLogon({checked(s.autoLogon), textOf(s.name), textOf(s.password)});
  if (s.filled[kGeneralPage]) {
    GeneralValues v = s.general;
    v.language = gtk_combo_box_get_active(GTK_COMBO_BOX(s.language));
    v.showWindow = checked(s.showWindow);
    v.autoHide = checked(s.autoHide);
    v.minimized = checked(s.minimized);
    v.windowEffects = checked(s.effects);
    v.showBubbles = checked(s.bubbles);
    s.core.applyGeneral(v);
  }
  if (s.filled[kToolbarPage]) {
    // The scales' double values are truncated to int; for example, 3.7 becomes 3.
    s.core.applyToolbar({checked(s.toolbarMode), gtk_combo_box_get_active(GTK_COMBO_BOX(s.side)),
                         static_cast<int>(gtk_range_get_value(GTK_RANGE(s.unhideDelay))),
                         static_cast<int>(gtk_range_get_value(GTK_RANGE(s.hideDelay)))});
  }
  if (s.filled[kProxyPage]) {
    s.core.applyProxy({checked(s.useCredentials), textOf(s.proxyUser), textOf(s.proxyPassword)});
  }
  // Apply stays greyed until the next change.
  gtk_widget_set_sensitive(s.applyButton, FALSE);
}

void onSwitchPage(GtkNotebook*, GtkWidget*, guint index, gpointer data) {
  // Fills the page the notebook is switching to; fill() ignores a page already filled.
  fill(*static_cast<Sheet*>(data), static_cast<int>(index));
}

}  // namespace

// Blocks in gtk_dialog_run until OK, Cancel or the window is closed; Apply writes the filled pages
// and keeps the dialog open.
void GtkConfigSheet::run(ConfigSheet& core, const StringTable& strings, int firstPage) {
  Sheet s(core, strings);
  const SheetTexts& t = s.texts;
  s.dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(s.dialog), strings.text(strings::kConfiguration).c_str());
  gtk_window_set_modal(GTK_WINDOW(s.dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(s.dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(s.dialog), FALSE);
  gtk_dialog_add_button(GTK_DIALOG(s.dialog), t.ok, GTK_RESPONSE_OK);
  gtk_dialog_add_button(GTK_DIALOG(s.dialog), t.cancel, GTK_RESPONSE_CANCEL);
  s.applyButton = gtk_dialog_add_button(GTK_DIALOG(s.dialog), t.apply, GTK_RESPONSE_APPLY);
  gtk_dialog_set_default_response(GTK_DIALOG(s.dialog), GTK_RESPONSE_OK);
  s.notebook = gtk_notebook_new();
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(s.dialog))), s.notebook, TRUE, TRUE, 0);
  buildPages(s);
  // Only the notebook is shown here; gtk_dialog_run shows the dialog itself.
  gtk_widget_show_all(s.notebook);
  // A page outside 0 to 3 falls back to Logon; for example, firstPage -1 or 7 opens the Logon
  // page.
  int first = firstPage >= 0 && firstPage < kPageCount ? firstPage : kLogonPage;
  fill(s, first);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(s.notebook), first);
  // Connected only after the first page is filled and current, so it fires for the user's own
  // switches. Its id is kept so it can be removed before the dialog goes.
  gulong switched = g_signal_connect(s.notebook, "switch-page", G_CALLBACK(onSwitchPage), &s);
  while (true) {
    int response = gtk_dialog_run(GTK_DIALOG(s.dialog));
    if (response == GTK_RESPONSE_APPLY) {
      applyFilled(s);
      continue;
    }
    // OK writes the filled pages like Apply and then closes. Cancel, closing the window or any
    // other response closes without writing.
    if (response == GTK_RESPONSE_OK) applyFilled(s);
    break;
  }
  // Removed before the dialog is destroyed, so no page switch during teardown reaches fill() with
  // the Sheet that ends with this function.
  g_signal_handler_disconnect(s.notebook, switched);
  gtk_widget_destroy(s.dialog);
}

}  // namespace vx::desktop::gtk
