#pragma once
// The members of the control's dispatch interface with their parameter names and types, as the
// type information hands them to hosts that list or complete member names.
#include <span>

#include "platform/com/TypeInfo.hpp"

namespace vx {

// In the order of the dispatch table; built on first use and kept for the process.
std::span<const MemberTypeInfo> ControlMemberTypes();

}  // namespace vx
