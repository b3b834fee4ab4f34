#include "desktop/gtk/GtkUiLoop.hpp"

#include <gtk/gtk.h>

namespace vx::desktop::gtk {

namespace {

gboolean runPosted(gpointer data) {
  (*static_cast<UiLoop::Task*>(data))();
  return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data) { delete static_cast<UiLoop::Task*>(data); }

gboolean runTick(gpointer data) {
  // The tick may kill or restart its own timer, which frees `data`: keep the task alive meanwhile.
  std::shared_ptr<UiLoop::Task> task = *static_cast<std::shared_ptr<UiLoop::Task>*>(data);
  (*task)();
  return G_SOURCE_CONTINUE;
}

void deleteTick(gpointer data) { delete static_cast<std::shared_ptr<UiLoop::Task>*>(data); }

}  // namespace

GtkUiLoop::~GtkUiLoop() {
  for (auto& [id, source] : timers_) g_source_remove(source);
}

void GtkUiLoop::post(Task task) {
  // An idle source, never invoke: a post from the UI thread itself must not run inside its caller.
  g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new Task(std::move(task)), deletePosted);
}

void GtkUiLoop::setTimer(TimerId id, std::chrono::milliseconds interval, Task tick) {
  killTimer(id);
  auto* data = new std::shared_ptr<Task>(std::make_shared<Task>(std::move(tick)));
  timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval.count()), runTick, data, deleteTick);
}

void GtkUiLoop::killTimer(TimerId id) {
  auto found = timers_.find(id);
  if (found == timers_.end()) return;
  g_source_remove(found->second);
  timers_.erase(found);
}

void GtkUiLoop::quit() {
  quitRequested_ = true;
  if (running_) gtk_main_quit();
}

void GtkUiLoop::run() {
  if (quitRequested_) return;
  running_ = true;
  gtk_main();
  running_ = false;
}

}  // namespace vx::desktop::gtk
