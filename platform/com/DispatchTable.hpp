#pragma once
// A dispatch interface as data: one row per member (DISPID, name, kind, argument types,
// handler). Invoke finds the row, checks the argument count, coerces each argument to its
// declared type and calls the handler.
#include <cstdint>
#include <span>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/com/Dispatch.hpp"

namespace vx {

inline constexpr std::size_t kMaxDispatchArgs = 6;

// What a trace of a member shows, per member.
inline constexpr std::uint8_t kDispatchLineArg = 0x1;   // the first argument is a line, shown with the class
inline constexpr std::uint8_t kDispatchSecret = 0x2;    // arguments and result are secrets: shown masked
inline constexpr std::uint8_t kDispatchUntraced = 0x4;  // no trace lines (the member writes its own, or none)

template <typename Object>
struct DispatchMember {
  using Handler = HRESULT (*)(Object& object, std::vector<Variant>& args, Variant* result);

  DISPID dispid;
  const char* name;
  WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  std::uint8_t argCount;
  VARTYPE argTypes[kMaxDispatchArgs];  // a put's value is its last argument
  Handler handler;
  std::uint8_t trace = 0;  // kDispatch* flags
  std::uint8_t rules = 0;  // the table owner's own flags, read by its runner
};

template <typename Object>
class DispatchTable {
 public:
  using Member = DispatchMember<Object>;
  // Told before a member runs (`result` null) and after it (with its result and return code),
  // with the coerced arguments. It decides itself whether to write anything.
  using Tracer = void (*)(const Member& member, const std::vector<Variant>& args, const Variant* result, HRESULT hr);
  // Runs a member in place of calling its handler directly, so that the owner can apply rules its
  // rows carry; it calls the handler itself when it should run.
  using Runner = HRESULT (*)(Object& object, const Member& member, std::vector<Variant>& args, Variant* result);

  constexpr explicit DispatchTable(std::span<const Member> members, Tracer tracer = nullptr, Runner runner = nullptr)
      : members_(members), tracer_(tracer), runner_(runner) {}

  HRESULT idOfName(const std::string& name, DISPID* dispid) const {
    if (!dispid) return E_POINTER;
    for (const Member& m : members_) {
      if (::strcasecmp(m.name, name.c_str()) == 0) {
        *dispid = m.dispid;
        return S_OK;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }

  const Member* find(DISPID dispid, WORD flags) const {
    for (const Member& m : members_) {
      if (m.dispid == dispid && (m.kind & flags)) return &m;
    }
    return nullptr;
  }

  HRESULT invoke(Object& object, DISPID dispid, WORD flags, std::vector<Variant>& args, Variant* result) const {
    const Member* member = find(dispid, flags);
    if (!member) return DISP_E_MEMBERNOTFOUND;
    if (args.size() != member->argCount) return DISP_E_BADPARAMCOUNT;
    for (std::size_t i = 0; i < args.size(); ++i) {
      Variant coerced;
      if (FAILED(args[i].changeType(member->argTypes[i], &coerced))) return DISP_E_TYPEMISMATCH;
      args[i] = std::move(coerced);
    }
    Variant ignored;
    Variant* out = result ? result : &ignored;
    bool traced = tracer_ && !(member->trace & kDispatchUntraced);
    if (traced) tracer_(*member, args, nullptr, S_OK);
    HRESULT hr = runner_ ? runner_(object, *member, args, out) : member->handler(object, args, out);
    if (traced) tracer_(*member, args, out, hr);
    return hr;
  }

  std::span<const Member> members() const { return members_; }

 private:
  std::span<const Member> members_;
  Tracer tracer_;
  Runner runner_;
};

}  // namespace vx
