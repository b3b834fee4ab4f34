/*
 * Runs a SheetModel as a modal GTK dialog with one notebook tab per page, each built from the
 * page's builder layout. The constructor binds each field to the widget named c<id> and connects
 * its change signal. edited writes the user's change into the field and tells the model; refresh
 * then copies every field back into its widget after each model call. While updating_ is set, the
 * signals that these writes raise are ignored. Run loops on gtk_dialog_run until OK succeeds or
 * the dialog is closed, meanwhile ticking the model, pumping the thread's message queue and
 * collecting work that other threads wake it for.
 */
#include "platform/ui/gtk/GtkPropertySheet.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/messages/MessageQueue.hpp"

namespace vx::ui {
namespace {

constexpr guint kDialogBorder = 6;  // pixels around the notebook and the buttons

class SheetWindow;

// What a wake from another thread reaches: the window while it exists, nothing after.
struct WakeTarget {
  // Shared between the window and every queued wake, so a wake that is dispatched after the window
  // is gone finds window null instead of a dangling pointer.
  std::mutex mutex;
  SheetWindow* window = nullptr;  // guarded by mutex
};

// Heap-owned through bindings_ so that its address stays fixed while the vector grows; each signal
// handler keeps this address as its user data.
struct Binding {
  SheetWindow* owner;
  std::size_t page;
  int id;
  GtkWidget* widget;
  // Looked up as c<id>-group in the same builder; it is hidden and shown together with the field.
  GtkWidget* group;  // a frame shown and hidden with the field, or null
};

class SheetWindow {
 public:
  explicit SheetWindow(SheetModel& model);
  ~SheetWindow();
  SheetWindow(const SheetWindow&) = delete;
  SheetWindow& operator=(const SheetWindow&) = delete;

  SheetOutcome Run();
  void Collect() {
    model_.Collect();
    refresh();
  }

 private:
  void addPage(std::size_t index);
  void bind(std::size_t page, GtkBuilder* builder, const SheetField& field);
  void refresh();
  void show(const Binding& binding, const SheetField& field);
  void edited(Binding& binding);
  void switching(GtkNotebook* notebook, guint page);
  // Runs from the timeout source that Run adds, and only for the page in view.
  void tick() {
    model_.Tick(current_);
    refresh();
  }
  void turnTo(std::size_t page);
  void message(const std::string& text);
  SheetField* fieldOf(const Binding& binding);

  static void onEdited(GtkWidget*, gpointer binding) {
    auto* b = static_cast<Binding*>(binding);
    b->owner->edited(*b);
  }
  static void onSwitchPage(GtkNotebook* notebook, GtkWidget*, guint page, gpointer self) {
    static_cast<SheetWindow*>(self)->switching(notebook, page);
  }
  static gboolean onTick(gpointer self) {
    static_cast<SheetWindow*>(self)->tick();
    return G_SOURCE_CONTINUE;
  }
  // An idle callback. It clears its own source id first, so a refusal made while the message box
  // is up can queue another.
  static gboolean onRefusal(gpointer self) {
    auto* window = static_cast<SheetWindow*>(self);
    window->refusalSource_ = 0;
    window->message(window->refusal_);
    return G_SOURCE_REMOVE;
  }
  // Fires when the message queue's event descriptor becomes readable, so the host's messages keep
  // being dispatched while gtk_dialog_run spins its own loop.
  static gboolean onQueue(gint, GIOCondition, gpointer) {
    DispatchPendingMessages();
    return G_SOURCE_CONTINUE;
  }

  SheetModel& model_;
  GtkWidget* dialog_ = nullptr;
  GtkNotebook* notebook_ = nullptr;
  std::vector<GtkBuilder*> builders_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  // The page the model was last told about through Activate; it starts as the model's InitialPage.
  std::size_t current_;
  bool updating_ = false;  // widgets are being set from the fields: their signals are ours
  guint tickSource_ = 0;
  guint queueSource_ = 0;
  guint refusalSource_ = 0;
  std::string refusal_;  // the message of a refused page change, shown from refusalSource_
  std::shared_ptr<WakeTarget> wake_ = std::make_shared<WakeTarget>();
};

// Runs on the default main context. It holds the target's mutex while calling Collect, so the
// destructor cannot clear window between the check and the call.
gboolean onWake(gpointer target) {
  auto* wake = static_cast<std::shared_ptr<WakeTarget>*>(target);
  std::lock_guard guard((*wake)->mutex);
  if ((*wake)->window) (*wake)->window->Collect();
  return G_SOURCE_REMOVE;
}

void freeWake(gpointer target) { delete static_cast<std::shared_ptr<WakeTarget>*>(target); }

// Registers the window before giving the model its wake. The wake lambda holds only a weak_ptr, so
// a model that outlives the window does not keep the target alive. Each wake hands GLib its own
// shared_ptr copy, and freeWake deletes that copy.
SheetWindow::SheetWindow(SheetModel& model) : model_(model), current_(model.InitialPage()) {
  {
    std::lock_guard guard(wake_->mutex);
    wake_->window = this;
  }
  std::weak_ptr<WakeTarget> weak = wake_;
  model_.SetWake([weak] {
    if (auto target = weak.lock()) {
      g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, onWake, new std::shared_ptr<WakeTarget>(target), freeWake);
    }
  });
  SheetModel::Buttons buttons = model_.ButtonTexts();
  // The buttons are added as Cancel, Apply and OK, in that order; their response ids decide what
  // Run does, not their texts.
  dialog_ = gtk_dialog_new_with_buttons(model_.Title().c_str(), nullptr, GTK_DIALOG_MODAL, buttons.cancel.c_str(),
                                        GTK_RESPONSE_CANCEL, buttons.apply.c_str(), GTK_RESPONSE_APPLY,
                                        buttons.ok.c_str(), GTK_RESPONSE_OK, nullptr);
  gtk_window_set_resizable(GTK_WINDOW(dialog_), FALSE);
  gtk_container_set_border_width(GTK_CONTAINER(dialog_), kDialogBorder);
  // The buttons' box keeps the same distance from the window's edges as the pages do.
  if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK)) {
    GtkWidget* box = gtk_widget_get_parent(ok);
    gtk_widget_set_margin_top(box, kDialogBorder);
    gtk_widget_set_margin_bottom(box, kDialogBorder);
    gtk_widget_set_margin_end(box, kDialogBorder);
  }
  // Makes OK the dialog's default response, the one that Enter triggers.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);
  notebook_ = GTK_NOTEBOOK(gtk_notebook_new());
  // Every field is bound before the switch-page handler is connected, so building the tabs never
  // reaches the model's Leave or Activate.
  for (std::size_t i = 0; i < model_.PageCount(); ++i) addPage(i);
  // Shown only once complete, so that assistive technology never reads a page without its tab.
  gtk_widget_show(GTK_WIDGET(notebook_));
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog_))), GTK_WIDGET(notebook_), TRUE, TRUE, 0);
  g_signal_connect(notebook_, "switch-page", G_CALLBACK(onSwitchPage), this);
}

// The steps go in this order: the wake target is cleared and the model's wake replaced, the timer,
// queue and refusal sources are removed, and all handlers are disconnected. Only then is the
// dialog destroyed, so that destroying widgets can no longer call back into a half-destroyed
// window.
SheetWindow::~SheetWindow() {
  {
    std::lock_guard guard(wake_->mutex);
    wake_->window = nullptr;
  }
  model_.SetWake([] {});
  if (tickSource_) g_source_remove(tickSource_);
  if (queueSource_) g_source_remove(queueSource_);
  if (refusalSource_) g_source_remove(refusalSource_);
  g_signal_handlers_disconnect_by_data(notebook_, this);
  for (auto& binding : bindings_) g_signal_handlers_disconnect_by_data(binding->widget, binding.get());
  gtk_widget_hide(dialog_);  // gone from the screen and the accessibility tree before its pages go
  gtk_widget_destroy(dialog_);
  // The builders are released last, after the widgets they describe are gone; the bindings point
  // at those widgets until then.
  for (GtkBuilder* builder : builders_) g_object_unref(builder);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);  // let the window go from the screen now
}

void SheetWindow::addPage(std::size_t index) {
  // The builder stays in builders_ until destruction even when parsing fails, since bind still
  // looks the fields up in it.
  SheetPage& page = model_.Page(index);
  GtkBuilder* builder = gtk_builder_new();
  builders_.push_back(builder);
  GError* error = nullptr;
  GtkWidget* root = nullptr;
  if (gtk_builder_add_from_string(builder, page.layout.c_str(), -1, &error)) {
    // The layout must name its root object "page"; a layout that parses but has none falls back to
    // a caption label without any report.
    root = GTK_WIDGET(gtk_builder_get_object(builder, "page"));
  } else {
    model_.Report("page " + page.name + " has no usable layout: " + (error ? error->message : ""));
    g_clear_error(&error);
  }
  if (!root) root = gtk_label_new(page.caption.c_str());
  gtk_widget_show(root);
  gtk_notebook_append_page(notebook_, root, gtk_label_new(page.caption.c_str()));
  // Binds the fields in page order. A field whose kind does not match its widget keeps a binding
  // but gets no signal, so it is shown but never written back.
  for (const SheetField& field : page.fields) bind(index, builder, field);
}

void SheetWindow::bind(std::size_t page, GtkBuilder* builder, const SheetField& field) {
  std::string name = "c" + std::to_string(field.id);
  GObject* widget = gtk_builder_get_object(builder, name.c_str());
  // A field whose c<id> object is missing or is not a widget gets no binding, so refresh never
  // touches it.
  if (!widget || !GTK_IS_WIDGET(widget)) return;  // a field the layout leaves out is never shown
  GObject* group = gtk_builder_get_object(builder, (name + "-group").c_str());
  auto binding = std::make_unique<Binding>(
      Binding{this, page, field.id, GTK_WIDGET(widget), group && GTK_IS_WIDGET(group) ? GTK_WIDGET(group) : nullptr});
  const char* signal = nullptr;
  switch (field.kind) {
    case FieldKind::Edit:
    case FieldKind::Number:
      signal = GTK_IS_ENTRY(widget) ? "changed" : nullptr;
      break;
    case FieldKind::Password:
      // Hidden text is set on the entry itself. Any other widget type would display the value, so
      // the field then gets no binding at all.
      if (!GTK_IS_ENTRY(widget)) return;  // never bound to a widget that would show it
      gtk_entry_set_visibility(GTK_ENTRY(widget), FALSE);
      signal = "changed";
      break;
    case FieldKind::Radio:
    case FieldKind::Check:
      signal = GTK_IS_TOGGLE_BUTTON(widget) ? "toggled" : nullptr;
      break;
    case FieldKind::Choice:
      signal = GTK_IS_COMBO_BOX_TEXT(widget) ? "changed" : nullptr;
      break;
    case FieldKind::Button:
      signal = GTK_IS_BUTTON(widget) ? "clicked" : nullptr;
      break;
    case FieldKind::Text:
      if (!GTK_IS_LABEL(widget)) return;
      break;
  }
  if (signal) g_signal_connect(widget, signal, G_CALLBACK(onEdited), binding.get());
  bindings_.push_back(std::move(binding));
}

SheetField* SheetWindow::fieldOf(const Binding& binding) { return model_.Page(binding.page).Find(binding.id); }

// Every bound field on every page is shown again, since any model call may change any field; the
// setters' own signals arrive while updating_ is true, and edited drops them.
void SheetWindow::refresh() {
  updating_ = true;
  for (auto& binding : bindings_) {
    if (SheetField* field = fieldOf(*binding)) show(*binding, *field);
  }
  updating_ = false;
}

void SheetWindow::show(const Binding& binding, const SheetField& field) {
  GtkWidget* widget = binding.widget;
  gtk_widget_set_visible(widget, field.visible);
  if (binding.group) gtk_widget_set_visible(binding.group, field.visible);
  gtk_widget_set_sensitive(widget, field.enabled);
  if (!field.tooltip.empty()) gtk_widget_set_tooltip_text(widget, field.tooltip.c_str());
  switch (field.kind) {
    case FieldKind::Edit:
    case FieldKind::Password:
    case FieldKind::Number:
      if (field.maxLength) gtk_entry_set_max_length(GTK_ENTRY(widget), static_cast<gint>(field.maxLength));
      // After the user types, the field already holds the entry's text, so this write is skipped
      // and the entry is left as the user has it.
      if (field.text != gtk_entry_get_text(GTK_ENTRY(widget))) gtk_entry_set_text(GTK_ENTRY(widget), field.text.c_str());
      break;
    case FieldKind::Radio:
    case FieldKind::Check:
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), field.checked);
      break;
    case FieldKind::Choice: {
      GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(widget);
      GtkTreeModel* shown = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
      // The list is rebuilt only when the count or any entry's text differs; with the same three
      // entries, for example, only the active index is set.
      bool same = gtk_tree_model_iter_n_children(shown, nullptr) == static_cast<gint>(field.entries.size());
      GtkTreeIter iter;
      for (std::size_t i = 0; same && i < field.entries.size(); ++i) {
        gchar* text = nullptr;
        gtk_tree_model_iter_nth_child(shown, &iter, nullptr, static_cast<gint>(i));
        gtk_tree_model_get(shown, &iter, 0, &text, -1);
        same = text && field.entries[i].text == text;
        g_free(text);
      }
      if (!same) {
        gtk_combo_box_text_remove_all(combo);
        for (const ChoiceEntry& entry : field.entries) gtk_combo_box_text_append_text(combo, entry.text.c_str());
      }
      // A selected value of -1 leaves the drop list with no active entry.
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), field.selected);
      break;
    }
    case FieldKind::Text:
      gtk_label_set_text(GTK_LABEL(widget), field.text.c_str());
      break;
    case FieldKind::Button:
      break;
  }
}

void SheetWindow::edited(Binding& binding) {
  SheetField* field = fieldOf(binding);
  // Signals caused by refresh and fields the model no longer has are dropped here, before anything
  // is written.
  if (updating_ || !field) return;
  GtkWidget* widget = binding.widget;
  switch (field->kind) {
    case FieldKind::Edit:
    case FieldKind::Password:
    case FieldKind::Number:
      field->text = gtk_entry_get_text(GTK_ENTRY(widget));
      break;
    case FieldKind::Radio:
      // The group reports the radio it cleared too; the chosen one speaks for both.
      if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget))) return;
      for (SheetField& other : model_.Page(binding.page).fields) {
        // The page's radios form one group, so all of them are cleared before the chosen one is
        // set; Changed is then called once, for the radio that became active.
        if (other.kind == FieldKind::Radio) other.checked = false;
      }
      field->checked = true;
      break;
    case FieldKind::Check:
      field->checked = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget));
      break;
    case FieldKind::Choice:
      field->selected = gtk_combo_box_get_active(GTK_COMBO_BOX(widget));
      break;
    case FieldKind::Button:
      model_.Clicked(binding.page, binding.id);
      // A button holds no value, so the model gets Clicked instead of Changed; the fields are
      // still shown again.
      return refresh();
    case FieldKind::Text:
      return;
  }
  model_.Changed(binding.page, binding.id);
  refresh();
}

void SheetWindow::switching(GtkNotebook* notebook, guint page) {
  // Programmatic page changes made by Run and turnTo arrive with updating_ set and skip Leave, as
  // does a switch to the page already in view.
  if (updating_ || page == current_) return;
  if (std::optional<SheetRefusal> refusal = model_.Leave(current_)) {
    g_signal_stop_emission_by_name(notebook, "switch-page");  // the user stays on the page
    // Shown once the switch has been refused: whoever asked for it is not kept waiting meanwhile.
    refusal_ = refusal->message;
    if (!refusalSource_) refusalSource_ = g_idle_add(onRefusal, this);
    return;
  }
  // current_ changes only after Leave has allowed the switch; Activate then goes to the new page.
  current_ = page;
  model_.Activate(current_);
  refresh();
}

void SheetWindow::turnTo(std::size_t page) {
  updating_ = true;
  // updating_ keeps the switch-page handler from asking the model's Leave, since the model itself
  // chose this page.
  gtk_notebook_set_current_page(notebook_, static_cast<gint>(page));
  updating_ = false;
  if (page != current_) {
    current_ = page;
    model_.Activate(current_);
  }
  refresh();
}

void SheetWindow::message(const std::string& text) {
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(dialog_), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                          "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), model_.Title().c_str());
  // Runs a nested loop until the user confirms; the tick, queue and wake sources keep firing
  // meanwhile.
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

SheetOutcome SheetWindow::Run() {
  updating_ = true;
  // The notebook is turned to the initial page before Activate, without triggering Leave; Activate
  // then runs once and refresh shows the first values.
  gtk_notebook_set_current_page(notebook_, static_cast<gint>(current_));
  updating_ = false;
  model_.Activate(current_);
  refresh();
  tickSource_ = g_timeout_add(model_.TickIntervalMs(), onTick, this);
  int queue = MessageQueueEventFd();
  if (queue >= 0) queueSource_ = g_unix_fd_add(queue, G_IO_IN, onQueue, this);
  for (;;) {
    int response = gtk_dialog_run(GTK_DIALOG(dialog_));
    // Any response other than OK or Apply, including closing the window, ends the loop and cancels
    // the sheet.
    if (response != GTK_RESPONSE_OK && response != GTK_RESPONSE_APPLY) break;
    if (std::optional<SheetRefusal> refusal = model_.Apply()) {
      // A refused apply turns to the page that the refusal names and shows its message; the dialog
      // then runs again with the page still open.
      turnTo(refusal->page);
      message(refusal->message);
      continue;
    }
    if (response == GTK_RESPONSE_OK) return SheetOutcome::Ok;
    // A successful Apply keeps the dialog open and shows the fields as the model saved them.
    refresh();
  }
  model_.Cancel();
  return SheetOutcome::Cancelled;
}

}  // namespace

SheetOutcome RunGtkPropertySheet(SheetModel& model) {
  // With no pages, no window is built and the model's Cancel is never called.
  if (model.PageCount() == 0) return SheetOutcome::Cancelled;
  SheetWindow window(model);
  return window.Run();
}

}  // namespace vx::ui

VxUiGtkRunner vx_ui_gtk_install() {
  // Initialises GTK with no command-line arguments; a null runner tells the caller that no display
  // could be opened.
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return &vx::ui::RunGtkPropertySheet;
}
