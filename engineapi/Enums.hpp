/*
 * Declares the enumerations of the automation interface as unscoped enumerations on std::int32_t,
 * each value written out so it stays fixed whatever order the enumerators are listed in. Alongside
 * them it declares the matching EnumInfo name tables, which Enums.cpp defines, and the list of all
 * of them with its count. A value added here needs a row in the matching table of Enums.cpp before
 * it can be shown by name.
 */
#pragma once
// The enumerations of the control's automation interface, with their values.
#include <cstdint>

#include "locale/Language.hpp"  // tLanguage
#include "platform/com/TypeInfo.hpp"

namespace vx {

// The fixed int32 base gives every enumeration the same 32-bit signed size, which the negative
// MEDIATYPE_ALL needs.
enum tErrors : std::int32_t {
  ERROR_NONE = 0,
  ERROR_ABORT = 1,
  // No code is defined from 2 to 100 or from 118 to 121.
  ERROR_INVALIDSTREAMCOMPONENT = 101,
  ERROR_NATSYMMETRIC = 102,
  ERROR_NATBLOCKED = 103,
  ERROR_TURNBLOCKED = 104,
  ERROR_INVALIDNETWORKADAPTER = 105,
  ERROR_ALLPORTSINUSE = 106,
  ERROR_INITIALISED = 107,
  ERROR_NOTINITIALISED = 108,
  ERROR_ALLLINESINUSE = 109,
  ERROR_AUDIOINUSE = 110,
  ERROR_INVALIDLINENO = 111,
  ERROR_INVALIDNUMBER = 112,
  ERROR_INVALIDID = 113,
  ERROR_INVALIDVALUE = 114,
  ERROR_NOTSUPPORTED = 115,
  ERROR_FILEACCESS = 116,
  ERROR_NOTREGISTERED = 117,
  ERROR_INVALIDCALLSTATE = 122,
  ERROR_VIDEOINUSE = 123,
  ERROR_INVALIDLOGINORPASSWORD = 124,
  ERROR_OAMPSERVERERROR = 125,
  ERROR_OAMPSERVERDOWN = 126,
  ERROR_NOTIMPLEMENTED = 127,
  ERROR_DESTROYED = 128,
  // The codes about SIP addresses and accounts start a separate range at 200, with 129 to 199
  // unused.
  ERROR_INVALIDSIPURL = 200,
  ERROR_INVALIDSIPPROXYADDRESS = 201,
  ERROR_INVALIDSIPURLUNRESOLVABLE = 202,
  ERROR_INVALIDACCOUNT = 203,
};

enum tCallStates : std::int32_t {
  CALLSTATE_IDLE = 0,
  CALLSTATE_OFFERING = 1,
  CALLSTATE_DIALTONE = 2,
  CALLSTATE_PROCEEDING = 3,
  CALLSTATE_RINGBACK = 4,
  CALLSTATE_CONNECTED = 5,
  CALLSTATE_DISCONNECTED = 6,
  CALLSTATE_DIALING = 7,
  CALLSTATE_CONFERENCED = 8,
};

enum tRegistrationStates : std::int32_t {
  REGISTRATIONSTATE_NOTREGISTERED = 0,
  REGISTRATIONSTATE_REGISTERING = 1,
  REGISTRATIONSTATE_REGISTERED = 2,
};

enum tPresenceStates : std::int32_t {
  PRESENCESTATE_UNDEFINED = 0,
  PRESENCESTATE_OFFLINE = 1,
  PRESENCESTATE_ONLINE = 2,
  PRESENCESTATE_INACTIVE = 3,
  PRESENCESTATE_AWAY = 4,
  PRESENCESTATE_BUSY = 5,
  PRESENCESTATE_BERIGHTBACK = 6,
  PRESENCESTATE_ONTHEPHONE = 7,
  PRESENCESTATE_OUTTOLUNCH = 8,
};

enum tMessagesWaitingType : std::int32_t {
  MESSAGESWAITING_UNKNOWN = 0,
  MESSAGESWAITING_VOICE = 1,
  MESSAGESWAITING_FAX = 2,
  MESSAGESWAITING_TEXT = 3,
  MESSAGESWAITING_PAGER = 4,
  MESSAGESWAITING_MULTIMEDIA = 5,
};

// These values are powers of two starting at 4, so they can be combined with a bitwise OR; 1 and 2
// are no flag. INITFLAG_NONE, 0, is the empty combination.
enum tInitFlags : std::int32_t {
  INITFLAG_NONE = 0,
  INITFLAG_SIGNALS = 4,
  INITFLAG_PHONE = 8,
  INITFLAG_SILENT = 16,
  INITFLAG_NORING = 32,
  INITFLAG_RELOGIN = 64,
};

enum tHandsetFunctionKey : std::int32_t {
  FUNCTIONKEY_MUTE = 0,
  FUNCTIONKEY_REDIAL = 1,
  FUNCTIONKEY_BACK = 2,
  FUNCTIONKEY_SPEEDDIAL = 3,
  FUNCTIONKEY_VOLUME = 4,
  FUNCTIONKEY_SEND = 5,
  FUNCTIONKEY_CONFERENCE = 6,
  FUNCTIONKEY_FOCUS = 7,
  FUNCTIONKEY_VOICEMAIL = 8,
};

// The value 4 is left out; VIDEO is 5.
enum tConfigurePage : std::int32_t {
  CONFIGUREPAGE_NONE = 0,
  CONFIGUREPAGE_PROTOCOL = 1,
  CONFIGUREPAGE_NETWORK = 2,
  CONFIGUREPAGE_AUDIO = 3,
  CONFIGUREPAGE_VIDEO = 5,
};

// This is the only negative value among these enumerations.
enum tMediaType : std::int32_t {
  MEDIATYPE_NONE = 0,
  MEDIATYPE_AUDIO = 1,
  MEDIATYPE_VIDEO = 2,
  MEDIATYPE_ALL = -1,
};

// SENDRCVE is 3, which equals SENDONLY | RCVEONLY. INACTIVE, 4, breaks that bit pattern, so these
// values act as plain values rather than flags.
enum tMediaMode : std::int32_t {
  MEDIAMODE_NONE = 0,
  MEDIAMODE_SENDONLY = 1,
  MEDIAMODE_RCVEONLY = 2,
  MEDIAMODE_SENDRCVE = 3,
  MEDIAMODE_INACTIVE = 4,
};

enum tAudioFileType : std::int32_t {
  AUDIOFILE_RINGING = 0,
  AUDIOFILE_RINGBACK = 1,
  AUDIOFILE_DIALTONE = 2,
  AUDIOFILE_ONHOLD = 3,
  AUDIOFILE_BUSY = 4,
  AUDIOFILE_BEEP = 5,
};

enum tNetworkAdapterStatus : std::int32_t {
  NETWORKADAPTERSTATUS_CONNECTED = 0,
  NETWORKADAPTERSTATUS_DISCONNECTED = 1,
};

enum tAudioDeviceType : std::int32_t {
  AUDIODEVICETYPE_HEADSET = 0,
  AUDIODEVICETYPE_SPEAKERPHONE = 1,
  AUDIODEVICETYPE_HANDSET = 2,
};

enum tVideoFormat : std::int32_t {
  VIDEOFORMAT_AUTOMATIC = 0,
  VIDEOFORMAT_QCIF = 1,
  VIDEOFORMAT_CIF = 2,
  VIDEOFORMAT_SQVGA = 3,
  VIDEOFORMAT_QVGA = 4,
};

enum tNetworkAdapterType : std::int32_t {
  NETWORKADAPTERTYPE_MODEM = 0,
  NETWORKADAPTERTYPE_128K = 1,
  NETWORKADAPTERTYPE_256K = 2,
  NETWORKADAPTERTYPE_LAN = 3,
};

enum tNATSupportType : std::int32_t {
  NATSUPPORTTYPE_NONE = 0,
  NATSUPPORTTYPE_STUN = 1,
  NATSUPPORTTYPE_TURN = 2,
};

enum tCallFlags : std::int32_t {
  CALLFLAGS_NONE = 0,
  CALLFLAGS_ANONYMOUS = 1,
  CALLFLAGS_DONTUSEDIALTONE = 2,
};

enum tActivationType : std::int32_t {
  ACTIVATIONTYPE_AUTOMATIC = 0,
  ACTIVATIONTYPE_ENABLE = 1,
  ACTIVATIONTYPE_DISABLE = 2,
};

// Name tables, for hosts that show values by name.
extern const EnumInfo kErrorsInfo;
extern const EnumInfo kCallStatesInfo;
extern const EnumInfo kRegistrationStatesInfo;
extern const EnumInfo kPresenceStatesInfo;
extern const EnumInfo kMessagesWaitingTypeInfo;
extern const EnumInfo kHandsetFunctionKeyInfo;
extern const EnumInfo kMediaTypeInfo;
extern const EnumInfo kMediaModeInfo;
extern const EnumInfo kAudioFileTypeInfo;
extern const EnumInfo kInitFlagsInfo;
extern const EnumInfo kNetworkAdapterStatusInfo;
extern const EnumInfo kAudioDeviceTypeInfo;
extern const EnumInfo kVideoFormatInfo;
extern const EnumInfo kNetworkAdapterTypeInfo;
extern const EnumInfo kNATSupportTypeInfo;
extern const EnumInfo kLanguageInfo;
extern const EnumInfo kConfigurePageInfo;
extern const EnumInfo kCallFlagsInfo;
extern const EnumInfo kActivationTypeInfo;

// Every enumeration of the type library, in its order.
extern const EnumInfo* const kAllEnums[];
// kAllEnums is declared without a bound, so its length is not visible to users of this header.
// This constant carries it.
extern const std::size_t kAllEnumCount;

}  // namespace vx
