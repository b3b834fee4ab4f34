#pragma once
// The registry of the secondary windows: the open ones by name, and those closing (fading out,
// or closed and waiting to be deleted). It opens and closes them for the bridge's functions and
// gives them what they need from the rest of the program.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/core/bridge/BridgeHost.hpp"
#include "desktop/core/bridge/FlashCall.hpp"
#include "desktop/core/ports/PopupWindows.hpp"
#include "desktop/core/ports/UiLoop.hpp"
#include "desktop/core/windows/CGenericWnd.hpp"

namespace vx::desktop {

struct LocalPageText {
  std::string html;
  std::string baseUrl;
};

struct WindowManagerContext {
  UiLoop& loop;
  PopupWindows& popups;
  std::function<bool()> windowEffects;  // the live setting
  // Where the pages come from: the service while it is known to answer, else the local page.
  std::function<std::optional<std::string>()> serviceBaseUrl;
  std::function<LocalPageText()> disabledPage;
  std::function<Rect()> mainFrameRect;
  // Runs a call from a window's page through the function table of its kind.
  std::function<std::optional<std::string>(const std::string& xml, bridge::MovieKind kind, bridge::HostWindow& host)>
      pageCall;
};

class CWindowManager final : public bridge::SecondaryWindows {
 public:
  explicit CWindowManager(WindowManagerContext context) : c_(std::move(context)) {}
  ~CWindowManager();
  CWindowManager(const CWindowManager&) = delete;
  CWindowManager& operator=(const CWindowManager&) = delete;

  // bridge::SecondaryWindows
  bool isOpen(const std::string& name) const override { return open_.count(name) != 0; }
  void bringForward(const std::string& name) override;
  bool open(const bridge::SecondaryWindowSpec& spec) override;
  void close(const std::string& name) override;
  bridge::Rect mainFrameRect() const override;
  bridge::Rect workAreaUnderPointer() const override;

  void destroyClosingWindows();
  void destroyAll();
  bool anyOpen() const { return !open_.empty(); }
  void bringAllToFront();
  // The open windows follow the main frame when it hides and shows.
  void showAll(bool visible);
  // For tests and the program: the window open under `name`, if any.
  CGenericWnd* find(const std::string& name) const;
  std::size_t closingCount() const { return closing_.size(); }

  // What the windows use.
  const WindowManagerContext& context() const { return c_; }
  std::vector<Rect> openRects() const;
  // A closed window asks for the closing ones to be deleted once its close has returned.
  void postDestroyClosing();

 private:
  UiLoop::TimerId nextFadeTimers();

  WindowManagerContext c_;
  std::map<std::string, std::unique_ptr<CGenericWnd>> open_;
  std::map<std::string, std::unique_ptr<CGenericWnd>> closing_;
  UiLoop::TimerId nextTimer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vx::desktop
