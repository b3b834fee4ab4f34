#pragma once
// A read-only entry point of the control library for hosts that list what the control offers
// (help texts, name completion, suggestions): the rows of its dispatch table, one call each.
#include <cstddef>
#include <cstdint>

namespace vx {

struct MemberRow {
  std::int32_t dispid;
  const char* name;
  std::uint16_t kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  std::uint8_t argCount;
  const std::uint16_t* argTypes;  // VARTYPEs; a put's value is its last argument
};

using MemberVisitor = void (*)(const MemberRow& row, void* context);

// The symbol's name and type, as looked up in the loaded library.
inline constexpr const char* kListMembersSymbol = "VXSipAxListMembers";
using ListMembersFunction = void (*)(MemberVisitor visit, void* context);

}  // namespace vx
