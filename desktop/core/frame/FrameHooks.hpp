#pragma once
// What the main window asks of the parts around it that it does not own: the page's phone, the
// secondary windows, the ring beeper, the settings sheet and the about box. A hook left empty
// does nothing (a question gets the answer of a program without that part).
#include <functional>
#include <utility>
#include <vector>

#include "desktop/core/ports/WindowSystem.hpp"

namespace vx::desktop::frame {

struct FrameHooks {
  // The page's phone.
  std::function<bool()> sipClientEnabled;
  std::function<void()> disableSipClient;
  std::function<bool()> lineIdle;  // line 0 has no call
  std::function<void(bool docked)> toolBarMode;  // tells a loaded page the window's mode
  std::function<bool()> dragging;  // the page holds a drag
  std::function<void()> endDrag;
  // The program ends: a page with a session is told to close it.
  std::function<void()> closePage;
  // Secondary windows.
  std::function<bool()> secondaryWindowsOpen;
  std::function<std::vector<Rect>()> secondaryWindowRects;
  std::function<void()> closeSecondaryWindows;
  std::function<void()> bringSecondaryWindowsForward;
  // The ring beeper, started and stopped with the ringing.
  std::function<void()> beeperStart;
  std::function<void()> beeperStop;
  // The docked column moved: a pointer watch reports the pointer against it from now on.
  std::function<void(const Rect& edgeRect, int edgeColumn)> edgeChanged;
  // Dialogs of the tray menu; the settings sheet opens on the page given.
  std::function<void(int page)> openSettings;
  std::function<void()> showAbout;
  std::function<void()> requestExit;
};

// Calls `hook` when it is set, else answers `otherwise`.
template <typename Result, typename... Params, typename... Args>
Result ask(const std::function<Result(Params...)>& hook, Result otherwise, Args&&... args) {
  return hook ? hook(std::forward<Args>(args)...) : otherwise;
}

template <typename... Params, typename... Args>
void tell(const std::function<void(Params...)>& hook, Args&&... args) {
  if (hook) hook(std::forward<Args>(args)...);
}

}  // namespace vx::desktop::frame
