#pragma once
// The view that shows a "movie" (an HTML page) inside a window.
#include <functional>
#include <optional>
#include <string>

#include "desktop/core/ports/WindowSystem.hpp"

namespace vx::desktop {

// A finished load without a failure reports 4; a load that failed, or a page whose renderer
// ended, reports kReadyStateFailed.
inline constexpr int kReadyStateComplete = 4;
inline constexpr int kReadyStateFailed = -1;

class MovieHost {
 public:
  using ReadyStateHandler = std::function<void(int state)>;
  // A call from the page shown, as its invoke XML; returns the reply text, or nothing when the
  // call gets no answer. Only pages allowed to use the bridge reach it.
  using PageCallHandler = std::function<std::optional<std::string>(const std::string& xml)>;

  virtual ~MovieHost() = default;
  // Makes a fresh view inside `window`; the handler runs on the UI thread.
  virtual void create(WindowId window, ReadyStateHandler onReadyState) = 0;
  virtual void loadUrl(const std::string& url) = 0;
  // A local page: its text, and the folder its relative links resolve against.
  virtual void loadHtml(const std::string& html, const std::string& baseUrl) = 0;
  virtual void setPageCallHandler(PageCallHandler handler) = 0;
  // Hands an invoke request to the function the page registered under its name; false when
  // there is no page to take it.
  virtual bool callPage(const std::string& invokeXml) = 0;
};

}  // namespace vx::desktop
