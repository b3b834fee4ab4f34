/*
 * Gives the program secondary windows from GtkWindows, each hosting a WebKitMovieHost page.
 * create() makes the window and its host and wraps them in GtkPopupWindow, which owns both and
 * tears them down host first. A close request from the window manager is passed to the program
 * instead of closing the window. Dragging works by polling the pointer on a GLib timer until the
 * left button is released.
 */
#include "desktop/gtk/GtkPopupWindows.hpp"

#include "desktop/gtk/GtkDefaults.hpp"

namespace vx::desktop::gtk {
namespace {

GdkDevice* pointerDevice() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// The pointer on the screen and whether the left button is down.
bool readPointer(Point& at) {
  // Also returns false when no pointer device or root window is found, and `at` is then left
  // untouched.
  GdkDevice* device = pointerDevice();
  if (!device) return false;
  GdkScreen* screen = gdk_screen_get_default();
  GdkWindow* root = screen ? gdk_screen_get_root_window(screen) : nullptr;
  if (!root) return false;
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_window_get_device_position(root, device, &at.x, &at.y, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

class GtkPopupWindow final : public PopupWindow {
 public:
  GtkPopupWindow(GtkWindows& windows, WindowId id, std::unique_ptr<WebKitMovieHost> host,
                 std::function<void()> closeRequest)
      : windows_(windows), id_(id), host_(std::move(host)), closeRequest_(std::move(closeRequest)) {
    deleteHandler_ = g_signal_connect(windows_.widget(id_), "delete-event", G_CALLBACK(onDelete), this);
  }
  // The timer stops first, so it cannot run on a dead object. The delete handler is disconnected
  // only while the widget still exists. The host is dropped before its window is destroyed.
  ~GtkPopupWindow() override {
    stopFollowing();
    if (GtkWidget* widget = windows_.widget(id_)) g_signal_handler_disconnect(widget, deleteHandler_);
    host_.reset();
    windows_.destroy(id_);
  }
  GtkPopupWindow(const GtkPopupWindow&) = delete;
  GtkPopupWindow& operator=(const GtkPopupWindow&) = delete;

  void loadUrl(const std::string& url) override { host_->loadUrl(url); }
  void loadHtml(const std::string& html, const std::string& baseUrl) override { host_->loadHtml(html, baseUrl); }
  Rect rect() const override { return windows_.rect(id_); }
  void setRect(const Rect& rect) override { windows_.setRect(id_, rect); }
  void setOpacity(int alpha) override {
    // alpha runs from 0 to 255; for example, 128 gives an opacity of about 0.5.
    if (GtkWidget* widget = windows_.widget(id_)) gtk_widget_set_opacity(widget, alpha / 255.0);
  }
  void show() override { windows_.show(id_); }
  void hide() override { windows_.hide(id_); }
  void present() override { windows_.present(id_); }

  bool followPointer(std::function<void(Point)> moved) override {
    stopFollowing();
    Point at;
    // If the pointer can't be read, this returns false with no timer; any earlier follow has
    // already been stopped either way.
    if (!readPointer(at)) return false;
    moved_ = std::move(moved);
    // Starting from the current position means the first tick reports only real movement.
    last_ = at;
    follow_ = g_timeout_add(kPointerFollowInterval.count(), onFollow, this);
    return true;
  }

 private:
  // Polling the pointer needs no grab and no window manager: a drag works on any desktop.
  static gboolean onFollow(gpointer self) {
    auto* window = static_cast<GtkPopupWindow*>(self);
    Point at;
    bool down = readPointer(at);
    // A move is reported before the button check, so the position at release still reaches the
    // callback. For example, going from (10, 10) to (12, 10) with the button up calls moved((12,
    // 10)) once and then ends.
    if (at != window->last_) {
      window->last_ = at;
      window->moved_(at);
    }
    if (down) return G_SOURCE_CONTINUE;
    window->follow_ = 0;
    return G_SOURCE_REMOVE;
  }
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkPopupWindow*>(self)->closeRequest_();
    return TRUE;  // the window goes only when the program destroys it
  }
  void stopFollowing() {
    if (follow_) g_source_remove(follow_);
    follow_ = 0;
  }

  GtkWindows& windows_;
  WindowId id_;
  std::unique_ptr<WebKitMovieHost> host_;
  std::function<void()> closeRequest_;
  std::function<void(Point)> moved_;
  Point last_;
  gulong deleteHandler_ = 0;
  guint follow_ = 0;
};

}  // namespace

std::unique_ptr<PopupWindow> GtkPopupWindows::create(const PopupSpec& spec, PopupWindow::Events events) {
  WindowId id = windows_.create(spec.title, spec.rect);
  GtkWidget* widget = windows_.widget(id);
  // If GtkWindows has no widget for the new id, nothing else is set up and null is returned.
  if (!widget) return nullptr;
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(widget), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(widget), spec.keepAbove);
  windows_.setCornerDiameter(id, spec.cornerDiameter);
  std::unique_ptr<WebKitMovieHost> host = makeHost_();
  host->create(id, std::move(events.readyState));
  host->setPageCallHandler(std::move(events.pageCall));
  return std::make_unique<GtkPopupWindow>(windows_, id, std::move(host), std::move(events.closeRequest));
}

Point GtkPopupWindows::pointer() const {
  Point at;
  readPointer(at);
  return at;
}

Rect GtkPopupWindows::workAreaAt(Point point) const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, point.x, point.y) : nullptr;
  // A point on no monitor falls back to the primary screen's rect. Otherwise the monitor's work
  // area is used, which leaves out space reserved by panels.
  if (!monitor) return windows_.primaryScreen();
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

}  // namespace vx::desktop::gtk
