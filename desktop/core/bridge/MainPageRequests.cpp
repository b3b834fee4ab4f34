/*
 * Builds each request string the program sends into the main page. It names the page function and
 * appends the arguments through InvokeWriter, so user names, passwords and window names go through
 * the same escaping.
 */
#include "desktop/core/bridge/MainPageRequests.hpp"

#include "desktop/core/bridge/InvokeWriter.hpp"

namespace vx::bridge {

std::string closeRequest() { return invokeWithoutArguments("onClose"); }

std::string flexOnCloseRequest(std::string_view name) { return InvokeWriter("flexOnClose").text(name).finish(); }

// Booleans reach the page as the integers 1 and 0, both here for docked and below for away.
std::string toolBarModeRequest(bool docked) { return InvokeWriter("onToolBarMode").integer(docked ? 1 : 0).finish(); }

std::string desktopCredentialsRequest(std::string_view user, std::string_view password) {
  return InvokeWriter("desktopCredentials").text(user).text(password).finish();
}

std::string desktopLoginRequest() { return InvokeWriter("desktopLogin").finish(); }

std::string awayModeRequest(bool away) { return InvokeWriter("setAwayMode").integer(away ? 1 : 0).finish(); }

}  // namespace vx::bridge
