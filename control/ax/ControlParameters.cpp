/*
 * Builds a table of bindings that read and write single fields of the SIP, audio, network and NAT
 * parameter groups, one row per ParamId in ParamId order. A text binding returns its field as a
 * string and, on write, cuts the text into the field and saves the row's key in its section. A
 * number binding returns its field as uint32 and, on write, assigns it back and saves the same
 * way. Each binding carries only the pair of accessors its ParamType names, the other pair being
 * null. Param hands out a row by its ParamId.
 */
#include "control/ax/ControlParameters.hpp"

#include <cstdio>
#include <iterator>

#include "params/CVXAudioParam.hpp"
#include "params/CVXNatParam.hpp"
#include "params/CVXNetworkParam.hpp"
#include "params/CVXSIPParam.hpp"

namespace vx::settings {
namespace {

// snprintf cuts the text to N - 1 characters and always ends it with a NUL, so a 10-character text
// copied into a char[8] keeps its first 7 characters.
template <std::size_t N>
void copyText(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// One entry per field: Group is the parameter group class, Section its section ("" for none).
#define VX_TEXT_PARAM(Group, Field, Section, Key)                        \
  ParamBinding {                                                         \
    #Group "." Key, ParamType::Text, [] { return std::string(Group::Instance()->Field); }, \
        [](const std::string& v) {                                       \
          auto group = Group::Instance();                                \
          copyText(group->Field, v);                                     \
          group->Save(Section, Key);                                     \
        },                                                               \
        nullptr, nullptr                                                 \
  }
// The name is the group class and the key joined by a dot, so the RtpPortMin row is named
// "CVXNetworkParam.PortMin" and saves key "PortMin" in section "Rtp". The write assigns the uint32
// to the field, which converts it to the field's own type, and saves at once.
#define VX_NUMBER_PARAM(Group, Field, Section, Key)                              \
  ParamBinding {                                                                 \
    #Group "." Key, ParamType::Number, nullptr, nullptr,                         \
        [] { return static_cast<std::uint32_t>(Group::Instance()->Field); },     \
        [](std::uint32_t v) {                                                    \
          auto group = Group::Instance();                                        \
          group->Field = v;                                                      \
          group->Save(Section, Key);                                             \
        }                                                                        \
  }

// Param indexes this array by ParamId, so the rows must follow the enum's order; the static_assert
// checks only that the counts match, so a swapped pair of rows would still compile and bind each
// id to the other's field.
const ParamBinding kParams[] = {
    VX_TEXT_PARAM(CVXSIPParam, UserAgentName, "", "UserAgentName"),
    VX_TEXT_PARAM(CVXSIPParam, UserAgentName2, "", "UserAgentName2"),
    VX_TEXT_PARAM(CVXSIPParam, UserAgentURI, "", "UserAgentURI"),
    VX_TEXT_PARAM(CVXSIPParam, UserAgentURI2, "", "UserAgentURI2"),
    VX_TEXT_PARAM(CVXSIPParam, UserAgentNumber, "", "UserAgentNumber"),
    VX_TEXT_PARAM(CVXSIPParam, MessagesWaitingURI, "", "MessagesWaitingURI"),
    VX_TEXT_PARAM(CVXSIPParam, ConferenceFactoryURI, "", "ConferenceFactoryURI"),
    VX_TEXT_PARAM(CVXSIPParam, RegistrationUser, "", "RegistrationUser"),
    VX_TEXT_PARAM(CVXSIPParam, RegistrationUser2, "", "RegistrationUser2"),
    VX_TEXT_PARAM(CVXSIPParam, RegistrationPassword, "", "RegistrationPassword"),
    VX_TEXT_PARAM(CVXSIPParam, RegistrationPassword2, "", "RegistrationPassword2"),
    VX_NUMBER_PARAM(CVXSIPParam, UserAgentPort, "", "UserAgentPort"),
    VX_NUMBER_PARAM(CVXSIPParam, UserAgentPort2, "", "UserAgentPort2"),
    VX_TEXT_PARAM(CVXSIPParam, ProxyAddress, "", "ProxyAddress"),
    VX_TEXT_PARAM(CVXSIPParam, ProxyAddress2, "", "ProxyAddress2"),
    VX_NUMBER_PARAM(CVXSIPParam, Language, "", "Language"),
    VX_TEXT_PARAM(CVXSIPParam, DigitMap, "", "DigitMap"),
    VX_TEXT_PARAM(CVXSIPParam, TLSCAFile, "", "TLSCAFile"),
    VX_NUMBER_PARAM(CVXSIPParam, MediaEncryption, "", "MediaEncryption"),
    VX_TEXT_PARAM(CVXAudioParam, Recording, "", "Recording"),
    VX_TEXT_PARAM(CVXAudioParam, Playback, "", "Playback"),
    VX_NUMBER_PARAM(CVXAudioParam, UseOnlySelected, "", "UseOnlySelected"),
    VX_NUMBER_PARAM(CVXAudioParam, DeviceType, "", "DeviceType"),
    VX_NUMBER_PARAM(CVXAudioParam, UseVAD, "", "UseVAD"),
    VX_NUMBER_PARAM(CVXAudioParam, UseNR, "", "UseNR"),
    VX_NUMBER_PARAM(CVXAudioParam, UseAEC, "", "UseAEC"),
    VX_NUMBER_PARAM(CVXAudioParam, UseAGC, "", "UseAGC"),
    VX_NUMBER_PARAM(CVXNetworkParam, ConnectionType, "", "ConnectionType"),
    VX_TEXT_PARAM(CVXNetworkParam, AdapterMac, "", "AdapterMac"),
    VX_TEXT_PARAM(CVXNetworkParam, AdapterName, "", "AdapterName"),
    VX_NUMBER_PARAM(CVXNetworkParam, AdapterAddress, "", "AdapterAddress"),
    VX_NUMBER_PARAM(CVXNetworkParam, AdapterExternalAddress, "", "AdapterExternalAddress"),
    VX_NUMBER_PARAM(CVXNetworkParam, RtpPortMin, "Rtp", "PortMin"),
    VX_NUMBER_PARAM(CVXNetworkParam, RtpPortMax, "Rtp", "PortMax"),
    VX_NUMBER_PARAM(CVXNetworkParam, RtpPacketLength, "Rtp", "PacketLength"),
    VX_NUMBER_PARAM(CVXNetworkParam, RtpTos, "Rtp", "Tos"),
    VX_NUMBER_PARAM(CVXNatParam, HasNAT, "", "HasNAT"),
    VX_NUMBER_PARAM(CVXNatParam, PortRefresh, "", "PortRefresh"),
    VX_TEXT_PARAM(CVXNatParam, NATExternalIP, "", "NATExternalIP"),
    VX_NUMBER_PARAM(CVXNatParam, UseSDPPrivateAttribute, "", "UseSDPPrivateAttribute"),
    VX_NUMBER_PARAM(CVXNatParam, NATMask, "", "NATMask"),
};
static_assert(std::size(kParams) == kParamCount, "one binding per ParamId, in order");

#undef VX_TEXT_PARAM
#undef VX_NUMBER_PARAM

}  // namespace

// id must be a ParamId below kParamCount; the array is indexed with it directly.
const ParamBinding& Param(ParamId id) { return kParams[id]; }

}  // namespace vx::settings
