#pragma once
// A read-only view of the control's dispatch interface, for hosts that list or complete member
// names: every member with its DISPID, kind and parameters (names and types).
#include <string>
#include <vector>

#include "platform/com/Dispatch.hpp"

namespace vx {

struct MemberParam {
  std::string name;
  VARTYPE type;
};

struct MemberInfo {
  DISPID dispid;
  std::string name;
  WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  std::vector<MemberParam> params;  // a put's value is the last one
};

// In the order of the dispatch table; a property has one entry per kind.
std::vector<MemberInfo> ControlMembers();

}  // namespace vx
