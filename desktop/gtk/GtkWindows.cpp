/*
 * Keeps the program's undecorated top-level GTK windows in a map from numeric id to widget and
 * corner setting, and answers display queries about monitors and the pointer. Callers address
 * windows only by id; with an unknown id the setters do nothing and the getters return empty
 * values. A window's rounded outline is a shape region rebuilt from a one-bit mask whenever its
 * size or corner diameter changes through this class.
 */
#include "desktop/gtk/GtkWindows.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vx::desktop::gtk {

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct RegionDeleter {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};

// The outline of a window of `width` x `height` with corner ellipses of `diameter` pixels,
// drawn without antialiasing so every pixel is either inside or out.
cairo_region_t* roundedRegion(int width, int height, int diameter) {
  // A1 holds one bit per pixel, so the mask has only fully-in or fully-out pixels, which is what a
  // shape region needs.
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> mask(cairo_image_surface_create(CAIRO_FORMAT_A1, width, height));
  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(mask.get()));
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
  double r = diameter / 2.0;
  cairo_new_sub_path(cr.get());
  // Four quarter arcs run clockwise from the top-right corner; for a 100 x 40 window with diameter
  // 20, r is 10 and the centres are (90,10), (90,30), (10,30) and (10,10), joined by straight
  // edges.
  cairo_arc(cr.get(), width - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr.get(), width - r, height - r, r, 0, M_PI / 2);
  cairo_arc(cr.get(), r, height - r, r, M_PI / 2, M_PI);
  cairo_arc(cr.get(), r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr.get());
  cairo_fill(cr.get());
  // Flushing finishes the drawing into memory before GDK reads the surface into a region.
  cairo_surface_flush(mask.get());
  return gdk_cairo_region_create_from_surface(mask.get());
}

}  // namespace

GtkWindows::~GtkWindows() {
  for (auto& [id, entry] : windows_) gtk_widget_destroy(entry.window);
}

WindowId GtkWindows::create(const std::string& title, const Rect& rect) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  // Sized by us alone: a fixed-size window would take its page's natural height instead.
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(window), rect.width, rect.height);
  gtk_window_move(GTK_WINDOW(window), rect.x, rect.y);
  WindowId id = nextId_++;
  // Ids start at 1 and only grow, so an id is never reused after destroy; the new window stays
  // hidden until show or present.
  windows_[id] = Entry{window, 0};
  return id;
}

void GtkWindows::destroy(WindowId window) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return;
  gtk_widget_destroy(found->second.window);
  windows_.erase(found);
}

GtkWidget* GtkWindows::widget(WindowId window) const {
  auto found = windows_.find(window);
  return found == windows_.end() ? nullptr : found->second.window;
}

void GtkWindows::setRect(WindowId window, const Rect& rect) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return;
  GtkWindow* gtkWindow = GTK_WINDOW(found->second.window);
  // X has no window of no size; a sliding window's last steps keep a pixel.
  gtk_window_resize(gtkWindow, std::max(rect.width, 1), std::max(rect.height, 1));
  gtk_window_move(gtkWindow, rect.x, rect.y);
  // The shape is given the requested size, not the clamped one: with a zero width or height
  // applyShape returns early and the previous shape stays.
  applyShape(found->second, rect.width, rect.height);
}

Rect GtkWindows::rect(WindowId window) const {
  GtkWidget* widget = this->widget(window);
  if (!widget) return {};
  Rect rect;
  gtk_window_get_position(GTK_WINDOW(widget), &rect.x, &rect.y);
  gtk_window_get_size(GTK_WINDOW(widget), &rect.width, &rect.height);
  return rect;
}

void GtkWindows::setCornerDiameter(WindowId window, int diameter) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return;
  found->second.cornerDiameter = diameter;
  // The size GTK reports now, so the new corners fit the window as it currently is.
  Rect current = rect(window);
  applyShape(found->second, current.width, current.height);
}

void GtkWindows::applyShape(const Entry& entry, int width, int height) {
  if (width <= 0 || height <= 0) return;
  // A diameter of zero or less removes any shape, leaving a plain rectangle.
  if (entry.cornerDiameter <= 0) {
    gtk_widget_shape_combine_region(entry.window, nullptr);
    return;
  }
  std::unique_ptr<cairo_region_t, RegionDeleter> region(roundedRegion(width, height, entry.cornerDiameter));
  gtk_widget_shape_combine_region(entry.window, region.get());
}

void GtkWindows::show(WindowId window) {
  // Showing all also shows every child, such as a view added after create.
  if (GtkWidget* widget = this->widget(window)) gtk_widget_show_all(widget);
}

void GtkWindows::hide(WindowId window) {
  if (GtkWidget* widget = this->widget(window)) gtk_widget_hide(widget);
}

void GtkWindows::present(WindowId window) {
  GtkWidget* widget = this->widget(window);
  if (!widget) return;
  gtk_widget_show_all(widget);
  gtk_window_present(GTK_WINDOW(widget));
  // Without a window manager presenting only maps the window; raise it ourselves.
  if (GdkWindow* gdkWindow = gtk_widget_get_window(widget)) gdk_window_raise(gdkWindow);
}

Rect GtkWindows::primaryScreen() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // Falls back to the first monitor when none is marked primary; with no display or monitor an
  // empty Rect comes back.
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

void GtkWindows::setKeepAbove(WindowId window, bool above) {
  if (GtkWidget* widget = this->widget(window)) gtk_window_set_keep_above(GTK_WINDOW(widget), above);
}

void GtkWindows::setSkipTaskbar(WindowId window, bool skip) {
  if (GtkWidget* widget = this->widget(window)) gtk_window_set_skip_taskbar_hint(GTK_WINDOW(widget), skip);
}

bool GtkWindows::visible(WindowId window) const {
  GtkWidget* widget = this->widget(window);
  return widget && gtk_widget_get_visible(widget);
}

std::vector<Monitor> GtkWindows::monitors() const {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  // Each entry pairs a monitor's full geometry with its work area, in GDK's global coordinates.
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    out.push_back({{geometry.x, geometry.y, geometry.width, geometry.height}, {work.x, work.y, work.width, work.height}});
  }
  return out;
}

std::optional<PointerState> GtkWindows::pointer() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!device) return std::nullopt;
  GdkScreen* screen = nullptr;
  PointerState state;
  // The position is in screen coordinates; the returned screen picks the root window whose button
  // state is read next.
  gdk_device_get_position(device, &screen, &state.at.x, &state.at.y);
  GdkWindow* root = gdk_screen_get_root_window(screen ? screen : gdk_screen_get_default());
  GdkModifierType mask{};
  gdk_device_get_state(device, root, nullptr, &mask);
  // Only the left button is reported; other buttons and the modifiers in the mask are ignored.
  state.leftButton = (mask & GDK_BUTTON1_MASK) != 0;
  return state;
}

}  // namespace vx::desktop::gtk
