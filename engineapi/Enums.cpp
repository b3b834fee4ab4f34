/*
 * Gives each enumeration of Enums.hpp a name table for hosts that show values by name. Each
 * enumeration gets a constexpr array that pairs every value with its name spelled as in the
 * header. That array is wrapped in an EnumInfo together with the enumeration's C++ type name and a
 * row count taken by std::size. The nineteen EnumInfo objects are then collected in kAllEnums.
 * Since std::size counts at compile time, adding or removing a row needs no other count changed.
 * The arrays are internal to this file and can be reached only through the EnumInfo objects.
 */
#include "engineapi/Enums.hpp"

#include <iterator>

namespace vx {
namespace {

// The error codes are not contiguous: 101 to 117, 122 to 128 and 200 to 203. So the row index is
// not the code, and a reader keyed by value has to compare against the stored value. For example,
// ERROR_INVALIDCALLSTATE is the row at index 19 but has the value 122.
constexpr EnumValueInfo kErrors[] = {
    {ERROR_NONE, "ERROR_NONE"},
    {ERROR_ABORT, "ERROR_ABORT"},
    {ERROR_INVALIDSTREAMCOMPONENT, "ERROR_INVALIDSTREAMCOMPONENT"},
    {ERROR_NATSYMMETRIC, "ERROR_NATSYMMETRIC"},
    {ERROR_NATBLOCKED, "ERROR_NATBLOCKED"},
    {ERROR_TURNBLOCKED, "ERROR_TURNBLOCKED"},
    {ERROR_INVALIDNETWORKADAPTER, "ERROR_INVALIDNETWORKADAPTER"},
    {ERROR_ALLPORTSINUSE, "ERROR_ALLPORTSINUSE"},
    {ERROR_INITIALISED, "ERROR_INITIALISED"},
    {ERROR_NOTINITIALISED, "ERROR_NOTINITIALISED"},
    {ERROR_ALLLINESINUSE, "ERROR_ALLLINESINUSE"},
    {ERROR_AUDIOINUSE, "ERROR_AUDIOINUSE"},
    {ERROR_INVALIDLINENO, "ERROR_INVALIDLINENO"},
    {ERROR_INVALIDNUMBER, "ERROR_INVALIDNUMBER"},
    {ERROR_INVALIDID, "ERROR_INVALIDID"},
    {ERROR_INVALIDVALUE, "ERROR_INVALIDVALUE"},
    {ERROR_NOTSUPPORTED, "ERROR_NOTSUPPORTED"},
    {ERROR_FILEACCESS, "ERROR_FILEACCESS"},
    {ERROR_NOTREGISTERED, "ERROR_NOTREGISTERED"},
    {ERROR_INVALIDCALLSTATE, "ERROR_INVALIDCALLSTATE"},
    {ERROR_VIDEOINUSE, "ERROR_VIDEOINUSE"},
    {ERROR_INVALIDLOGINORPASSWORD, "ERROR_INVALIDLOGINORPASSWORD"},
    {ERROR_OAMPSERVERERROR, "ERROR_OAMPSERVERERROR"},
    {ERROR_OAMPSERVERDOWN, "ERROR_OAMPSERVERDOWN"},
    {ERROR_NOTIMPLEMENTED, "ERROR_NOTIMPLEMENTED"},
    {ERROR_DESTROYED, "ERROR_DESTROYED"},
    {ERROR_INVALIDSIPURL, "ERROR_INVALIDSIPURL"},
    {ERROR_INVALIDSIPPROXYADDRESS, "ERROR_INVALIDSIPPROXYADDRESS"},
    {ERROR_INVALIDSIPURLUNRESOLVABLE, "ERROR_INVALIDSIPURLUNRESOLVABLE"},
    {ERROR_INVALIDACCOUNT, "ERROR_INVALIDACCOUNT"},
};

// These rows follow the values 0 to 8 in order, so for call states the row index and the value
// coincide.
constexpr EnumValueInfo kCallStates[] = {
    {CALLSTATE_IDLE, "CALLSTATE_IDLE"},
    {CALLSTATE_OFFERING, "CALLSTATE_OFFERING"},
    {CALLSTATE_DIALTONE, "CALLSTATE_DIALTONE"},
    {CALLSTATE_PROCEEDING, "CALLSTATE_PROCEEDING"},
    {CALLSTATE_RINGBACK, "CALLSTATE_RINGBACK"},
    {CALLSTATE_CONNECTED, "CALLSTATE_CONNECTED"},
    {CALLSTATE_DISCONNECTED, "CALLSTATE_DISCONNECTED"},
    {CALLSTATE_DIALING, "CALLSTATE_DIALING"},
    {CALLSTATE_CONFERENCED, "CALLSTATE_CONFERENCED"},
};

constexpr EnumValueInfo kRegistrationStates[] = {
    {REGISTRATIONSTATE_NOTREGISTERED, "REGISTRATIONSTATE_NOTREGISTERED"},
    {REGISTRATIONSTATE_REGISTERING, "REGISTRATIONSTATE_REGISTERING"},
    {REGISTRATIONSTATE_REGISTERED, "REGISTRATIONSTATE_REGISTERED"},
};

constexpr EnumValueInfo kPresenceStates[] = {
    {PRESENCESTATE_UNDEFINED, "PRESENCESTATE_UNDEFINED"},
    {PRESENCESTATE_OFFLINE, "PRESENCESTATE_OFFLINE"},
    {PRESENCESTATE_ONLINE, "PRESENCESTATE_ONLINE"},
    {PRESENCESTATE_INACTIVE, "PRESENCESTATE_INACTIVE"},
    {PRESENCESTATE_AWAY, "PRESENCESTATE_AWAY"},
    {PRESENCESTATE_BUSY, "PRESENCESTATE_BUSY"},
    {PRESENCESTATE_BERIGHTBACK, "PRESENCESTATE_BERIGHTBACK"},
    {PRESENCESTATE_ONTHEPHONE, "PRESENCESTATE_ONTHEPHONE"},
    {PRESENCESTATE_OUTTOLUNCH, "PRESENCESTATE_OUTTOLUNCH"},
};

// For this table the row index also equals the value, 0 to 5.
constexpr EnumValueInfo kMessagesWaitingType[] = {
    {MESSAGESWAITING_UNKNOWN, "MESSAGESWAITING_UNKNOWN"},
    {MESSAGESWAITING_VOICE, "MESSAGESWAITING_VOICE"},
    {MESSAGESWAITING_FAX, "MESSAGESWAITING_FAX"},
    {MESSAGESWAITING_TEXT, "MESSAGESWAITING_TEXT"},
    {MESSAGESWAITING_PAGER, "MESSAGESWAITING_PAGER"},
    {MESSAGESWAITING_MULTIMEDIA, "MESSAGESWAITING_MULTIMEDIA"},
};

constexpr EnumValueInfo kHandsetFunctionKey[] = {
    {FUNCTIONKEY_MUTE, "FUNCTIONKEY_MUTE"},
    {FUNCTIONKEY_REDIAL, "FUNCTIONKEY_REDIAL"},
    {FUNCTIONKEY_BACK, "FUNCTIONKEY_BACK"},
    {FUNCTIONKEY_SPEEDDIAL, "FUNCTIONKEY_SPEEDDIAL"},
    {FUNCTIONKEY_VOLUME, "FUNCTIONKEY_VOLUME"},
    {FUNCTIONKEY_SEND, "FUNCTIONKEY_SEND"},
    {FUNCTIONKEY_CONFERENCE, "FUNCTIONKEY_CONFERENCE"},
    {FUNCTIONKEY_FOCUS, "FUNCTIONKEY_FOCUS"},
    {FUNCTIONKEY_VOICEMAIL, "FUNCTIONKEY_VOICEMAIL"},
};

// MEDIATYPE_ALL is -1 and sits last, so the values here do not rise with the row index.
constexpr EnumValueInfo kMediaType[] = {
    {MEDIATYPE_NONE, "MEDIATYPE_NONE"},
    {MEDIATYPE_AUDIO, "MEDIATYPE_AUDIO"},
    {MEDIATYPE_VIDEO, "MEDIATYPE_VIDEO"},
    {MEDIATYPE_ALL, "MEDIATYPE_ALL"},
};

// The names keep the header's spelling, RCVE, because hosts compare them as written.
constexpr EnumValueInfo kMediaMode[] = {
    {MEDIAMODE_NONE, "MEDIAMODE_NONE"},
    {MEDIAMODE_SENDONLY, "MEDIAMODE_SENDONLY"},
    {MEDIAMODE_RCVEONLY, "MEDIAMODE_RCVEONLY"},
    {MEDIAMODE_SENDRCVE, "MEDIAMODE_SENDRCVE"},
    {MEDIAMODE_INACTIVE, "MEDIAMODE_INACTIVE"},
};

constexpr EnumValueInfo kAudioFileType[] = {
    {AUDIOFILE_RINGING, "AUDIOFILE_RINGING"},
    {AUDIOFILE_RINGBACK, "AUDIOFILE_RINGBACK"},
    {AUDIOFILE_DIALTONE, "AUDIOFILE_DIALTONE"},
    {AUDIOFILE_ONHOLD, "AUDIOFILE_ONHOLD"},
    {AUDIOFILE_BUSY, "AUDIOFILE_BUSY"},
    {AUDIOFILE_BEEP, "AUDIOFILE_BEEP"},
};

// These are single bit flags. A combined value has no row of its own; for example SIGNALS | PHONE
// gives 12, which matches none of the six rows.
constexpr EnumValueInfo kInitFlags[] = {
    {INITFLAG_NONE, "INITFLAG_NONE"},
    {INITFLAG_SIGNALS, "INITFLAG_SIGNALS"},
    {INITFLAG_PHONE, "INITFLAG_PHONE"},
    {INITFLAG_SILENT, "INITFLAG_SILENT"},
    {INITFLAG_NORING, "INITFLAG_NORING"},
    {INITFLAG_RELOGIN, "INITFLAG_RELOGIN"},
};

constexpr EnumValueInfo kNetworkAdapterStatus[] = {
    {NETWORKADAPTERSTATUS_CONNECTED, "NETWORKADAPTERSTATUS_CONNECTED"},
    {NETWORKADAPTERSTATUS_DISCONNECTED, "NETWORKADAPTERSTATUS_DISCONNECTED"},
};

constexpr EnumValueInfo kAudioDeviceType[] = {
    {AUDIODEVICETYPE_HEADSET, "AUDIODEVICETYPE_HEADSET"},
    {AUDIODEVICETYPE_SPEAKERPHONE, "AUDIODEVICETYPE_SPEAKERPHONE"},
    {AUDIODEVICETYPE_HANDSET, "AUDIODEVICETYPE_HANDSET"},
};

constexpr EnumValueInfo kVideoFormat[] = {
    {VIDEOFORMAT_AUTOMATIC, "VIDEOFORMAT_AUTOMATIC"},
    {VIDEOFORMAT_QCIF, "VIDEOFORMAT_QCIF"},
    {VIDEOFORMAT_CIF, "VIDEOFORMAT_CIF"},
    {VIDEOFORMAT_SQVGA, "VIDEOFORMAT_SQVGA"},
    {VIDEOFORMAT_QVGA, "VIDEOFORMAT_QVGA"},
};

constexpr EnumValueInfo kNetworkAdapterType[] = {
    {NETWORKADAPTERTYPE_MODEM, "NETWORKADAPTERTYPE_MODEM"},
    {NETWORKADAPTERTYPE_128K, "NETWORKADAPTERTYPE_128K"},
    {NETWORKADAPTERTYPE_256K, "NETWORKADAPTERTYPE_256K"},
    {NETWORKADAPTERTYPE_LAN, "NETWORKADAPTERTYPE_LAN"},
};

constexpr EnumValueInfo kNATSupportType[] = {
    {NATSUPPORTTYPE_NONE, "NATSUPPORTTYPE_NONE"},
    {NATSUPPORTTYPE_STUN, "NATSUPPORTTYPE_STUN"},
    {NATSUPPORTTYPE_TURN, "NATSUPPORTTYPE_TURN"},
};

// tLanguage is declared in the locale library rather than in Enums.hpp. Its values are converted
// explicitly to std::int32_t, which the entries of the other tables do not need.
constexpr EnumValueInfo kLanguage[] = {
    {static_cast<std::int32_t>(LANGUAGE_ENGLISH), "LANGUAGE_ENGLISH"},
    {static_cast<std::int32_t>(LANGUAGE_SPANISH), "LANGUAGE_SPANISH"},
    {static_cast<std::int32_t>(LANGUAGE_FRENCH), "LANGUAGE_FRENCH"},
    {static_cast<std::int32_t>(LANGUAGE_GERMAN), "LANGUAGE_GERMAN"},
    {static_cast<std::int32_t>(LANGUAGE_VIETNAMESE), "LANGUAGE_VIETNAMESE"},
    {static_cast<std::int32_t>(LANGUAGE_COLOMBIAN), "LANGUAGE_COLOMBIAN"},
};

// The header gives CONFIGUREPAGE_VIDEO the value 5 and has no page 4. So the last row, at index 4,
// holds the value 5.
constexpr EnumValueInfo kConfigurePage[] = {
    {CONFIGUREPAGE_NONE, "CONFIGUREPAGE_NONE"},
    {CONFIGUREPAGE_PROTOCOL, "CONFIGUREPAGE_PROTOCOL"},
    {CONFIGUREPAGE_NETWORK, "CONFIGUREPAGE_NETWORK"},
    {CONFIGUREPAGE_AUDIO, "CONFIGUREPAGE_AUDIO"},
    {CONFIGUREPAGE_VIDEO, "CONFIGUREPAGE_VIDEO"},
};

constexpr EnumValueInfo kCallFlags[] = {
    {CALLFLAGS_NONE, "CALLFLAGS_NONE"},
    {CALLFLAGS_ANONYMOUS, "CALLFLAGS_ANONYMOUS"},
    {CALLFLAGS_DONTUSEDIALTONE, "CALLFLAGS_DONTUSEDIALTONE"},
};

constexpr EnumValueInfo kActivationType[] = {
    {ACTIVATIONTYPE_AUTOMATIC, "ACTIVATIONTYPE_AUTOMATIC"},
    {ACTIVATIONTYPE_ENABLE, "ACTIVATIONTYPE_ENABLE"},
    {ACTIVATIONTYPE_DISABLE, "ACTIVATIONTYPE_DISABLE"},
};

}  // namespace

// These objects are const at namespace scope, but the extern declarations in Enums.hpp, included
// above, give them external linkage. That is what lets other files use them. The quoted names are
// the C++ enumeration names from the header.
const EnumInfo kErrorsInfo{"tErrors", kErrors, std::size(kErrors)};
const EnumInfo kCallStatesInfo{"tCallStates", kCallStates, std::size(kCallStates)};
const EnumInfo kRegistrationStatesInfo{"tRegistrationStates", kRegistrationStates, std::size(kRegistrationStates)};
const EnumInfo kPresenceStatesInfo{"tPresenceStates", kPresenceStates, std::size(kPresenceStates)};
const EnumInfo kMessagesWaitingTypeInfo{"tMessagesWaitingType", kMessagesWaitingType,
                                        std::size(kMessagesWaitingType)};
const EnumInfo kHandsetFunctionKeyInfo{"tHandsetFunctionKey", kHandsetFunctionKey, std::size(kHandsetFunctionKey)};
const EnumInfo kMediaTypeInfo{"tMediaType", kMediaType, std::size(kMediaType)};
const EnumInfo kMediaModeInfo{"tMediaMode", kMediaMode, std::size(kMediaMode)};

// The table pointer and the count come from the same array, so the two cannot disagree.
const EnumInfo kAudioFileTypeInfo{"tAudioFileType", kAudioFileType, std::size(kAudioFileType)};
const EnumInfo kInitFlagsInfo{"tInitFlags", kInitFlags, std::size(kInitFlags)};
const EnumInfo kNetworkAdapterStatusInfo{"tNetworkAdapterStatus", kNetworkAdapterStatus,
                                         std::size(kNetworkAdapterStatus)};
const EnumInfo kAudioDeviceTypeInfo{"tAudioDeviceType", kAudioDeviceType, std::size(kAudioDeviceType)};
const EnumInfo kVideoFormatInfo{"tVideoFormat", kVideoFormat, std::size(kVideoFormat)};
const EnumInfo kNetworkAdapterTypeInfo{"tNetworkAdapterType", kNetworkAdapterType, std::size(kNetworkAdapterType)};
const EnumInfo kNATSupportTypeInfo{"tNATSupportType", kNATSupportType, std::size(kNATSupportType)};
// The name is tLanguage, the type from the locale library.
const EnumInfo kLanguageInfo{"tLanguage", kLanguage, std::size(kLanguage)};
const EnumInfo kConfigurePageInfo{"tConfigurePage", kConfigurePage, std::size(kConfigurePage)};
const EnumInfo kCallFlagsInfo{"tCallFlags", kCallFlags, std::size(kCallFlags)};
const EnumInfo kActivationTypeInfo{"tActivationType", kActivationType, std::size(kActivationType)};

// This list is not in the order the tables are defined above. MessagesWaitingType comes before
// HandsetFunctionKey, and MediaType and MediaMode come near the end. Code that walks kAllEnums by
// index depends on this order, not on the order of the file.
const EnumInfo* const kAllEnums[] = {
    &kErrorsInfo,          &kCallStatesInfo,         &kRegistrationStatesInfo,   &kPresenceStatesInfo,
    &kMessagesWaitingTypeInfo, &kAudioFileTypeInfo,  &kInitFlagsInfo,            &kHandsetFunctionKeyInfo,
    &kNetworkAdapterStatusInfo, &kAudioDeviceTypeInfo, &kVideoFormatInfo,        &kNetworkAdapterTypeInfo,
    &kNATSupportTypeInfo,  &kLanguageInfo,           &kConfigurePageInfo,        &kCallFlagsInfo,
    &kMediaTypeInfo,       &kMediaModeInfo,          &kActivationTypeInfo,
};
// The header declares kAllEnums without a bound, so other files cannot apply std::size to it. The
// length is computed here, where the bound is known, and exported as this constant.
const std::size_t kAllEnumCount = std::size(kAllEnums);

}  // namespace vx
