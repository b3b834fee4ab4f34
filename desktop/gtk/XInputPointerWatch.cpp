/*
 * Watches the whole desktop's pointer from a thread with its own X connection. start opens that
 * connection, selects raw motion and button events on the root window, creates an eventfd and
 * launches run. run drains X events and feeds each to PointerHook under mutex_ in onEvent, which
 * posts any resulting reports to the UI loop. stop signals the eventfd and joins. live_ is shared
 * with the posted tasks so that stop silences reports already queued.
 */
#include "desktop/gtk/XInputPointerWatch.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "desktop/gtk/GtkDefaults.hpp"

namespace vx::desktop::gtk {
namespace {

constexpr int kLeftButton = 1;

}  // namespace

XInputPointerWatch::~XInputPointerWatch() { stop(); }

bool XInputPointerWatch::start(Reports reports) {
  // Already running: nothing is reopened and the earlier reports stay.
  if (thread_.joinable()) return true;
  // A server may refuse one connection among many; the next attempt is taken.
  Display* display = nullptr;
  for (int attempt = 0; attempt < kDisplayOpenAttempts && !display; ++attempt) display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "vocarix-communicator: pointer watch: cannot open the display\n");
    return false;
  }
  // From 2.1 on, raw events reach the root window even while another client holds a grab.
  int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    std::fprintf(stderr, "vocarix-communicator: pointer watch: no XInput %d.%d\n", major, minor);
    XCloseDisplay(display);
    return false;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawMotion);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XFlush(display);
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (wake_ < 0) {
    XCloseDisplay(display);
    return false;
  }
  reports_ = std::move(reports);
  // Set before the thread starts, so its first reports are not dropped.
  live_->store(true);
  thread_ = std::thread([this, display, opcode] { run(display, opcode); });
  return true;
}

void XInputPointerWatch::stop() {
  if (!thread_.joinable()) return;
  // Cleared before the thread is woken, so any report it still posts is dropped on the loop; the
  // write makes the eventfd readable and ends the poll.
  live_->store(false);
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);
  thread_.join();
  close(wake_);
  wake_ = -1;
}

void XInputPointerWatch::setEdge(const EdgeReport& edge) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_.setEdge(edge);
}

void XInputPointerWatch::run(void* opaque, int opcode) {
  pthread_setname_np(pthread_self(), "vx-pointer");
  Display* display = static_cast<Display*>(opaque);
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_, POLLIN, 0}};
  while (true) {
    // Xlib may already hold events in its buffer that poll on the socket would not show, so the
    // queue is drained before each wait.
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie)) continue;
      bool release = cookie->evtype == XI_RawButtonRelease &&
                     static_cast<XIRawEvent*>(cookie->data)->detail == kLeftButton;
      XFreeEventData(display, cookie);
      onEvent(display, release);
    }
    // An interrupted poll is retried; any other error, or a readable eventfd, ends the loop, and
    // the thread then closes its own display.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
  }
  XCloseDisplay(display);
}

void XInputPointerWatch::onEvent(void* opaque, bool leftReleased) {
  HookResult result;
  {
    // The lock spans the cursor query and the hook call, since setEdge changes the hook from the
    // UI thread.
    std::lock_guard<std::mutex> lock(mutex_);
    Point cursor;
    // The cursor is queried only when the hook needs it; otherwise a default Point goes in.
    if (hook_.needsCursor()) {
      Display* display = static_cast<Display*>(opaque);
      Window root, child;
      int winX, winY;
      unsigned int buttons;
      XQueryPointer(display, DefaultRootWindow(display), &root, &child, &cursor.x, &cursor.y, &winX, &winY, &buttons);
    }
    result = hook_.onEvent(PointerHook::Clock::now(), leftReleased, cursor);
  }
  if (!result.activity && !result.leftReleased && !result.edge) return;
  // A result with nothing to report posts nothing. The task checks live_ on the loop, so reports
  // queued before stop are dropped, and runs release, activity and edge in that order.
  loop_.post([reports = &reports_, live = live_, result] {
    if (!live->load()) return;
    if (result.leftReleased && reports->leftReleased) reports->leftReleased();
    if (result.activity && reports->activity) reports->activity();
    if (result.edge && reports->edge) reports->edge(*result.edge);
  });
}

}  // namespace vx::desktop::gtk
