// The dispatch interface IVXBaseAx as a table: one row per member.
#include <iterator>

#include "control/ax/CVXSIP.hpp"

namespace vx {
namespace {

using Args = std::vector<Variant>;
using Member = DispatchMember<CVXSIP>;

std::int32_t i4(const Args& a, std::size_t i) {
  std::int32_t v = 0;
  a[i].toI4(&v);
  return v;
}
Bstr text(const Args& a, std::size_t i) {
  Bstr v;
  a[i].toBstr(&v);
  return v;
}

// Runs a getter with one out-value and hands the value back as the result.
template <typename Value, typename Get>
HRESULT getValue(Variant* result, Get get) {
  Value value{};
  HRESULT hr = get(&value);
  if constexpr (std::is_same_v<Value, Bstr>) {
    *result = Variant::String(std::move(value));
  } else {
    *result = Variant::I4(value);
  }
  return hr;
}

constexpr std::uint8_t kLine = kDispatchLineArg;
constexpr std::uint8_t kSecret = kDispatchSecret;
constexpr std::uint8_t kUntraced = kDispatchUntraced;

// The entry and exit trace lines of every member called through the table. Nothing is put
// together while logging is off; secrets show as a mask, whoever the member is.
void trace(const Member& member, const Args& args, const Variant* result, HRESULT hr) {
  if (!LogEnabled()) return;
  auto shown = [&](const Variant& v) -> std::string {
    Bstr value;
    v.toBstr(&value);
    if (member.trace & kSecret) return MaskSecret(value);
    return v.type() == VT_BSTR ? value.value_or("") : v.display();
  };
  bool line = (member.trace & kLine) && !args.empty();
  std::string cls = line ? "TVXBaseAx(" + args[0].display() + ")" : "TVXBaseAx<T>";
  if (!result) {
    std::string listed;
    for (std::size_t i = line ? 1 : 0; i < args.size(); ++i) listed += (listed.empty() ? "" : ", ") + shown(args[i]);
    Log(control::kChannel, LOG_TRACE, "-> %s::%s(%s)", cls.c_str(), member.name, listed.c_str());
    return;
  }
  std::string results = result->isEmpty() ? "" : shown(*result);
  Log(control::kChannel, LOG_TRACE, "<- %s::%s(%s) return 0x%lx", cls.c_str(), member.name, results.c_str(),
      static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
}

constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;

const Member kMembers[] = {
    {0x1, "Initialize", kMethod, 1, {VT_I4}, [](CVXSIP& o, Args& a, Variant*) { return o.Initialize(i4(a, 0)); }},
    {0x2, "Uninitialize", kMethod, 0, {}, [](CVXSIP& o, Args&, Variant*) { return o.Uninitialize(); }},
    {0xc2, "Destroy", kMethod, 0, {}, [](CVXSIP& o, Args&, Variant*) { return o.Destroy(); }, kUntraced},
    {0x3, "Configure", kMethod, 2, {VT_I4, VT_BSTR},
     [](CVXSIP& o, Args& a, Variant*) { return o.Configure(i4(a, 0), text(a, 1)); }},
    {0x7c, "SetConfiguration", kMethod, 1, {VT_BSTR},
     [](CVXSIP& o, Args& a, Variant*) { return o.SetConfiguration(text(a, 0)); }, kSecret},
    {0x7d, "SetConfigurationFile", kMethod, 1, {VT_BSTR},
     [](CVXSIP& o, Args& a, Variant*) { return o.SetConfigurationFile(text(a, 0)); }},
    {0x34, "Error", kGet, 0, {},
     [](CVXSIP& o, Args&, Variant* r) { return getValue<std::int32_t>(r, [&](auto* v) { return o.get_Error(v); }); },
     kUntraced},
    {0x35, "ErrorString", kGet, 0, {},
     [](CVXSIP& o, Args&, Variant* r) { return getValue<Bstr>(r, [&](auto* v) { return o.get_ErrorString(v); }); },
     kUntraced},
    {0x57, "Version", kGet, 0, {},
     [](CVXSIP& o, Args&, Variant* r) { return getValue<Bstr>(r, [&](auto* v) { return o.get_Version(v); }); }},
    {0x8b, "VersionNumber", kGet, 0, {},
     [](CVXSIP& o, Args&, Variant* r) { return getValue<Bstr>(r, [&](auto* v) { return o.get_VersionNumber(v); }); }},
    {0x4, "GetNumLines", kMethod, 0, {},
     [](CVXSIP& o, Args&, Variant* r) { return getValue<std::int32_t>(r, [&](auto* v) { return o.GetNumLines(v); }); }},
    {0x5, "Call", kMethod, 4, {VT_I4, VT_BSTR, VT_I4, VT_I4},
     [](CVXSIP& o, Args& a, Variant*) { return o.Call(i4(a, 0), text(a, 1), i4(a, 2), i4(a, 3)); }, kLine},
    {0x6, "Drop", kMethod, 3, {VT_I4, VT_I4, VT_BSTR},
     [](CVXSIP& o, Args& a, Variant*) { return o.Drop(i4(a, 0), i4(a, 1), text(a, 2)); }, kLine},
    {0x7, "Answer", kMethod, 2, {VT_I4, VT_I4},
     [](CVXSIP& o, Args& a, Variant*) { return o.Answer(i4(a, 0), i4(a, 1)); }, kLine},
    {0x8, "Dial", kMethod, 2, {VT_I4, VT_BSTR},
     [](CVXSIP& o, Args& a, Variant*) { return o.Dial(i4(a, 0), text(a, 1)); }, kLine},
    {0x7a, "Ring", kMethod, 2, {VT_I4, VT_I4}, [](CVXSIP& o, Args& a, Variant*) { return o.Ring(i4(a, 0), i4(a, 1)); }, kLine},
    {0x2b, "DisconnectReasonCode", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_DisconnectReasonCode(i4(a, 0), v); });
     }},
    {0x2d, "DisconnectReason", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       return getValue<Bstr>(r, [&](auto* v) { return o.get_DisconnectReason(i4(a, 0), v); });
     }},
    {0xc1, "DisplayName", kPut, 2, {VT_I4, VT_BSTR},
     [](CVXSIP& o, Args& a, Variant*) { return o.put_DisplayName(i4(a, 0), text(a, 1)); }},
    {0x9, "CallState", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_CallState(i4(a, 0), v); });
     },
     kLine},
    {0xc, "RegistrationState", kGet, 0, {},
     [](CVXSIP& o, Args&, Variant* r) {
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_RegistrationState(v); });
     }},
    {0xa7, "RegistrationStateByAccount", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_RegistrationStateByAccount(i4(a, 0), v); });
     }},
    {0xb0, "RegistrationStateErrorCode", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_RegistrationStateErrorCode(i4(a, 0), v); });
     }},
    {0xb1, "RegistrationStateErrorDetails", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       return getValue<Bstr>(r, [&](auto* v) { return o.get_RegistrationStateErrorDetails(i4(a, 0), v); });
     }},
    {0xe, "MessageSend", kMethod, 2, {VT_BSTR, VT_BSTR},
     [](CVXSIP& o, Args& a, Variant*) { return o.MessageSend(text(a, 0), text(a, 1)); }},
    {0xd, "PresenceMonitor", kMethod, 2, {VT_I4, VT_BSTR},
     [](CVXSIP& o, Args& a, Variant*) { return o.PresenceMonitor(i4(a, 0), text(a, 1)); }},
    {0x66, "PresenceState", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_PresenceState(i4(a, 0), v); });
     }},
    {0x67, "PresenceLocalState", kGet, 0, {},
     [](CVXSIP& o, Args&, Variant* r) {
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_PresenceLocalState(v); });
     }},
    {0x67, "PresenceLocalState", kPut, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant*) { return o.put_PresenceLocalState(i4(a, 0)); }},
    {0x97, "LoginName", kGet, 0, {},
     [](CVXSIP& o, Args&, Variant* r) { return getValue<Bstr>(r, [&](auto* v) { return o.get_LoginName(v); }); }},
    {0x97, "LoginName", kPut, 1, {VT_BSTR}, [](CVXSIP& o, Args& a, Variant*) { return o.put_LoginName(text(a, 0)); }},
    {0x98, "LoginPassword", kGet, 0, {},
     [](CVXSIP& o, Args&, Variant* r) { return getValue<Bstr>(r, [&](auto* v) { return o.get_LoginPassword(v); }); },
     kSecret},
    {0x98, "LoginPassword", kPut, 1, {VT_BSTR},
     [](CVXSIP& o, Args& a, Variant*) { return o.put_LoginPassword(text(a, 0)); }, kSecret},

    // Call features.
    {0xa, "LocalConference", kMethod, 3, {VT_I4, VT_I4, VT_I4},
     [](CVXSIP& o, Args& a, Variant*) { return o.LocalConference(i4(a, 0), i4(a, 1), i4(a, 2)); }, kLine},
    {0xb, "Transfer", kMethod, 2, {VT_I4, VT_I4},
     [](CVXSIP& o, Args& a, Variant*) { return o.Transfer(i4(a, 0), i4(a, 1)); }, kLine},
    {0x9d, "BlindTransfer", kMethod, 2, {VT_I4, VT_BSTR},
     [](CVXSIP& o, Args& a, Variant*) { return o.BlindTransfer(i4(a, 0), text(a, 1)); }, kLine},
    {0xbd, "Park", kMethod, 3, {VT_I4, VT_BSTR, VT_I4},
     [](CVXSIP& o, Args& a, Variant*) { return o.Park(i4(a, 0), text(a, 1), i4(a, 2)); }, kLine},
    {0xbe, "Pickup", kMethod, 3, {VT_I4, VT_BSTR, VT_I4},
     [](CVXSIP& o, Args& a, Variant*) { return o.Pickup(i4(a, 0), text(a, 1), i4(a, 2)); }, kLine},
    {0xbf, "DirectedPickup", kMethod, 3, {VT_I4, VT_BSTR, VT_I4},
     [](CVXSIP& o, Args& a, Variant*) { return o.DirectedPickup(i4(a, 0), text(a, 1), i4(a, 2)); }, kLine},
    {0xc0, "GroupPickup", kMethod, 3, {VT_I4, VT_BSTR, VT_I4},
     [](CVXSIP& o, Args& a, Variant*) { return o.GroupPickup(i4(a, 0), text(a, 1), i4(a, 2)); }, kLine},
    {0x73, "MediaMode", kGet, 2, {VT_I4, VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_MediaMode(i4(a, 0), i4(a, 1), v); });
     },
     kLine},
    {0x73, "MediaMode", kPut, 3, {VT_I4, VT_I4, VT_I4},
     [](CVXSIP& o, Args& a, Variant*) { return o.put_MediaMode(i4(a, 0), i4(a, 1), i4(a, 2)); }, kLine},
    {0x88, "UpdateCall", kMethod, 1, {VT_I4}, [](CVXSIP& o, Args& a, Variant*) { return o.UpdateCall(i4(a, 0)); },
     kLine},
    {0x95, "Forward", kMethod, 2, {VT_I4, VT_BSTR},
     [](CVXSIP& o, Args& a, Variant*) { return o.Forward(i4(a, 0), text(a, 1)); }, kLine},
    {0x7f, "Conference", kMethod, 2, {VT_I4, VT_I4},
     [](CVXSIP& o, Args& a, Variant*) { return o.Conference(i4(a, 0), i4(a, 1)); }, kLine},
};

const DispatchTable<CVXSIP> kTable{kMembers, trace};

}  // namespace

template <>
const DispatchTable<CVXSIP>& ControlDispatchTable<CVXSIP>() {
  return kTable;
}

}  // namespace vx
