#pragma once
// A call from a page, from its XML to the reply handed back to the page.
#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/bridge/BridgeHost.hpp"

namespace vx::bridge {

// Which function table a page's calls go to; None for a page that has no table.
enum class MovieKind { Main, Billing, ContactCard, Search, None };

// Parses the request and runs it. Returns the reply to hand back (empty when none was set),
// or nothing when the request is not well-formed XML: then no function runs and the page gets
// no answer at all.
std::optional<std::string> onFlashCall(std::string_view xml, MovieKind kind, BridgeContext& context, HostWindow* host);

}  // namespace vx::bridge
