#pragma once
// The requests the program makes into the main page (besides the phone's events), all written
// through the escaping writer.
#include <string>
#include <string_view>

namespace vx::bridge {

// The last call at logout and exit, made at once rather than queued.
std::string closeRequest();
// A secondary window is closing: its registry name, or a card's identifier.
std::string flexOnCloseRequest(std::string_view name);
std::string toolBarModeRequest(bool docked);
// The stored user name and password, for the page's login form.
std::string desktopCredentialsRequest(std::string_view user, std::string_view password);
std::string desktopLoginRequest();
std::string awayModeRequest(bool away);

}  // namespace vx::bridge
