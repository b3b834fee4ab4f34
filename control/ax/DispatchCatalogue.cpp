// The dispatch interface IVXBaseAx as a table: one row per member.
#include <deque>
#include <iterator>
#include <string_view>

#include "control/ax/CVXSIP.hpp"
#include "control/ax/ControlParameters.hpp"
#include "control/ax/MemberCatalogue.hpp"

namespace vx {
namespace {

using Args = std::vector<Variant>;
using Member = DispatchMember<CVXSIP>;

// Reads argument i as a 32-bit integer through toI4; the result starts at 0, so 0 comes back
// unless toI4 writes it. i must be below a.size(): handlers pass the positions their row's type
// list gives, e.g. Call reads positions 0, 2 and 3 as integers and 1 as text.
std::int32_t i4(const Args& a, std::size_t i) {
  std::int32_t v = 0;
  a[i].toI4(&v);
  return v;
}
// Reads argument i as a Bstr through toBstr. Rows that call text hand the Bstr itself to the
// CVXSIP method; those that need a std::string go through str, which turns a Bstr holding no value
// into an empty string.
Bstr text(const Args& a, std::size_t i) {
  Bstr v;
  a[i].toBstr(&v);
  return v;
}

// Runs a getter with one out-value and hands the value back as the result.
template <typename Value, typename Get>
HRESULT getValue(Variant* result, Get get) {
  // The out-value is value-initialised (0 or empty) and copied into the result whatever the getter
  // returns, so a failing getter yields that empty value alongside its failing HRESULT instead of
  // leaving the result untouched.
  Value value{};
  HRESULT hr = get(&value);
  // Text types (Bstr, and std::string for the adapter name rows) become a string variant and
  // anything else an I4; a bool getter would come out as I4 here, which is why the IsConference
  // row builds its VT_BOOL result by hand.
  if constexpr (std::is_same_v<Value, Bstr> || std::is_same_v<Value, std::string>) {
    *result = Variant::String(std::move(value));
  } else {
    *result = Variant::I4(value);
  }
  return hr;
}

// Bits of a row's trace field: kLine puts argument 0 into the class part of the trace line,
// kSecret masks every value shown, and kUntraced is carried by the Destroy, Error and ErrorString
// rows.
constexpr std::uint8_t kLine = kDispatchLineArg;
constexpr std::uint8_t kSecret = kDispatchSecret;
constexpr std::uint8_t kUntraced = kDispatchUntraced;

// The entry and exit trace lines of every member called through the table. Nothing is put
// together while logging is off; secrets show as a mask, whoever the member is.
void trace(const Member& member, const Args& args, const Variant* result, HRESULT hr) {
  // Checked first so the string building below, including the Bstr conversion of every argument,
  // is skipped while logging is off.
  if (!LogEnabled()) return;
  // Every value is converted to a Bstr first; for a kSecret row that text is masked whatever the
  // variant's type, so even a number argument of such a row shows masked, while other rows print
  // strings as they are and other types through display().
  auto shown = [&](const Variant& v) -> std::string {
    Bstr value;
    v.toBstr(&value);
    if (member.trace & kSecret) return MaskSecret(value);
    return v.type() == VT_BSTR ? value.value_or("") : v.display();
  };
  // The line number is pulled out only for kLine rows that actually have an argument, and it goes
  // through display() rather than shown, so it is never masked. Example: Dial(1, "123") traces as
  // "-> TVXBaseAx(1)::Dial(123)", while Initialize(0), which has no kLine, traces as "->
  // TVXBaseAx<T>::Initialize(0)".
  bool line = (member.trace & kLine) && !args.empty();
  std::string cls = line ? "TVXBaseAx(" + args[0].display() + ")" : "TVXBaseAx<T>";
  // A null result marks the entry call; the exit call passes the result and the HRESULT.
  if (!result) {
    std::string listed;
    // Arguments are joined with ", ", starting after the line number when it went into the class
    // part, so a kLine row with only the line argument lists nothing: CallState(3) traces as "->
    // TVXBaseAx(3)::CallState()".
    for (std::size_t i = line ? 1 : 0; i < args.size(); ++i) listed += (listed.empty() ? "" : ", ") + shown(args[i]);
    Log(control::kChannel, LOG_TRACE, "-> %s::%s(%s)", cls.c_str(), member.name, listed.c_str());
    return;
  }
  // An empty result, as from methods that return nothing, prints empty parentheses. The HRESULT is
  // printed as its unsigned 32-bit value, so S_OK shows as 0x0 and E_FAIL as 0x80004005.
  std::string results = result->isEmpty() ? "" : shown(*result);
  Log(control::kChannel, LOG_TRACE, "<- %s::%s(%s) return 0x%lx", cls.c_str(), member.name, results.c_str(),
      static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
}

// Dispatch kinds of a row. A property with both a getter and a setter takes two rows with the same
// dispid, told apart only by this kind, e.g. 0x67 PresenceLocalState as kGet and as kPut.
constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;

// --- Helpers of the catalogue rows below.

std::string str(const Args& a, std::size_t i) { return text(a, i).value_or(""); }
// Reads argument i as a bool through toBool; it starts false, so false comes back unless toBool
// writes it.
bool flag(const Args& a, std::size_t i) {
  bool v = false;
  a[i].toBool(&v);
  return v;
}

// The rules of a row (see TVXBaseAx), combined as the rows use them.
constexpr std::uint8_t kWrapped = kRuleWrapped;
// Every combination includes kRuleWrapped, so a row carrying any of them goes through RunMember in
// run, with kWrapped alone meaning the wrapper and no further rule. The kNotImpl rows also have a
// null handler, for which run's callback answers E_NOTIMPL.
constexpr std::uint8_t kEngine = kRuleWrapped | kRuleEngine;
constexpr std::uint8_t kBeforeInit = kRuleWrapped | kRuleBeforeInit;
constexpr std::uint8_t kAccount = kRuleWrapped | kRuleAccount;
constexpr std::uint8_t kAccountBeforeInit = kRuleWrapped | kRuleAccount | kRuleBeforeInit;
constexpr std::uint8_t kNotImpl = kRuleWrapped | kRuleNotImplemented;

// A row's handler: o the control, a the coerced arguments, r the result.
#define VX_MEMBER(...) [](CVXSIP& o, Args& a, Variant* r) -> HRESULT { (void)o; (void)a; (void)r; __VA_ARGS__ }

// *param* members: read the setting kept in Field, or store and save it.
template <auto Field>
HRESULT paramGet(CVXSIP&, Args&, Variant* r) {
  // The branch is chosen at compile time from the field's type: an array field is text and comes
  // back as a string, any other field as an I4.
  if constexpr (settings::kTextParam<Field>) {
    *r = Variant::String(settings::ParamText<Field>());
  } else {
    *r = Variant::I4(static_cast<std::int32_t>(settings::ParamNumber<Field>()));
  }
  return S_OK;
}
template <auto Field>
HRESULT paramPut(CVXSIP&, Args& a, Variant*) {
  if constexpr (settings::kTextParam<Field>) {
    // The value is the last argument, so the same helper serves a plain put (value at 0) and an
    // account put whose argument 0 is the account number, e.g. SIPUserAgentNameByAccount with (1,
    // "x") stores a[1].
    settings::SetParamText<Field>(str(a, a.size() - 1));
  } else {
    // A negative integer becomes a large unsigned value, e.g. -1 is stored as 4294967295, which
    // paramGet casts back to int32 and so reads as -1 again.
    settings::SetParamNumber<Field>(static_cast<std::uint32_t>(i4(a, a.size() - 1)));
  }
  return S_OK;
}
template <auto Field>
HRESULT boolGet(CVXSIP&, Args&, Variant* r) {
  *r = Variant::Bool(settings::ParamNumber<Field>() != 0);
  // Any non-zero stored number reads as true, e.g. 2; boolPut only ever writes 1 or 0.
  return S_OK;
}
template <auto Field>
HRESULT boolPut(CVXSIP&, Args& a, Variant*) {
  // The value is the last argument, read as a bool and stored as the number 1 or 0.
  settings::SetParamNumber<Field>(flag(a, a.size() - 1) ? 1 : 0);
  return S_OK;
}
// A port is 16 bits: anything wider would be stored and then cut to another port.
template <auto Field>
HRESULT portPut(CVXSIP& o, Args& a, Variant* r) {
  // Checked before anything is stored: 65535 is accepted, while 65536 or -1 sets
  // ERROR_INVALIDVALUE with the invalid-values text through SetError and returns E_FAIL, leaving
  // the setting as it was.
  std::int32_t port = i4(a, a.size() - 1);
  if (port < 0 || port > 0xFFFF) {
    o.SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  return paramPut<Field>(o, a, r);
}
// A setting of a few values: any other would be stored and then read as one of them.
template <auto Field, std::int32_t Max>
HRESULT rangePut(CVXSIP& o, Args& a, Variant* r) {
  // Max is inclusive and the lower bound is 0: with Max 2, values 0, 1 and 2 are stored and 3 or
  // -1 is refused as ports are. The SIPMediaEncryption put is the row using it, with
  // control::kMaxMediaEncryption.
  std::int32_t value = i4(a, a.size() - 1);
  if (value < 0 || value > Max) {
    o.SetError(ERROR_INVALIDVALUE, control::kTextInvalidValues);
    return E_FAIL;
  }
  return paramPut<Field>(o, a, r);
}
// *account* members: account 0 uses the first field, account 1 the second (its key ends in "2").
template <auto Field0, auto Field1>
HRESULT accountGet(CVXSIP& o, Args& a, Variant* r) {
  // Any account number other than 0, negative ones and those above 1 included, selects the second
  // field, so account 5 reads the same field as account 1.
  return i4(a, 0) == 0 ? paramGet<Field0>(o, a, r) : paramGet<Field1>(o, a, r);
}
template <auto Field0, auto Field1>
HRESULT accountPut(CVXSIP& o, Args& a, Variant* r) {
  // The account is again argument 0 and the value the last argument, which paramPut picks up by
  // itself.
  return i4(a, 0) == 0 ? paramPut<Field0>(o, a, r) : paramPut<Field1>(o, a, r);
}
template <auto Field0, auto Field1>
HRESULT accountPortPut(CVXSIP& o, Args& a, Variant* r) {
  // Each account keeps portPut's range check, applied to whichever field the account selects.
  return i4(a, 0) == 0 ? portPut<Field0>(o, a, r) : portPut<Field1>(o, a, r);
}

// The records whose fields the parameter members name.
using Sip = VXSIPParam;
using Audio = VXAudioParam;
using Network = VXNetworkParam;
using Nat = VXNatParam;

// Runs a row: rows with rules go through the member wrapper with them; the others wrap themselves.
HRESULT run(CVXSIP& object, const Member& member, Args& args, Variant* result) {
  // Rows without kRuleWrapped, such as the first part of the catalogue that calls CVXSIP's own
  // methods, run their handler directly; such rows must have a handler, since only the wrapped
  // path below answers a null one.
  if (!(member.rules & kRuleWrapped)) return member.handler(object, args, result);
  // The account is read from argument 0 only for kRuleAccount rows with at least one argument;
  // every other row passes 0. Example: the SIPPortByAccount put with (1, 5061) hands RunMember
  // account 1, and portPut then reads 5061 from the last argument.
  std::int32_t account = (member.rules & kRuleAccount) && !args.empty() ? i4(args, 0) : 0;
  // The handler runs inside RunMember's callback, so whether it runs at all is decided by
  // RunMember from the rules, name and account passed; a row without a handler answers E_NOTIMPL
  // from that callback.
  return object.RunMember(member.name, member.rules, account,
                          [&] { return member.handler ? member.handler(object, args, result) : E_NOTIMPL; });
}

// Each row gives dispid, name, dispatch kind, argument count, argument types, handler, then trace
// bits and rules when it has them. The count must match the types listed, since ControlMemberTypes
// reads argTypes up to argCount and the handlers index arguments by position. ControlMemberTypes
// lists the members in the order of these rows.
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
       // The line number is the getter's input and getValue turns its out-value into the I4
       // result; a failing getter still yields 0.
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_DisconnectReasonCode(i4(a, 0), v); });
     }},
    {0x2d, "DisconnectReason", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       // Same pattern with a Bstr result: the result is an empty string when the getter fails.
       return getValue<Bstr>(r, [&](auto* v) { return o.get_DisconnectReason(i4(a, 0), v); });
     }},
    {0xc1, "DisplayName", kPut, 2, {VT_I4, VT_BSTR},
     [](CVXSIP& o, Args& a, Variant*) { return o.put_DisplayName(i4(a, 0), text(a, 1)); }},
    {0x9, "CallState", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       // CallState carries kLine, so its trace names the line in the class part; the two
       // disconnect rows above do not, and list the line as an ordinary argument.
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_CallState(i4(a, 0), v); });
     },
     kLine},
    {0xc, "RegistrationState", kGet, 0, {},
     [](CVXSIP& o, Args&, Variant* r) {
       // A getter without arguments: the lambda ignores a and only forwards the out-value.
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_RegistrationState(v); });
     }},
    {0xa7, "RegistrationStateByAccount", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       // The account number here is an ordinary argument handed to the CVXSIP method; the row has
       // no rules, so it does not go through RunMember and no account is passed there.
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_RegistrationStateByAccount(i4(a, 0), v); });
     }},
    {0xb0, "RegistrationStateErrorCode", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       // An account's error code and its details are read through separate rows, each handing the
       // same account argument to CVXSIP.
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
       // The local presence state has a getter row and, below it, a setter row under the same
       // dispid 0x67.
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
    // --- The rest of the catalogue: rows that carry their rules (run by `run`).
    {0x72, "InfoSend", kMethod, 3, {VT_I4, VT_BSTR, VT_BSTR},
     VX_MEMBER(return o.DoInfoSend(i4(a, 0), str(a, 1), str(a, 2));), kLine, kEngine},
    {0x93, "DigitMap", kGet, 0, {},
     VX_MEMBER(*r = Variant::String(o.DoDigitMap()); return S_OK;), 0, kEngine},
    {0x93, "DigitMap", kPut, 1, {VT_BSTR},
     VX_MEMBER(return o.DoSetDigitMap(str(a, 0));), 0, kEngine},
    {0x13, "MusicOnHold", kGet, 1, {VT_I4},
     VX_MEMBER(*r = Variant::Bool(o.DoMusicOnHold(i4(a, 0))); return S_OK;), kLine, kEngine},
    {0x13, "MusicOnHold", kPut, 2, {VT_I4, VT_BOOL},
     VX_MEMBER(return o.DoSetMusicOnHold(i4(a, 0), flag(a, 1));), kLine, kEngine},
    {0x20, "SIPUserAgentName", kGet, 0, {},
     &paramGet<&Sip::UserAgentName>, 0, kWrapped},
    {0x20, "SIPUserAgentName", kPut, 1, {VT_BSTR},
     &paramPut<&Sip::UserAgentName>, 0, kBeforeInit},
    {0x46, "SIPUserAgentURI", kGet, 0, {},
     &paramGet<&Sip::UserAgentURI>, 0, kWrapped},
    {0x46, "SIPUserAgentURI", kPut, 1, {VT_BSTR},
     &paramPut<&Sip::UserAgentURI>, 0, kBeforeInit},
    {0x7b, "SIPUserAgentNumber", kGet, 0, {},
     &paramGet<&Sip::UserAgentNumber>, 0, kWrapped},
    {0x7b, "SIPUserAgentNumber", kPut, 1, {VT_BSTR},
     &paramPut<&Sip::UserAgentNumber>, 0, kBeforeInit},
    {0x76, "SIPMessagesWaitingURI", kGet, 0, {},
     &paramGet<&Sip::MessagesWaitingURI>, 0, kWrapped},
    {0x76, "SIPMessagesWaitingURI", kPut, 1, {VT_BSTR},
     &paramPut<&Sip::MessagesWaitingURI>, 0, kBeforeInit},
    {0x84, "SIPConferenceFactoryURI", kGet, 0, {},
     &paramGet<&Sip::ConferenceFactoryURI>, 0, kWrapped},
    {0x84, "SIPConferenceFactoryURI", kPut, 1, {VT_BSTR},
     &paramPut<&Sip::ConferenceFactoryURI>, 0, kBeforeInit},
    {0xc3, "SIPTLSCAFile", kGet, 0, {},
     &paramGet<&Sip::TLSCAFile>, 0, kWrapped},
    {0xc3, "SIPTLSCAFile", kPut, 1, {VT_BSTR},
     &paramPut<&Sip::TLSCAFile>, 0, kBeforeInit},
    {0xc4, "SIPMediaEncryption", kGet, 0, {},
     &paramGet<&Sip::MediaEncryption>, 0, kWrapped},
    {0xc4, "SIPMediaEncryption", kPut, 1, {VT_I4},
     &rangePut<&Sip::MediaEncryption, control::kMaxMediaEncryption>, 0, kBeforeInit},
    {0x47, "SIPRegistrationUser", kGet, 0, {},
     &paramGet<&Sip::RegistrationUser>, 0, kWrapped},
    {0x47, "SIPRegistrationUser", kPut, 1, {VT_BSTR},
     &paramPut<&Sip::RegistrationUser>, 0, kBeforeInit},
    {0x48, "SIPRegistrationPassword", kGet, 0, {},
     &paramGet<&Sip::RegistrationPassword>, kSecret, kWrapped},
    {0x48, "SIPRegistrationPassword", kPut, 1, {VT_BSTR},
     &paramPut<&Sip::RegistrationPassword>, kSecret, kBeforeInit},
    {0x1a, "SIPOutboundProxy", kGet, 0, {},
     &paramGet<&Sip::ProxyAddress>, 0, kWrapped},
    {0x1a, "SIPOutboundProxy", kPut, 1, {VT_BSTR},
     &paramPut<&Sip::ProxyAddress>, 0, kBeforeInit},
    {0x1e, "SIPPort", kGet, 0, {},
     &paramGet<&Sip::UserAgentPort>, 0, kWrapped},
    {0x1e, "SIPPort", kPut, 1, {VT_I4},
     &portPut<&Sip::UserAgentPort>, 0, kBeforeInit},
    {0xae, "SIPAccountCount", kGet, 0, {},
     VX_MEMBER(*r = Variant::I4(control::kSipAccounts); return S_OK;), 0, kWrapped},
    {0xaf, "SIPAccount", kGet, 1, {VT_I4},
     VX_MEMBER(return getValue<std::int32_t>(r, [&](auto* v) { return o.DoSIPAccount(i4(a, 0), v); });), kLine, kEngine},
    {0xa8, "SIPUserAgentNameByAccount", kGet, 1, {VT_I4},
     &accountGet<&Sip::UserAgentName, &Sip::UserAgentName2>, 0, kAccount},
    {0xa8, "SIPUserAgentNameByAccount", kPut, 2, {VT_I4, VT_BSTR},
     &accountPut<&Sip::UserAgentName, &Sip::UserAgentName2>, 0, kAccountBeforeInit},
    {0xa9, "SIPUserAgentURIByAccount", kGet, 1, {VT_I4},
     &accountGet<&Sip::UserAgentURI, &Sip::UserAgentURI2>, 0, kAccount},
    {0xa9, "SIPUserAgentURIByAccount", kPut, 2, {VT_I4, VT_BSTR},
     &accountPut<&Sip::UserAgentURI, &Sip::UserAgentURI2>, 0, kAccountBeforeInit},
    {0xaa, "SIPRegistrationUserByAccount", kGet, 1, {VT_I4},
     &accountGet<&Sip::RegistrationUser, &Sip::RegistrationUser2>, 0, kAccount},
    {0xaa, "SIPRegistrationUserByAccount", kPut, 2, {VT_I4, VT_BSTR},
     &accountPut<&Sip::RegistrationUser, &Sip::RegistrationUser2>, 0, kAccountBeforeInit},
    {0xab, "SIPRegistrationPasswordByAccount", kGet, 1, {VT_I4},
     &accountGet<&Sip::RegistrationPassword, &Sip::RegistrationPassword2>, kSecret, kAccount},
    {0xab, "SIPRegistrationPasswordByAccount", kPut, 2, {VT_I4, VT_BSTR},
     &accountPut<&Sip::RegistrationPassword, &Sip::RegistrationPassword2>, kSecret, kAccountBeforeInit},
    {0xac, "SIPPortByAccount", kGet, 1, {VT_I4},
     &accountGet<&Sip::UserAgentPort, &Sip::UserAgentPort2>, 0, kAccount},
    {0xac, "SIPPortByAccount", kPut, 2, {VT_I4, VT_I4},
     &accountPortPut<&Sip::UserAgentPort, &Sip::UserAgentPort2>, 0, kAccountBeforeInit},
    {0xad, "SIPOutboundProxyByAccount", kGet, 1, {VT_I4},
     &accountGet<&Sip::ProxyAddress, &Sip::ProxyAddress2>, 0, kAccount},
    {0xad, "SIPOutboundProxyByAccount", kPut, 2, {VT_I4, VT_BSTR},
     &accountPut<&Sip::ProxyAddress, &Sip::ProxyAddress2>, 0, kAccountBeforeInit},
    {0x14, "Micro", kGet, 1, {VT_I4},
     VX_MEMBER(*r = Variant::Bool(o.DoLineSwitch(LineBit::MicroMuted, i4(a, 0))); return S_OK;), kLine, kEngine},
    {0x14, "Micro", kPut, 2, {VT_I4, VT_BOOL},
     VX_MEMBER(return o.DoSetLineSwitch(LineBit::MicroMuted, i4(a, 0), flag(a, 1));), kLine, kEngine},
    {0x15, "Speakers", kGet, 1, {VT_I4},
     VX_MEMBER(*r = Variant::Bool(o.DoLineSwitch(LineBit::SpeakersMuted, i4(a, 0))); return S_OK;), kLine, kEngine},
    {0x15, "Speakers", kPut, 2, {VT_I4, VT_BOOL},
     VX_MEMBER(return o.DoSetLineSwitch(LineBit::SpeakersMuted, i4(a, 0), flag(a, 1));), kLine, kEngine},
    {0x16, "UseAudioDevice", kGet, 1, {VT_I4},
     VX_MEMBER(*r = Variant::Bool(o.DoLineSwitch(LineBit::UsesAudioDevice, i4(a, 0))); return S_OK;), kLine, kEngine},
    {0x16, "UseAudioDevice", kPut, 2, {VT_I4, VT_BOOL},
     VX_MEMBER(return o.DoSetLineSwitch(LineBit::UsesAudioDevice, i4(a, 0), flag(a, 1));), kLine, kEngine},
    {0x17, "LevelSpeakers", kGet, 0, {},
     VX_MEMBER(return getValue<std::int32_t>(r, [&](auto* v) { return o.DoLevel(false, v); });), 0, kEngine},
    {0x17, "LevelSpeakers", kPut, 1, {VT_I4},
     VX_MEMBER(return o.DoSetLevel(false, i4(a, 0));), 0, kEngine},
    {0x18, "LevelMicro", kGet, 0, {},
     VX_MEMBER(return getValue<std::int32_t>(r, [&](auto* v) { return o.DoLevel(true, v); });), 0, kEngine},
    {0x18, "LevelMicro", kPut, 1, {VT_I4},
     VX_MEMBER(return o.DoSetLevel(true, i4(a, 0));), 0, kEngine},
    {0x36, "AudioAdapterRecordingCount", kGet, 0, {},
     VX_MEMBER(*r = Variant::I4(o.DoAudioAdapterCount(true)); return S_OK;), 0, kWrapped},
    {0x39, "AudioAdapterPlaybackCount", kGet, 0, {},
     VX_MEMBER(*r = Variant::I4(o.DoAudioAdapterCount(false)); return S_OK;), 0, kWrapped},
    {0x37, "AudioAdapterRecordingName", kGet, 1, {VT_I4},
     VX_MEMBER(return getValue<std::string>(r, [&](auto* v) { return o.DoAudioAdapterName(true, i4(a, 0), v); });), 0, kWrapped},
    {0x3a, "AudioAdapterPlaybackName", kGet, 1, {VT_I4},
     VX_MEMBER(return getValue<std::string>(r, [&](auto* v) { return o.DoAudioAdapterName(false, i4(a, 0), v); });), 0, kWrapped},
    {0x38, "AudioAdapterRecording", kGet, 0, {},
     VX_MEMBER(return getValue<std::int32_t>(r, [&](auto* v) { return o.DoAudioAdapter(true, v); });), 0, kWrapped},
    {0x38, "AudioAdapterRecording", kPut, 1, {VT_I4},
     VX_MEMBER(return o.DoSetAudioAdapter(true, i4(a, 0));), 0, kBeforeInit},
    {0x3b, "AudioAdapterPlayback", kGet, 0, {},
     VX_MEMBER(return getValue<std::int32_t>(r, [&](auto* v) { return o.DoAudioAdapter(false, v); });), 0, kWrapped},
    {0x3b, "AudioAdapterPlayback", kPut, 1, {VT_I4},
     VX_MEMBER(return o.DoSetAudioAdapter(false, i4(a, 0));), 0, kBeforeInit},
    {0x3c, "AudioUseOnlySelected", kGet, 0, {},
     &boolGet<&Audio::UseOnlySelected>, 0, kWrapped},
    {0x3c, "AudioUseOnlySelected", kPut, 1, {VT_BOOL},
     &boolPut<&Audio::UseOnlySelected>, 0, kBeforeInit},
    {0x3d, "AudioDeviceType", kGet, 0, {},
     &paramGet<&Audio::DeviceType>, 0, kWrapped},
    {0x3d, "AudioDeviceType", kPut, 1, {VT_I4},
     VX_MEMBER(return o.DoSetAudioDeviceType(i4(a, 0));), 0, kBeforeInit},
    {0x69, "AudioUseVAD", kGet, 0, {},
     &boolGet<&Audio::UseVAD>, 0, kWrapped},
    {0x69, "AudioUseVAD", kPut, 1, {VT_BOOL},
     &boolPut<&Audio::UseVAD>, 0, kBeforeInit},
    {0x6a, "AudioUseNoiseReductor", kGet, 0, {},
     &boolGet<&Audio::UseNR>, 0, kWrapped},
    {0x6a, "AudioUseNoiseReductor", kPut, 1, {VT_BOOL},
     &boolPut<&Audio::UseNR>, 0, kBeforeInit},
    {0x9b, "AudioUseAEC", kGet, 0, {},
     &paramGet<&Audio::UseAEC>, 0, kWrapped},
    {0x9b, "AudioUseAEC", kPut, 1, {VT_I4},
     VX_MEMBER(return o.DoSetActivation(true, i4(a, 0));), 0, kBeforeInit},
    {0x9c, "AudioUseAGC", kGet, 0, {},
     &paramGet<&Audio::UseAGC>, 0, kWrapped},
    {0x9c, "AudioUseAGC", kPut, 1, {VT_I4},
     VX_MEMBER(return o.DoSetActivation(false, i4(a, 0));), 0, kBeforeInit},
    {0x3f, "AudioCoderCount", kGet, 0, {},
     VX_MEMBER(*r = Variant::I4(o.DoAudioCoderCount()); return S_OK;), 0, kWrapped},
    {0x40, "AudioCoderDisplayName", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoAudioCoderInfo(i4(a, 0), 0, r);), 0, kWrapped},
    {0xa3, "AudioCoderName", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoAudioCoderInfo(i4(a, 0), 1, r);), 0, kWrapped},
    {0x41, "AudioCoderBandwidth", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoAudioCoderInfo(i4(a, 0), 2, r);), 0, kWrapped},
    {0xa2, "AudioCoderPriority", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoAudioCoderInfo(i4(a, 0), 3, r);), 0, kWrapped},
    {0xbc, "AudioCoderActive", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoAudioCoderInfo(i4(a, 0), 4, r);), 0, kWrapped},
    {0xa2, "AudioCoderPriority", kPut, 2, {VT_I4, VT_I4},
     VX_MEMBER(return o.DoSetAudioCoderPriority(i4(a, 0), i4(a, 1));), 0, kWrapped},
    {0x42, "AudioCoder", kGet, 0, {},
     VX_MEMBER(return getValue<std::int32_t>(r, [&](auto* v) { return o.DoAudioCoder(v); });), 0, kWrapped},
    {0x42, "AudioCoder", kPut, 1, {VT_I4},
     VX_MEMBER(return o.DoSetAudioCoder(i4(a, 0));), 0, kWrapped},
    {0xf, "Play", kMethod, 3, {VT_I4, VT_BSTR, VT_BOOL},
     VX_MEMBER(return o.DoPlay(i4(a, 0), str(a, 1), flag(a, 2));), kLine, kEngine},
    {0x10, "StopPlay", kMethod, 1, {VT_I4},
     VX_MEMBER(return o.DoEngine(&IVXUserAgent::StopPlay, i4(a, 0));), kLine, kEngine},
    {0x7e, "PausePlay", kMethod, 2, {VT_I4, VT_BOOL},
     VX_MEMBER(return o.DoEnginePause(&IVXUserAgent::PausePlay, i4(a, 0), flag(a, 1));), kLine, kEngine},
    {0x11, "Record", kMethod, 3, {VT_I4, VT_BSTR, VT_I4},
     VX_MEMBER(return o.DoRecord(i4(a, 0), str(a, 1), i4(a, 2));), kLine, kEngine},
    {0x12, "StopRecord", kMethod, 1, {VT_I4},
     VX_MEMBER(return o.DoEngine(&IVXUserAgent::StopRecord, i4(a, 0));), kLine, kEngine},
    {0x83, "PauseRecord", kMethod, 2, {VT_I4, VT_BOOL},
     VX_MEMBER(return o.DoEnginePause(&IVXUserAgent::PauseRecord, i4(a, 0), flag(a, 1));), kLine, kEngine},
    {0x8d, "RecordFormatCount", kGet, 0, {},
     VX_MEMBER(*r = Variant::I4(o.DoRecordFormatCount()); return S_OK;), 0, kWrapped},
    {0x8e, "RecordFormatName", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoRecordFormatInfo(i4(a, 0), 0, r);), 0, kWrapped},
    {0x8f, "RecordFormatDisplayName", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoRecordFormatInfo(i4(a, 0), 1, r);), 0, kWrapped},
    {0x90, "RecordFormatSampleRate", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoRecordFormatInfo(i4(a, 0), 2, r);), 0, kWrapped},
    {0x91, "RecordFormatBitRate", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoRecordFormatInfo(i4(a, 0), 3, r);), 0, kWrapped},
    {0x92, "RecordFormatChannelCount", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoRecordFormatInfo(i4(a, 0), 4, r);), 0, kWrapped},
    {0x77, "SetAudioFile", kMethod, 2, {VT_I4, VT_BSTR},
     VX_MEMBER(return o.DoSetAudioFile(i4(a, 0), text(a, 1));), 0, kWrapped},
    {0x79, "UnsetAudioFile", kMethod, 1, {VT_I4},
     VX_MEMBER(return o.DoUnsetAudioFile(i4(a, 0));), 0, kWrapped},
    {0x8c, "SetAudioProperties", kMethod, 3, {VT_I4, VT_I4, VT_BOOL},
     VX_MEMBER(return o.DoSetAudioProperties(i4(a, 0), i4(a, 1), flag(a, 2));), 0, kWrapped},
    {0x49, "MonitorSilence", kMethod, 2, {VT_I4, VT_I4},
     VX_MEMBER(return o.DoEngine2(&IVXUserAgent::MonitorSilence, i4(a, 0), i4(a, 1));), kLine, kEngine},
    {0x74, "MonitorMicro", kMethod, 1, {VT_I4},
     VX_MEMBER(return o.DoEngine(&IVXUserAgent::MonitorMicro, i4(a, 0));), 0, kEngine},
    {0x75, "MonitorSpeakers", kMethod, 1, {VT_I4},
     VX_MEMBER(return o.DoEngine(&IVXUserAgent::MonitorSpeakers, i4(a, 0));), 0, kEngine},
    {0x1f, "GenerateBeep", kMethod, 2, {VT_I4, VT_I4},
     VX_MEMBER(return o.DoEngine2(&IVXUserAgent::GenerateBeep, i4(a, 0), i4(a, 1));), kLine, kEngine},
    {0x2f, "NetworkAdapterCount", kGet, 0, {},
     VX_MEMBER(*r = Variant::I4(o.DoNetworkAdapterCount()); return S_OK;), 0, kWrapped},
    {0x30, "NetworkAdapterName", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoNetworkAdapterInfo(i4(a, 0), 0, r);), 0, kWrapped},
    {0x87, "NetworkAdapterMacAddress", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoNetworkAdapterInfo(i4(a, 0), 1, r);), 0, kWrapped},
    {0x32, "NetworkAdapterStatus", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoNetworkAdapterInfo(i4(a, 0), 2, r);), 0, kWrapped},
    {0x31, "NetworkAdapterAddress", kGet, 1, {VT_I4},
     VX_MEMBER(return o.DoNetworkAdapterInfo(i4(a, 0), 3, r);), 0, kWrapped},
    {0x33, "NetworkAdapter", kGet, 0, {},
     VX_MEMBER(return getValue<std::int32_t>(r, [&](auto* v) { return o.DoNetworkAdapter(v); });), 0, kWrapped},
    {0x33, "NetworkAdapter", kPut, 1, {VT_I4},
     VX_MEMBER(return o.DoSetNetworkAdapter(i4(a, 0));), 0, kBeforeInit},
    {0x68, "NetworkAdapterExternalAddress", kGet, 0, {},
     VX_MEMBER(*r = Variant::String(o.DoNetworkAdapterExternalAddress()); return S_OK;), 0, kWrapped},
    {0x68, "NetworkAdapterExternalAddress", kPut, 1, {VT_BSTR},
     VX_MEMBER(return o.DoSetNetworkAdapterExternalAddress(str(a, 0));), 0, kBeforeInit},
    {0x3e, "NetworkAdapterType", kGet, 0, {},
     &paramGet<&Network::ConnectionType>, 0, kWrapped},
    {0x3e, "NetworkAdapterType", kPut, 1, {VT_I4},
     VX_MEMBER(return o.DoSetNetworkAdapterType(i4(a, 0));), 0, kBeforeInit},
    {0x1c, "NATStatic", kGet, 0, {},
     &paramGet<&Nat::NATExternalIP>, 0, kWrapped},
    {0x1c, "NATStatic", kPut, 1, {VT_BSTR},
     VX_MEMBER(return o.DoSetNATStatic(str(a, 0));), 0, kBeforeInit},
    {0x65, "NATRefresh", kGet, 0, {},
     &paramGet<&Nat::PortRefresh>, 0, kWrapped},
    {0x65, "NATRefresh", kPut, 1, {VT_I4},
     &paramPut<&Nat::PortRefresh>, 0, kBeforeInit},
    {0x56, "NATPrivateMask", kGet, 0, {},
     VX_MEMBER(*r = Variant::String(o.DoNATPrivateMask()); return S_OK;), 0, kWrapped},
    {0x56, "NATPrivateMask", kPut, 1, {VT_BSTR},
     VX_MEMBER(return o.DoSetNATPrivateMask(text(a, 0));), 0, kBeforeInit},
    {0x43, "RTPPortRangeGet", kMethod, 0, {},
     VX_MEMBER(*r = Variant::String(o.DoRTPPortRange()); return S_OK;), 0, kWrapped},
    {0x44, "RTPPortRangeSet", kMethod, 2, {VT_I4, VT_I4},
     VX_MEMBER(return o.DoSetRTPPortRange(i4(a, 0), i4(a, 1));), 0, kBeforeInit},
    {0x45, "RTPTOS", kGet, 0, {},
     &paramGet<&Network::RtpTos>, 0, kWrapped},
    {0x45, "RTPTOS", kPut, 1, {VT_I4},
     &paramPut<&Network::RtpTos>, 0, kBeforeInit},
    {0x2c, "RTPPacketLength", kGet, 0, {},
     &paramGet<&Network::RtpPacketLength>, 0, kWrapped},
    {0x2c, "RTPPacketLength", kPut, 1, {VT_I4},
     &paramPut<&Network::RtpPacketLength>, 0, kBeforeInit},
    {0x63, "Language", kGet, 0, {},
     &paramGet<&Sip::Language>, 0, kWrapped},
    {0x63, "Language", kPut, 1, {VT_I4},
     VX_MEMBER(return o.DoSetLanguage(i4(a, 0));), 0, kWrapped},
    {0x64, "HandsetName", kGet, 0, {},
     VX_MEMBER(*r = Variant::String(o.DoHandsetName()); return S_OK;), 0, kWrapped},
    {0x96, "IsLoginRequired", kGet, 0, {},
     VX_MEMBER(*r = Variant::Bool(o.DoIsLoginRequired()); return S_OK;), 0, kWrapped},
    {0x1b, "NAT", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x1b, "NAT", kPut, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x4b, "NATStunAddress", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x4b, "NATStunAddress", kPut, 1, {VT_BSTR},
     nullptr, 0, kNotImpl},
    {0x4c, "NATStunRefresh", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x4c, "NATStunRefresh", kPut, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x4d, "NATStunRetry", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x4d, "NATStunRetry", kPut, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x4e, "NATStunRetryDetermination", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x4e, "NATStunRetryDetermination", kPut, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x4f, "NATStunRetryIntervalSet", kMethod, 2, {VT_I4, VT_I4},
     nullptr, 0, kNotImpl},
    {0x50, "NATStunRetryIntervalGet", kMethod, 0, {},
     nullptr, 0, kNotImpl},
    {0x51, "NATTurnAddress", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x51, "NATTurnAddress", kPut, 1, {VT_BSTR},
     nullptr, 0, kNotImpl},
    {0x52, "NATTurnRetry", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x52, "NATTurnRetry", kPut, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x53, "NATTurnRetryIntervalSet", kMethod, 2, {VT_I4, VT_I4},
     nullptr, 0, kNotImpl},
    {0x54, "NATTurnRetryIntervalGet", kMethod, 0, {},
     nullptr, 0, kNotImpl},
    {0x99, "RTPPortSharing", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x99, "RTPPortSharing", kPut, 1, {VT_BOOL},
     nullptr, 0, kNotImpl},
    {0x58, "VideoAdapterCount", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x59, "VideoAdapterName", kGet, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x78, "VideoAdapterConfigure", kMethod, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x5a, "VideoAdapter", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x5a, "VideoAdapter", kPut, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x5f, "VideoUseOnlySelected", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x5f, "VideoUseOnlySelected", kPut, 1, {VT_BOOL},
     nullptr, 0, kNotImpl},
    {0x60, "VideoAutoSend", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x60, "VideoAutoSend", kPut, 1, {VT_BOOL},
     nullptr, 0, kNotImpl},
    {0x62, "VideoEnable", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x62, "VideoEnable", kPut, 1, {VT_BOOL},
     nullptr, 0, kNotImpl},
    {0x5b, "VideoCoderCount", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x5c, "VideoCoderDisplayName", kGet, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0xa4, "VideoCoderName", kGet, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x5d, "VideoCoderBandwidth", kGet, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0xa5, "VideoCoderPriority", kGet, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0xa5, "VideoCoderPriority", kPut, 2, {VT_I4, VT_I4},
     nullptr, 0, kNotImpl},
    {0xbb, "VideoCoderActive", kGet, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x5e, "VideoCoder", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x5e, "VideoCoder", kPut, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x61, "VideoFormat", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0x61, "VideoFormat", kPut, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0xb3, "VideoRate", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0xb3, "VideoRate", kPut, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0xb4, "VideoBandwidth", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0xb4, "VideoBandwidth", kPut, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0xb5, "VideoCapabilitiesCount", kGet, 0, {},
     nullptr, 0, kNotImpl},
    {0xb6, "VideoCapabilitiesFilter", kMethod, 4, {VT_I4, VT_I4, VT_I4, VT_I4},
     nullptr, 0, kNotImpl},
    {0xb7, "VideoCapabilitiesCoder", kGet, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0xb8, "VideoCapabilitiesFormat", kGet, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0xb9, "VideoCapabilitiesRate", kGet, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0xba, "VideoCapabilitiesBandwidth", kGet, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x94, "VideoFastUpdate", kMethod, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x25, "VideoCapture", kMethod, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x26, "VideoRender", kMethod, 2, {VT_I4, VT_I4},
     nullptr, 0, kNotImpl},
    {0x6d, "VideoRenderSet", kMethod, 5, {VT_I4, VT_I4, VT_I4, VT_I4, VT_I4},
     nullptr, 0, kNotImpl},
    {0x27, "VideoPreview", kMethod, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x70, "VideoPreviewSet", kMethod, 4, {VT_I4, VT_I4, VT_I4, VT_I4},
     nullptr, 0, kNotImpl},
    {0x28, "UseVideoDevice", kGet, 1, {VT_I4},
     nullptr, 0, kNotImpl},
    {0x28, "UseVideoDevice", kPut, 2, {VT_I4, VT_BOOL},
     nullptr, 0, kNotImpl},
    {0x89, "OpenWindow", kMethod, 2, {VT_I4, VT_I4},
     nullptr, 0, kNotImpl},
    {0x8a, "CloseWindow", kMethod, 1, {VT_I4},
     nullptr, 0, kNotImpl},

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
       // The get row takes two arguments, line and media type, and the put row a third, the mode,
       // last; the "MediaMode" signature lists all three, so the get row is listed with the first
       // two.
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
    {0x80, "AddToConference", kMethod, 2, {VT_I4, VT_I4},
     [](CVXSIP& o, Args& a, Variant*) { return o.AddToConference(i4(a, 0), i4(a, 1)); }, kLine},
    {0x81, "ConferenceLineNo", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       // The getter writes the conference line number into the int32 out-value; on failure the
       // result is 0.
       return getValue<std::int32_t>(r, [&](auto* v) { return o.get_ConferenceLineNo(i4(a, 0), v); });
     },
     kLine},
    {0x82, "IsConference", kGet, 1, {VT_I4},
     [](CVXSIP& o, Args& a, Variant* r) {
       // Built by hand instead of through getValue so the result is a VT_BOOL; conference starts
       // false, so a failing call returns false with its HRESULT.
       bool conference = false;
       HRESULT hr = o.get_IsConference(i4(a, 0), &conference);
       *r = Variant::Bool(conference);
       return hr;
     },
     kLine},
};

#undef VX_MEMBER

// Binds the rows to trace and run; ControlMemberTypes and ControlDispatchTable both reach the rows
// through this table.
const DispatchTable<CVXSIP> kTable{kMembers, trace, run};

// Parameter names of the members, as the type library names them (a put's value last).
struct Signature {
  // Matched against the row names, so one entry serves both the get and the put row of a property.
  const char* member;
  // Aggregate initialisation fills the slots after the names given with null; the listing reads at
  // most argCount of them, e.g. 5 for VideoRenderSet, so kMaxDispatchArgs must be at least the
  // largest argument count of any row.
  const char* params[kMaxDispatchArgs];  // null after the last
};
// A get row takes the leading names and its put row one more, so the put's value name comes last:
// the MusicOnHold get is listed with LineNo, its put with LineNo and bMusicOnHold. A member
// missing here, or a row with more arguments than names, gets made-up names in the listing.
const Signature kSignatures[] = {
    {"Initialize", {"dwInitFlags"}},
    {"Configure", {"Page", "szTitle"}},
    {"SetConfiguration", {"szConfiguration"}},
    {"SetConfigurationFile", {"szFile"}},
    {"Call", {"LineNo", "szAddress", "dwCallFlags", "dwMediaType"}},
    {"Drop", {"LineNo", "lReasonCode", "szReason"}},
    {"Answer", {"LineNo", "dwMediaType"}},
    {"Dial", {"LineNo", "szDigits"}},
    {"Ring", {"LineNo", "bSilent"}},
    {"DisconnectReasonCode", {"LineNo"}},
    {"DisconnectReason", {"LineNo"}},
    {"DisplayName", {"LineNo", "szDisplayName"}},
    {"CallState", {"LineNo"}},
    {"RegistrationStateByAccount", {"_AccountNo"}},
    {"RegistrationStateErrorCode", {"_AccountNo"}},
    {"RegistrationStateErrorDetails", {"_AccountNo"}},
    {"MessageSend", {"szUrl", "szMessage"}},
    {"PresenceMonitor", {"No", "szUrl"}},
    {"PresenceState", {"No"}},
    {"PresenceLocalState", {"dwPresenceState"}},
    {"LoginName", {"szLoginName"}},
    {"LoginPassword", {"szLoginPassword"}},
    {"InfoSend", {"LineNo", "szContentType", "szContent"}},
    {"DigitMap", {"szDigitMap"}},
    {"MusicOnHold", {"LineNo", "bMusicOnHold"}},
    {"SIPUserAgentName", {"szName"}},
    {"SIPUserAgentURI", {"szUrl"}},
    {"SIPUserAgentNumber", {"szNumber"}},
    {"SIPMessagesWaitingURI", {"szUrl"}},
    {"SIPConferenceFactoryURI", {"szUrl"}},
    {"SIPTLSCAFile", {"szFile"}},
    {"SIPMediaEncryption", {"dwEncryption"}},
    {"SIPRegistrationUser", {"szUser"}},
    {"SIPRegistrationPassword", {"szPassword"}},
    {"SIPOutboundProxy", {"szAddress"}},
    {"SIPPort", {"nPort"}},
    {"SIPAccount", {"LineNo"}},
    {"SIPUserAgentNameByAccount", {"_AccountNo", "szName"}},
    {"SIPUserAgentURIByAccount", {"_AccountNo", "szUrl"}},
    {"SIPRegistrationUserByAccount", {"_AccountNo", "szUser"}},
    {"SIPRegistrationPasswordByAccount", {"_AccountNo", "szPassword"}},
    {"SIPPortByAccount", {"_AccountNo", "nPort"}},
    {"SIPOutboundProxyByAccount", {"_AccountNo", "szAddress"}},
    {"Micro", {"LineNo", "bMicro"}},
    {"Speakers", {"LineNo", "bSpeakers"}},
    {"UseAudioDevice", {"LineNo", "bUse"}},
    {"LevelSpeakers", {"lLevel"}},
    {"LevelMicro", {"lLevel"}},
    {"AudioAdapterRecordingName", {"Index"}},
    {"AudioAdapterPlaybackName", {"Index"}},
    {"AudioAdapterRecording", {"Index"}},
    {"AudioAdapterPlayback", {"Index"}},
    {"AudioUseOnlySelected", {"bUseOnlySelected"}},
    {"AudioDeviceType", {"dwAudioDeviceType"}},
    {"AudioUseVAD", {"bUseVAD"}},
    {"AudioUseNoiseReductor", {"bUseNR"}},
    {"AudioUseAEC", {"dwActivationType"}},
    {"AudioUseAGC", {"dwActivationType"}},
    {"AudioCoderDisplayName", {"Index"}},
    {"AudioCoderName", {"Index"}},
    {"AudioCoderBandwidth", {"Index"}},
    {"AudioCoderPriority", {"Index", "lPriority"}},
    {"AudioCoderActive", {"Index"}},
    {"AudioCoder", {"Index"}},
    {"Play", {"LineNo", "szFile", "bLocal"}},
    {"StopPlay", {"LineNo"}},
    {"PausePlay", {"LineNo", "bPause"}},
    {"Record", {"LineNo", "szFile", "Format"}},
    {"StopRecord", {"LineNo"}},
    {"PauseRecord", {"LineNo", "bPause"}},
    {"RecordFormatName", {"Format"}},
    {"RecordFormatDisplayName", {"Format"}},
    {"RecordFormatSampleRate", {"Format"}},
    {"RecordFormatBitRate", {"Format"}},
    {"RecordFormatChannelCount", {"Format"}},
    {"SetAudioFile", {"dwAudioFileType", "szFile"}},
    {"UnsetAudioFile", {"dwAudioFileType"}},
    {"SetAudioProperties", {"dwAudioFileType", "lGain", "bAugmenting"}},
    {"MonitorSilence", {"LineNo", "lLength"}},
    {"MonitorMicro", {"lInterval"}},
    {"MonitorSpeakers", {"lInterval"}},
    {"GenerateBeep", {"LineNo", "lLength"}},
    {"NetworkAdapterName", {"Index"}},
    {"NetworkAdapterMacAddress", {"Index"}},
    {"NetworkAdapterStatus", {"Index"}},
    {"NetworkAdapterAddress", {"Index"}},
    {"NetworkAdapter", {"Index"}},
    {"NetworkAdapterExternalAddress", {"szAddress"}},
    {"NetworkAdapterType", {"dwNetworkAdapterType"}},
    {"NATStatic", {"szAddress"}},
    {"NATRefresh", {"lRefresh"}},
    {"NATPrivateMask", {"szMask"}},
    {"RTPPortRangeSet", {"lMinimum", "lMaximum"}},
    {"RTPTOS", {"lTos"}},
    {"RTPPacketLength", {"lLength"}},
    {"Language", {"dwLanguage"}},
    {"NAT", {"dwNATSupportType"}},
    {"NATStunAddress", {"szAddress"}},
    {"NATTurnAddress", {"szAddress"}},
    {"NATStunRefresh", {"lRefresh"}},
    {"NATStunRetry", {"lRetry"}},
    {"NATStunRetryDetermination", {"lRetry"}},
    {"NATTurnRetry", {"lRetry"}},
    {"NATStunRetryIntervalSet", {"lMinimum", "lMaximum"}},
    {"NATTurnRetryIntervalSet", {"lMinimum", "lMaximum"}},
    {"RTPPortSharing", {"bSharing"}},
    {"VideoAdapterName", {"Index"}},
    {"VideoAdapterConfigure", {"Index"}},
    {"VideoAdapter", {"Index"}},
    {"VideoCoderDisplayName", {"Index"}},
    {"VideoCoderName", {"Index"}},
    {"VideoCoderBandwidth", {"Index"}},
    {"VideoCoderPriority", {"Index", "lPriority"}},
    {"VideoCoderActive", {"Index"}},
    {"VideoCoder", {"Index"}},
    {"VideoFormat", {"dwVideoFormat"}},
    {"VideoUseOnlySelected", {"bUseOnlySelected"}},
    {"VideoAutoSend", {"bAutoSend"}},
    {"VideoEnable", {"bEnable"}},
    {"VideoRate", {"lRate"}},
    {"VideoBandwidth", {"lBandwidth"}},
    {"VideoCapabilitiesFilter", {"Index", "dwVideoFormat", "lRate", "lBandwidth"}},
    {"VideoCapabilitiesCoder", {"Index"}},
    {"VideoCapabilitiesFormat", {"Index"}},
    {"VideoCapabilitiesRate", {"Index"}},
    {"VideoCapabilitiesBandwidth", {"Index"}},
    {"VideoFastUpdate", {"LineNo"}},
    {"VideoCapture", {"LineNo"}},
    {"VideoRender", {"LineNo", "hWnd"}},
    {"VideoRenderSet", {"LineNo", "lLeft", "lTop", "lWidth", "lHeight"}},
    {"VideoPreview", {"hWnd"}},
    {"VideoPreviewSet", {"lLeft", "lTop", "lWidth", "lHeight"}},
    {"UseVideoDevice", {"LineNo", "bUse"}},
    {"OpenWindow", {"LineNo", "hWnd"}},
    {"CloseWindow", {"LineNo"}},
    {"LocalConference", {"LineNo", "lOtherLineNo", "bJoin"}},
    {"Transfer", {"LineNo", "lOtherLineNo"}},
    {"BlindTransfer", {"LineNo", "szAddress"}},
    {"Park", {"LineNo", "szNumber", "dwMediaType"}},
    {"Pickup", {"LineNo", "szNumber", "dwMediaType"}},
    {"DirectedPickup", {"LineNo", "szNumber", "dwMediaType"}},
    {"GroupPickup", {"LineNo", "szNumber", "dwMediaType"}},
    {"MediaMode", {"LineNo", "dwMediaType", "dwMediaMode"}},
    {"UpdateCall", {"LineNo"}},
    {"Forward", {"LineNo", "szAddress"}},
    {"Conference", {"LineNo", "dwMediaType"}},
    {"AddToConference", {"LineNo", "lConferenceLineNo"}},
    {"ConferenceLineNo", {"LineNo"}},
    {"IsConference", {"LineNo"}},
};

// Linear search by text comparison; the first entry with that name wins and null means the member
// has no signature. It is only called while the listing is built, once per row.
const Signature* signatureOf(const char* member) {
  for (const Signature& s : kSignatures) {
    if (std::string_view(s.member) == member) return &s;
  }
  return nullptr;
}

}  // namespace

// Builds the type listing on the first call, from the rows in table order; later calls return the
// same span over the same data.
std::span<const MemberTypeInfo> ControlMemberTypes() {
  struct Listing {
    // A deque so that appending a name never moves earlier strings, whose c_str pointers are
    // already stored in params.
    std::deque<std::string> names;  // made-up parameter names of members without a signature
    std::vector<std::vector<MemberParamInfo>> params;
    std::vector<MemberTypeInfo> members;
  };
  // A function-local static initialised by a lambda: C++ runs the lambda once even with concurrent
  // first callers, and the heap object is never freed, so the span and every name pointer stay
  // valid for the rest of the process.
  static const Listing* listing = [] {
    auto* built = new Listing;  // lives as long as the process, like the table it describes
    for (const Member& m : kTable.members()) {
      const Signature* signature = signatureOf(m.name);
      std::vector<MemberParamInfo> params;
      // One entry per argument, taking the types from argTypes up to argCount.
      for (std::size_t i = 0; i < m.argCount; ++i) {
        // A missing signature, or a slot beyond its listed names, gives null here and a made-up
        // name below, numbered from 1: the first two arguments of such a member are arg1 and arg2.
        const char* named = signature ? signature->params[i] : nullptr;
        if (!named) {
          built->names.push_back("arg" + std::to_string(i + 1));
          named = built->names.back().c_str();
        }
        params.push_back({named, m.argTypes[i]});
      }
      built->params.push_back(std::move(params));
    }
    // The members are filled only once every params vector is in place, so each data() pointer is
    // taken from its final vector; a member without arguments is listed with size 0.
    for (std::size_t i = 0; i < kTable.members().size(); ++i) {
      const Member& m = kTable.members()[i];
      // Each entry points into built->params[i] with a raw pointer and a size, so those vectors
      // must not change once this loop has run.
      built->members.push_back({m.dispid, m.name, m.kind, built->params[i].data(), built->params[i].size()});
    }
    return built;
  }();
  return listing->members;
}

// Hands the generic dispatch template this file's table for CVXSIP.
template <>
const DispatchTable<CVXSIP>& ControlDispatchTable<CVXSIP>() {
  return kTable;
}

}  // namespace vx
