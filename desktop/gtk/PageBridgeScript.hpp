#pragma once
// The script the movie host injects into the top frame of every page at document start. It
// defines window.vxExternal, the page's side of the bridge:
//   call(xml)               posts the invoke XML to the program; a promise of the reply text
//                           ("" for a call that is refused or gets no answer)
//   addCallback(name, fn)   registers a function the program may call
//   deliver(xml)            the program's calls into the page: parses the invoke XML and runs the
//                           registered function with its arguments
// Messages carry a secret of this view's making, held only in the script's closure, so a frame
// that posts to the handler itself (any frame sees the handler) is told apart from the top frame.
#include <string>
#include <string_view>

namespace vx::desktop::gtk {

inline constexpr const char* kBridgeHandlerName = "vxBridge";

std::string pageBridgeScript(std::string_view secret);

// `text` as a JavaScript string literal in double quotes, safe inside any script.
std::string javaScriptString(std::string_view text);

}  // namespace vx::desktop::gtk
