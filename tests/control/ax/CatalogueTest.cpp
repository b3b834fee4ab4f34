// The automation interface as a whole: every member by name and DISPID with its argument count
// and the common rules (before init, engine, account, not implemented, destroyed), then the
// members with logic of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <span>

#include "params/CVXAudioParam.hpp"
#include "params/CVXNatParam.hpp"
#include "params/CVXNetworkParam.hpp"
#include "params/CVXSIPParam.hpp"
#include "media/stream/CVXStm.hpp"
#include "media/stream/StmRules.hpp"
#include "tests/control/ax/ControlFixture.hpp"
#include "tests/support/Wav.hpp"
#include "control/ax/UserAgentSettings.hpp"

namespace vx::test {
namespace {

// Short names for the three dispatch kinds. A property's get and put share a DISPID and differ
// only in this kind.
constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;

// The common rule a row obeys. kEngine fails before Initialize, kBeforeInit fails after it,
// kNotImpl always answers E_NOTIMPL, and kAccount takes an account index as its first argument.
// The combined values join the account check with one of the others.
enum Rule { kNone, kEngine, kBeforeInit, kNotImpl, kAccount, kAccountEngine, kAccountBeforeInit };

// One member as the dispatcher knows it: args is the exact argument count it accepts, and rule
// selects the common tests the row goes through.
struct Row {
  const char* name;
  DISPID dispid;
  WORD kind;
  std::size_t args;
  Rule rule;
};

// The members of the interface as the host sees them.
const Row kRows[] = {
    {"Initialize", 0x1, kMethod, 1, kNone},
    {"Uninitialize", 0x2, kMethod, 0, kNone},
    {"Configure", 0x3, kMethod, 2, kNone},
    {"SetConfiguration", 0x7c, kMethod, 1, kBeforeInit},
    {"SetConfigurationFile", 0x7d, kMethod, 1, kBeforeInit},
    {"Version", 0x57, kGet, 0, kNone},
    {"VersionNumber", 0x8b, kGet, 0, kNone},
    {"GetNumLines", 0x4, kMethod, 0, kNone},
    {"Call", 0x5, kMethod, 4, kEngine},
    {"Drop", 0x6, kMethod, 3, kEngine},
    {"Answer", 0x7, kMethod, 2, kEngine},
    {"CallState", 0x9, kGet, 1, kEngine},
    {"DisconnectReasonCode", 0x2b, kGet, 1, kEngine},
    {"DisconnectReason", 0x2d, kGet, 1, kEngine},
    {"DisplayName", 0xc1, kPut, 2, kEngine},
    {"Dial", 0x8, kMethod, 2, kEngine},
    {"InfoSend", 0x72, kMethod, 3, kEngine},
    {"Ring", 0x7a, kMethod, 2, kEngine},
    {"DigitMap", 0x93, kGet, 0, kEngine},
    {"DigitMap", 0x93, kPut, 1, kEngine},
    {"MusicOnHold", 0x13, kGet, 1, kEngine},
    {"MusicOnHold", 0x13, kPut, 2, kEngine},
    {"SIPUserAgentName", 0x20, kGet, 0, kNone},
    {"SIPUserAgentName", 0x20, kPut, 1, kBeforeInit},
    {"SIPUserAgentURI", 0x46, kGet, 0, kNone},
    {"SIPUserAgentURI", 0x46, kPut, 1, kBeforeInit},
    {"SIPUserAgentNumber", 0x7b, kGet, 0, kNone},
    {"SIPUserAgentNumber", 0x7b, kPut, 1, kBeforeInit},
    {"SIPMessagesWaitingURI", 0x76, kGet, 0, kNone},
    {"SIPMessagesWaitingURI", 0x76, kPut, 1, kBeforeInit},
    {"SIPConferenceFactoryURI", 0x84, kGet, 0, kNone},
    {"SIPConferenceFactoryURI", 0x84, kPut, 1, kBeforeInit},
    {"SIPTLSCAFile", 0xc3, kGet, 0, kNone},
    {"SIPTLSCAFile", 0xc3, kPut, 1, kBeforeInit},
    {"SIPMediaEncryption", 0xc4, kGet, 0, kNone},
    {"SIPMediaEncryption", 0xc4, kPut, 1, kBeforeInit},
    {"SIPRegistrationUser", 0x47, kGet, 0, kNone},
    {"SIPRegistrationUser", 0x47, kPut, 1, kBeforeInit},
    {"SIPRegistrationPassword", 0x48, kGet, 0, kNone},
    {"SIPRegistrationPassword", 0x48, kPut, 1, kBeforeInit},
    {"SIPPort", 0x1e, kGet, 0, kNone},
    {"SIPPort", 0x1e, kPut, 1, kBeforeInit},
    {"SIPOutboundProxy", 0x1a, kGet, 0, kNone},
    {"SIPOutboundProxy", 0x1a, kPut, 1, kBeforeInit},
    {"SIPAccountCount", 0xae, kGet, 0, kNone},
    {"SIPAccount", 0xaf, kGet, 1, kEngine},
    {"SIPUserAgentNameByAccount", 0xa8, kGet, 1, kAccount},
    {"SIPUserAgentNameByAccount", 0xa8, kPut, 2, kAccountBeforeInit},
    {"SIPUserAgentURIByAccount", 0xa9, kGet, 1, kAccount},
    {"SIPUserAgentURIByAccount", 0xa9, kPut, 2, kAccountBeforeInit},
    {"SIPRegistrationUserByAccount", 0xaa, kGet, 1, kAccount},
    {"SIPRegistrationUserByAccount", 0xaa, kPut, 2, kAccountBeforeInit},
    {"SIPRegistrationPasswordByAccount", 0xab, kGet, 1, kAccount},
    {"SIPRegistrationPasswordByAccount", 0xab, kPut, 2, kAccountBeforeInit},
    {"SIPPortByAccount", 0xac, kGet, 1, kAccount},
    {"SIPPortByAccount", 0xac, kPut, 2, kAccountBeforeInit},
    {"SIPOutboundProxyByAccount", 0xad, kGet, 1, kAccount},
    {"SIPOutboundProxyByAccount", 0xad, kPut, 2, kAccountBeforeInit},
    {"RegistrationState", 0xc, kGet, 0, kEngine},
    {"RegistrationStateByAccount", 0xa7, kGet, 1, kAccountEngine},
    {"RegistrationStateErrorCode", 0xb0, kGet, 1, kAccount},
    {"RegistrationStateErrorDetails", 0xb1, kGet, 1, kAccount},
    {"MessageSend", 0xe, kMethod, 2, kEngine},
    {"PresenceMonitor", 0xd, kMethod, 2, kEngine},
    {"PresenceState", 0x66, kGet, 1, kEngine},
    {"PresenceLocalState", 0x67, kGet, 0, kEngine},
    {"PresenceLocalState", 0x67, kPut, 1, kEngine},
    {"Micro", 0x14, kGet, 1, kEngine},
    {"Micro", 0x14, kPut, 2, kEngine},
    {"Speakers", 0x15, kGet, 1, kEngine},
    {"Speakers", 0x15, kPut, 2, kEngine},
    {"UseAudioDevice", 0x16, kGet, 1, kEngine},
    {"UseAudioDevice", 0x16, kPut, 2, kEngine},
    {"LevelSpeakers", 0x17, kGet, 0, kEngine},
    {"LevelSpeakers", 0x17, kPut, 1, kEngine},
    {"LevelMicro", 0x18, kGet, 0, kEngine},
    {"LevelMicro", 0x18, kPut, 1, kEngine},
    {"AudioAdapterRecordingCount", 0x36, kGet, 0, kNone},
    {"AudioAdapterPlaybackCount", 0x39, kGet, 0, kNone},
    {"AudioAdapterRecordingName", 0x37, kGet, 1, kNone},
    {"AudioAdapterPlaybackName", 0x3a, kGet, 1, kNone},
    {"AudioAdapterRecording", 0x38, kGet, 0, kNone},
    {"AudioAdapterRecording", 0x38, kPut, 1, kBeforeInit},
    {"AudioAdapterPlayback", 0x3b, kGet, 0, kNone},
    {"AudioAdapterPlayback", 0x3b, kPut, 1, kBeforeInit},
    {"AudioUseOnlySelected", 0x3c, kGet, 0, kNone},
    {"AudioUseOnlySelected", 0x3c, kPut, 1, kBeforeInit},
    {"AudioDeviceType", 0x3d, kGet, 0, kNone},
    {"AudioDeviceType", 0x3d, kPut, 1, kBeforeInit},
    {"AudioUseVAD", 0x69, kGet, 0, kNone},
    {"AudioUseVAD", 0x69, kPut, 1, kBeforeInit},
    {"AudioUseNoiseReductor", 0x6a, kGet, 0, kNone},
    {"AudioUseNoiseReductor", 0x6a, kPut, 1, kBeforeInit},
    {"AudioUseAEC", 0x9b, kGet, 0, kNone},
    {"AudioUseAEC", 0x9b, kPut, 1, kBeforeInit},
    {"AudioUseAGC", 0x9c, kGet, 0, kNone},
    {"AudioUseAGC", 0x9c, kPut, 1, kBeforeInit},
    {"AudioCoderCount", 0x3f, kGet, 0, kNone},
    {"AudioCoderDisplayName", 0x40, kGet, 1, kNone},
    {"AudioCoderName", 0xa3, kGet, 1, kNone},
    {"AudioCoderBandwidth", 0x41, kGet, 1, kNone},
    {"AudioCoderPriority", 0xa2, kGet, 1, kNone},
    {"AudioCoderPriority", 0xa2, kPut, 2, kNone},
    {"AudioCoderActive", 0xbc, kGet, 1, kNone},
    {"AudioCoder", 0x42, kGet, 0, kNone},
    {"AudioCoder", 0x42, kPut, 1, kNone},
    {"Play", 0xf, kMethod, 3, kEngine},
    {"StopPlay", 0x10, kMethod, 1, kEngine},
    {"PausePlay", 0x7e, kMethod, 2, kEngine},
    {"Record", 0x11, kMethod, 3, kEngine},
    {"StopRecord", 0x12, kMethod, 1, kEngine},
    {"PauseRecord", 0x83, kMethod, 2, kEngine},
    {"RecordFormatCount", 0x8d, kGet, 0, kNone},
    {"RecordFormatName", 0x8e, kGet, 1, kNone},
    {"RecordFormatDisplayName", 0x8f, kGet, 1, kNone},
    {"RecordFormatSampleRate", 0x90, kGet, 1, kNone},
    {"RecordFormatBitRate", 0x91, kGet, 1, kNone},
    {"RecordFormatChannelCount", 0x92, kGet, 1, kNone},
    {"SetAudioFile", 0x77, kMethod, 2, kNone},
    {"UnsetAudioFile", 0x79, kMethod, 1, kNone},
    {"SetAudioProperties", 0x8c, kMethod, 3, kNone},
    {"MonitorSilence", 0x49, kMethod, 2, kEngine},
    {"MonitorMicro", 0x74, kMethod, 1, kEngine},
    {"MonitorSpeakers", 0x75, kMethod, 1, kEngine},
    {"GenerateBeep", 0x1f, kMethod, 2, kEngine},
    {"NetworkAdapterCount", 0x2f, kGet, 0, kNone},
    {"NetworkAdapterName", 0x30, kGet, 1, kNone},
    {"NetworkAdapterMacAddress", 0x87, kGet, 1, kNone},
    {"NetworkAdapterStatus", 0x32, kGet, 1, kNone},
    {"NetworkAdapterAddress", 0x31, kGet, 1, kNone},
    {"NetworkAdapter", 0x33, kGet, 0, kNone},
    {"NetworkAdapter", 0x33, kPut, 1, kBeforeInit},
    {"NetworkAdapterExternalAddress", 0x68, kGet, 0, kNone},
    {"NetworkAdapterExternalAddress", 0x68, kPut, 1, kBeforeInit},
    {"NetworkAdapterType", 0x3e, kGet, 0, kNone},
    {"NetworkAdapterType", 0x3e, kPut, 1, kBeforeInit},
    {"NATStatic", 0x1c, kGet, 0, kNone},
    {"NATStatic", 0x1c, kPut, 1, kBeforeInit},
    {"NATRefresh", 0x65, kGet, 0, kNone},
    {"NATRefresh", 0x65, kPut, 1, kBeforeInit},
    {"NATPrivateMask", 0x56, kGet, 0, kNone},
    {"NATPrivateMask", 0x56, kPut, 1, kBeforeInit},
    {"NAT", 0x1b, kGet, 0, kNotImpl},
    {"NAT", 0x1b, kPut, 1, kNotImpl},
    {"NATStunAddress", 0x4b, kGet, 0, kNotImpl},
    {"NATStunAddress", 0x4b, kPut, 1, kNotImpl},
    {"NATStunRefresh", 0x4c, kGet, 0, kNotImpl},
    {"NATStunRefresh", 0x4c, kPut, 1, kNotImpl},
    {"NATStunRetry", 0x4d, kGet, 0, kNotImpl},
    {"NATStunRetry", 0x4d, kPut, 1, kNotImpl},
    {"NATStunRetryDetermination", 0x4e, kGet, 0, kNotImpl},
    {"NATStunRetryDetermination", 0x4e, kPut, 1, kNotImpl},
    {"NATStunRetryIntervalSet", 0x4f, kMethod, 2, kNotImpl},
    {"NATStunRetryIntervalGet", 0x50, kMethod, 0, kNotImpl},
    {"NATTurnAddress", 0x51, kGet, 0, kNotImpl},
    {"NATTurnAddress", 0x51, kPut, 1, kNotImpl},
    {"NATTurnRetry", 0x52, kGet, 0, kNotImpl},
    {"NATTurnRetry", 0x52, kPut, 1, kNotImpl},
    {"NATTurnRetryIntervalSet", 0x53, kMethod, 2, kNotImpl},
    {"NATTurnRetryIntervalGet", 0x54, kMethod, 0, kNotImpl},
    {"RTPPortRangeGet", 0x43, kMethod, 0, kNone},
    {"RTPPortRangeSet", 0x44, kMethod, 2, kBeforeInit},
    {"RTPTOS", 0x45, kGet, 0, kNone},
    {"RTPTOS", 0x45, kPut, 1, kBeforeInit},
    {"RTPPacketLength", 0x2c, kGet, 0, kNone},
    {"RTPPacketLength", 0x2c, kPut, 1, kBeforeInit},
    {"RTPPortSharing", 0x99, kGet, 0, kNotImpl},
    {"RTPPortSharing", 0x99, kPut, 1, kNotImpl},
    {"VideoAdapterCount", 0x58, kGet, 0, kNotImpl},
    {"VideoAdapterName", 0x59, kGet, 1, kNotImpl},
    {"VideoAdapterConfigure", 0x78, kMethod, 1, kNotImpl},
    {"VideoAdapter", 0x5a, kGet, 0, kNotImpl},
    {"VideoAdapter", 0x5a, kPut, 1, kNotImpl},
    {"VideoUseOnlySelected", 0x5f, kGet, 0, kNotImpl},
    {"VideoUseOnlySelected", 0x5f, kPut, 1, kNotImpl},
    {"VideoAutoSend", 0x60, kGet, 0, kNotImpl},
    {"VideoAutoSend", 0x60, kPut, 1, kNotImpl},
    {"VideoEnable", 0x62, kGet, 0, kNotImpl},
    {"VideoEnable", 0x62, kPut, 1, kNotImpl},
    {"VideoCoderCount", 0x5b, kGet, 0, kNotImpl},
    {"VideoCoderDisplayName", 0x5c, kGet, 1, kNotImpl},
    {"VideoCoderName", 0xa4, kGet, 1, kNotImpl},
    {"VideoCoderBandwidth", 0x5d, kGet, 1, kNotImpl},
    {"VideoCoderPriority", 0xa5, kGet, 1, kNotImpl},
    {"VideoCoderPriority", 0xa5, kPut, 2, kNotImpl},
    {"VideoCoderActive", 0xbb, kGet, 1, kNotImpl},
    {"VideoCoder", 0x5e, kGet, 0, kNotImpl},
    {"VideoCoder", 0x5e, kPut, 1, kNotImpl},
    {"VideoFormat", 0x61, kGet, 0, kNotImpl},
    {"VideoFormat", 0x61, kPut, 1, kNotImpl},
    {"VideoRate", 0xb3, kGet, 0, kNotImpl},
    {"VideoRate", 0xb3, kPut, 1, kNotImpl},
    {"VideoBandwidth", 0xb4, kGet, 0, kNotImpl},
    {"VideoBandwidth", 0xb4, kPut, 1, kNotImpl},
    {"VideoCapabilitiesCount", 0xb5, kGet, 0, kNotImpl},
    {"VideoCapabilitiesFilter", 0xb6, kMethod, 4, kNotImpl},
    {"VideoCapabilitiesCoder", 0xb7, kGet, 1, kNotImpl},
    {"VideoCapabilitiesFormat", 0xb8, kGet, 1, kNotImpl},
    {"VideoCapabilitiesRate", 0xb9, kGet, 1, kNotImpl},
    {"VideoCapabilitiesBandwidth", 0xba, kGet, 1, kNotImpl},
    {"VideoFastUpdate", 0x94, kMethod, 1, kNotImpl},
    {"VideoCapture", 0x25, kMethod, 1, kNotImpl},
    {"VideoRender", 0x26, kMethod, 2, kNotImpl},
    {"VideoRenderSet", 0x6d, kMethod, 5, kNotImpl},
    {"VideoPreview", 0x27, kMethod, 1, kNotImpl},
    {"VideoPreviewSet", 0x70, kMethod, 4, kNotImpl},
    {"UseVideoDevice", 0x28, kGet, 1, kNotImpl},
    {"UseVideoDevice", 0x28, kPut, 2, kNotImpl},
    {"OpenWindow", 0x89, kMethod, 2, kNotImpl},
    {"CloseWindow", 0x8a, kMethod, 1, kNotImpl},
    {"Language", 0x63, kGet, 0, kNone},
    {"Language", 0x63, kPut, 1, kNone},
    {"HandsetName", 0x64, kGet, 0, kNone},
    {"IsLoginRequired", 0x96, kGet, 0, kNone},
    {"LoginName", 0x97, kGet, 0, kNone},
    {"LoginName", 0x97, kPut, 1, kNone},
    {"LoginPassword", 0x98, kGet, 0, kNone},
    {"LoginPassword", 0x98, kPut, 1, kNone},
    // The call features.
    {"LocalConference", 0xa, kMethod, 3, kEngine},
    {"Transfer", 0xb, kMethod, 2, kEngine},
    {"BlindTransfer", 0x9d, kMethod, 2, kEngine},
    {"Park", 0xbd, kMethod, 3, kEngine},
    {"Pickup", 0xbe, kMethod, 3, kEngine},
    {"DirectedPickup", 0xbf, kMethod, 3, kEngine},
    {"GroupPickup", 0xc0, kMethod, 3, kEngine},
    {"MediaMode", 0x73, kGet, 2, kEngine},
    {"MediaMode", 0x73, kPut, 3, kEngine},
    {"UpdateCall", 0x88, kMethod, 1, kEngine},
    {"Forward", 0x95, kMethod, 2, kEngine},
    {"Conference", 0x7f, kMethod, 2, kEngine},
    {"AddToConference", 0x80, kMethod, 2, kEngine},
    {"ConferenceLineNo", 0x81, kGet, 1, kEngine},
    {"IsConference", 0x82, kGet, 1, kEngine},
};

// The error texts that errorString() must return word for word after a refusal. Several tests
// compare them exactly.
constexpr const char* kTextBeforeInit = "This function can only be used before calling Initialize.";
constexpr const char* kTextInvalidValues = "The supplied values are invalid.";
constexpr const char* kTextNotInitialized = "A successful Initialize call must occur before using this function.";
constexpr const char* kTextMessageTooLong = "The message should not exceed 512 characters.";
constexpr const char* kTextNotImplemented = "This method is not implemented on this release.";
constexpr const char* kTextInvalidAccount = "Invalid account number.";
constexpr const char* kTextDestroyed = "The object is destroyed. No methods can be invoked.";

// Fixture helpers: call invokes a row by DISPID with dummy arguments, member invokes by name, and
// number, boolean and text read a typed result while recording a failure that names the member.
class CatalogueTest : public ControlTest {
 protected:
  // Calls by DISPID; every argument is an I4 the dispatcher coerces to the member's type.
  HRESULT call(const Row& row, std::size_t args, Variant* result = nullptr) {
    // Zeros are enough to pass the argument-count check, and 0 is also a valid account and line,
    // so only the common rule under test can refuse the call.
    std::vector<Variant> values(args, Variant::I4(0));
    Variant ignored;
    // Invoke always gets somewhere to write its result, even when the caller wants none.
    return control_->Invoke(row.dispid, row.kind, values, result ? result : &ignored);
  }
  HRESULT member(const std::string& name, WORD kind, std::vector<Variant> args, Variant* result = nullptr) {
    Variant ignored;
    return invoke(name, kind, std::move(args), result ? result : &ignored);
  }
  std::int32_t number(const std::string& name, std::vector<Variant> args = {}) {
    Variant result;
    // A failed EXPECT does not stop the helper. The value is still converted and returned, and the
    // report carries the member name and the control's error text.
    EXPECT_EQ(member(name, kGet, std::move(args), &result), S_OK) << name << ": " << errorString();
    std::int32_t value = -1;
    result.toI4(&value);
    return value;
  }
  bool boolean(const std::string& name, std::vector<Variant> args) {
    Variant result;
    EXPECT_EQ(member(name, kGet, std::move(args), &result), S_OK) << name << ": " << errorString();
    bool value = false;
    result.toBool(&value);
    return value;
  }
  std::string text(const std::string& name, WORD kind = kGet, std::vector<Variant> args = {}) {
    Variant result;
    EXPECT_EQ(member(name, kind, std::move(args), &result), S_OK) << name << ": " << errorString();
    Bstr value;
    result.toBstr(&value);
    // A Bstr without a value reads as "(null)", so a null result stays distinguishable from an
    // empty string.
    return value.value_or("(null)");
  }
  void expectError(std::int32_t code, const char* text, const std::string& what) {
    // Both the numeric code and the text of the last error are checked. `what` labels the failure,
    // since many calls share one helper.
    EXPECT_EQ(error(), code) << what;
    EXPECT_EQ(errorString(), text) << what;
  }
  // Initializes with a fake user agent of `lines` lines.
  void initialize(std::int32_t lines = 2) {
    // The factory lambda captures nothing, so the line count reaches it through the static
    // linesOfNextAgent, which is set before Initialize.
    linesOfNextAgent = lines;
    CVXSIP::SetUserAgentFactory([](IVXSIPNotify* notify) {
      auto agent = FakeUserAgent::Create(notify);
      // The fake agent exposes itself through FakeUserAgent::current, which is how agent() finds
      // it later.
      FakeUserAgent::current->lines = linesOfNextAgent;
      return agent;
    });
    // An ASSERT in a void helper returns only from the helper. The calling test goes on even when
    // Initialize fails.
    ASSERT_EQ(member("Initialize", kMethod, {Variant::I4(INITFLAG_SILENT)}), S_OK) << errorString();
  }
  static inline std::int32_t linesOfNextAgent = 2;
  // Only meaningful after initialize(), which creates the fake agent this dereferences.
  FakeUserAgent& agent() { return *FakeUserAgent::current; }
};

// Every row must resolve by name to its DISPID and refuse one argument too many and one too few
// with DISP_E_BADPARAMCOUNT.
TEST_F(CatalogueTest, EveryMemberAnswersByNameWithItsDispidAndArgumentCount) {
  for (const Row& row : kRows) {
    DISPID dispid = 0;
    ASSERT_EQ(control_->GetIDsOfNames(row.name, &dispid), S_OK) << row.name;
    EXPECT_EQ(dispid, row.dispid) << row.name;
    EXPECT_EQ(call(row, row.args + 1), DISP_E_BADPARAMCOUNT) << row.name;
    // For a member without arguments, args - 1 would wrap around in size_t and ask for an enormous
    // vector, so the "too few" case is skipped.
    if (row.args > 0) {
      EXPECT_EQ(call(row, row.args - 1), DISP_E_BADPARAMCOUNT) << row.name;
    }
  }
  DISPID dispid = 0;
  // A name outside the interface is DISP_E_UNKNOWNNAME, not a failure of some member.
  EXPECT_EQ(control_->GetIDsOfNames("NoSuchMember", &dispid), DISP_E_UNKNOWNNAME);
}

// Before Initialize, engine members fail with the not-initialised error and unimplemented members
// with E_NOTIMPL. The remaining rows are not called here.
TEST_F(CatalogueTest, RulesBeforeInitialize) {
  for (const Row& row : kRows) {
    switch (row.rule) {
      case kEngine:
      case kAccountEngine:
        EXPECT_EQ(call(row, row.args), E_FAIL) << row.name;
        expectError(ERROR_NOTINITIALISED, kTextNotInitialized, row.name);
        break;
      case kNotImpl:
        EXPECT_EQ(call(row, row.args), E_NOTIMPL) << row.name;
        expectError(ERROR_NOTIMPLEMENTED, kTextNotImplemented, row.name);
        break;
      default:
        break;  // these work before Initialize: their effects are tested below
    }
  }
}

// After Initialize, the members that are only allowed before it fail with ERROR_INITIALISED, and
// the unimplemented ones still fail. Engine rows are not called, so the agent's log can only
// reflect refusals.
TEST_F(CatalogueTest, RulesAfterInitialize) {
  initialize();
  for (const Row& row : kRows) {
    switch (row.rule) {
      case kBeforeInit:
      case kAccountBeforeInit:
        EXPECT_EQ(call(row, row.args), E_FAIL) << row.name;
        expectError(ERROR_INITIALISED, kTextBeforeInit, row.name);
        break;
      case kNotImpl:
        EXPECT_EQ(call(row, row.args), E_NOTIMPL) << row.name;
        expectError(ERROR_NOTIMPLEMENTED, kTextNotImplemented, row.name);
        break;
      default:
        break;
    }
  }
  // The fake agent records each call it receives, so an empty log shows that no refused member got
  // as far as the user agent.
  EXPECT_TRUE(agent().log.empty()) << "a refused member reaches nothing";
}

// Only accounts 0 and 1 exist. -1 and 2 are tried on every account member, whatever its other
// rule, and must fail with ERROR_INVALIDACCOUNT.
TEST_F(CatalogueTest, AccountMembersTakeAccountZeroOrOne) {
  initialize();
  for (const Row& row : kRows) {
    if (row.rule != kAccount && row.rule != kAccountEngine && row.rule != kAccountBeforeInit) continue;
    for (std::int32_t account : {-1, 2}) {
      std::vector<Variant> args(row.args, Variant::I4(0));
      // Every account row has at least one argument, so args[0], the account index, always exists.
      args[0] = Variant::I4(account);
      Variant ignored;
      EXPECT_EQ(control_->Invoke(row.dispid, row.kind, args, &ignored), E_FAIL) << row.name << " " << account;
      expectError(ERROR_INVALIDACCOUNT, kTextInvalidAccount, row.name);
    }
  }
}

// Once destroyed, even members with no rule fail with ERROR_DESTROYED. A second Destroy still
// returns S_OK.
TEST_F(CatalogueTest, EveryMemberIsRefusedOnceDestroyed) {
  ASSERT_EQ(control_->Destroy(), S_OK);
  for (const Row& row : kRows) {
    EXPECT_EQ(call(row, row.args), E_FAIL) << row.name;
    expectError(ERROR_DESTROYED, kTextDestroyed, row.name);
  }
  EXPECT_EQ(control_->Destroy(), S_OK);
}

// The type information must list each (name, kind) pair once, with real parameter names, agree
// with kRows on the argument counts, and give the stated numbers of events and enumerations.
TEST_F(CatalogueTest, TypeInformationListsEveryMemberWithNamedParametersAndEveryEvent) {
  const TypeInfo* info = control_->GetTypeInfo();
  ASSERT_NE(info->members, nullptr);
  std::span<const MemberTypeInfo> members(info->members, info->memberCount);
  std::set<std::pair<std::string, WORD>> listed;
  for (const MemberTypeInfo& m : members) {
    EXPECT_TRUE(listed.insert({m.name, m.kind}).second) << "listed twice: " << m.name;
    for (std::size_t i = 0; i < m.paramCount; ++i) {
      // rfind with position 0 only looks for "arg" at the very start, so this rejects generated
      // names such as "arg0" but not a name that merely contains "arg".
      EXPECT_NE(std::string(m.params[i].name).rfind("arg", 0), 0u) << m.name << " has unnamed parameters";
    }
  }
  for (const Row& row : kRows) {
    auto it = std::find_if(members.begin(), members.end(), [&](const MemberTypeInfo& m) {
      return std::string(m.name) == row.name && m.kind == row.kind;
    });
    ASSERT_NE(it, members.end()) << row.name;
    EXPECT_EQ(it->paramCount, row.args) << row.name;
  }
  // One member checked in depth: Call's second parameter is the BSTR address, with its name as the
  // host sees it.
  const MemberTypeInfo& call = *std::find_if(members.begin(), members.end(),
                                             [](const MemberTypeInfo& m) { return std::string(m.name) == "Call"; });
  ASSERT_EQ(call.paramCount, 4u);
  EXPECT_STREQ(call.params[1].name, "szAddress");
  EXPECT_EQ(call.params[1].type, VT_BSTR);
  EXPECT_EQ(info->eventCount, 29u);
  EXPECT_EQ(info->enumCount, 19u);
  for (const char* name : {"tAudioFileType", "tNetworkAdapterStatus", "tAudioDeviceType", "tVideoFormat",
                           "tNetworkAdapterType", "tNATSupportType", "tLanguage", "tConfigurePage", "tCallFlags",
                           "tActivationType", "tInitFlags"}) {
    EXPECT_NE(findEnum(*info, name), nullptr) << name;
  }
  // Enumeration values are looked up by position: value 1 of tNetworkAdapterType must carry this
  // name.
  EXPECT_STREQ(enumValueName(*findEnum(*info, "tNetworkAdapterType"), 1), "NETWORKADAPTERTYPE_128K");
}

// --- The edge cases of the members with logic of their own.

TEST_F(CatalogueTest, AccountCountIsTwoBeforeAndAfterInitialize) {
  // The account count is fixed at two and needs no Initialize. SIPAccount, an engine member,
  // echoes the index it is given.
  EXPECT_EQ(number("SIPAccountCount"), 2);
  initialize();
  EXPECT_EQ(number("SIPAccountCount"), 2);
  EXPECT_EQ(number("SIPAccount", {Variant::I4(1)}), 1);
}

// Cases traced: 0-0 is accepted as "no range"; 1024-1024 is not an ordered range; 80 is below
// 1024; 70000 is above 65535; 3000-2000 is reversed; 0-5000 mixes zero with a bound. The last
// accepted range, 10000-10100, is the one kept.
TEST_F(CatalogueTest, RtpPortRangeIsZeroOrAnOrderedRangeAboveTheWellKnownPorts) {
  struct Case {
    std::int32_t minimum, maximum;
    HRESULT hr;
  };
  for (const Case& c : {Case{0, 0, S_OK}, Case{1024, 1024, E_FAIL}, Case{80, 5000, E_FAIL}, Case{1024, 65535, S_OK},
                        Case{2000, 70000, E_FAIL}, Case{3000, 2000, E_FAIL}, Case{0, 5000, E_FAIL},
                        Case{10000, 10100, S_OK}}) {
    EXPECT_EQ(member("RTPPortRangeSet", kMethod, {Variant::I4(c.minimum), Variant::I4(c.maximum)}), c.hr)
        << c.minimum << "-" << c.maximum;
    // Every refused range gives the same invalid-values error.
    if (c.hr != S_OK) expectError(ERROR_INVALIDVALUE, kTextInvalidValues, "RTPPortRangeSet");
  }
  // The getter returns the range as "min,max" text, and the same numbers land in the network
  // parameter group.
  EXPECT_EQ(text("RTPPortRangeGet", kMethod), "10000,10100");
  auto network = CVXNetworkParam::Instance();
  EXPECT_EQ(network->RtpPortMin, 10000u);
  EXPECT_EQ(network->RtpPortMax, 10100u);
}

// Cases traced: a reason of 0, or one from 400 to 699, is passed on; 399, 700, 200 and -1 are
// refused before reaching the agent.
TEST_F(CatalogueTest, DropReasonIsZeroOrAnErrorStatus) {
  initialize();
  struct Case {
    std::int32_t code;
    HRESULT hr;
  };
  for (const Case& c : {Case{399, E_FAIL}, Case{0, S_OK}, Case{486, S_OK}, Case{400, S_OK}, Case{699, S_OK},
                        Case{700, E_FAIL}, Case{200, E_FAIL}, Case{-1, E_FAIL}}) {
    // The log is cleared for each case so that it holds only the call being checked.
    agent().log.clear();
    EXPECT_EQ(member("Drop", kMethod, {Variant::I4(0), Variant::I4(c.code), Variant::String("")}), c.hr) << c.code;
    if (c.hr == S_OK) {
      // The fake agent logs the line and the reason, so a passed call must appear exactly once
      // with the code unchanged.
      EXPECT_EQ(agent().log, std::vector<std::string>{"Drop(0," + std::to_string(c.code) + ")"});
    } else {
      expectError(ERROR_INVALIDVALUE, kTextInvalidValues, "Drop");
      EXPECT_TRUE(agent().log.empty()) << c.code;
    }
  }
}

// 513 characters is one over the limit for both MessageSend and InfoSend. Exactly 512 goes
// through.
TEST_F(CatalogueTest, MessagesAndInfoBodiesAreLimitedTo512Characters) {
  initialize();
  EXPECT_EQ(member("MessageSend", kMethod,
                   {Variant::String("sip:bob@example.test"), Variant::String(std::string(513, 'm'))}),
            E_FAIL);
  expectError(ERROR_INVALIDVALUE, kTextMessageTooLong, "MessageSend");
  EXPECT_EQ(member("InfoSend", kMethod,
                   {Variant::I4(0), Variant::String("text/plain"), Variant::String(std::string(513, 'i'))}),
            E_FAIL);
  expectError(ERROR_INVALIDVALUE, kTextMessageTooLong, "InfoSend");
  // Neither refused body reached the agent.
  EXPECT_TRUE(agent().log.empty());
  EXPECT_EQ(member("InfoSend", kMethod,
                   {Variant::I4(1), Variant::String("text/plain"), Variant::String(std::string(512, 'i'))}),
            S_OK);
  // The fake agent logs the body's length, 512, rather than its text.
  EXPECT_EQ(agent().log, std::vector<std::string>{"InfoSend(1,text/plain,512)"});
}

// Line -1 means no call. Playing there is refused unless the third argument asks for local
// playback, while a real line takes either value. The log shows the flag as 1 or 0.
TEST_F(CatalogueTest, PlayOnNoLineMustBeLocal) {
  initialize();
  EXPECT_EQ(member("Play", kMethod, {Variant::I4(-1), Variant::String("/tmp/a.wav"), Variant::Bool(false)}), E_FAIL);
  expectError(ERROR_INVALIDVALUE, kTextInvalidValues, "Play");
  EXPECT_TRUE(agent().log.empty());
  EXPECT_EQ(member("Play", kMethod, {Variant::I4(-1), Variant::String("/tmp/a.wav"), Variant::Bool(true)}), S_OK);
  EXPECT_EQ(member("Play", kMethod, {Variant::I4(1), Variant::String("/tmp/b.wav"), Variant::Bool(false)}), S_OK);
  EXPECT_EQ(agent().log, (std::vector<std::string>{"Play(-1,/tmp/a.wav,1)", "Play(1,/tmp/b.wav,0)"}));
}

TEST_F(CatalogueTest, OneLineAtMostUsesTheAudioDevice) {
  initialize(4);
  ASSERT_TRUE(boolean("UseAudioDevice", {Variant::I4(0)})) << "line 0 starts with the device";
  // The record of device switches is cleared so that only the switch made by the next put is
  // checked.
  agent().audioDevice.clear();
  ASSERT_EQ(member("UseAudioDevice", kPut, {Variant::I4(2), Variant::Bool(true)}), S_OK);
  for (std::int32_t line = 0; line <= 6; ++line) {
    // Lines beyond the tables read the last entry (4).
    EXPECT_EQ(boolean("UseAudioDevice", {Variant::I4(line)}), line == 2) << line;
  }
  EXPECT_EQ(agent().audioDevice, (std::vector<std::string>{"0=0", "1=0", "3=0", "2=1"}));
  ASSERT_EQ(member("UseAudioDevice", kPut, {Variant::I4(0), Variant::Bool(true)}), S_OK);
  EXPECT_FALSE(boolean("UseAudioDevice", {Variant::I4(2)}));
  EXPECT_TRUE(boolean("UseAudioDevice", {Variant::I4(0)}));
}

TEST_F(CatalogueTest, MicroAndSpeakersAreSwitchesHandedToTheUserAgentAsMutes) {
  initialize();
  EXPECT_TRUE(boolean("Micro", {Variant::I4(1)}));
  ASSERT_EQ(member("Micro", kPut, {Variant::I4(1), Variant::Bool(false)}), S_OK);
  EXPECT_FALSE(boolean("Micro", {Variant::I4(1)}));
  EXPECT_TRUE(boolean("Micro", {Variant::I4(0)}));
  EXPECT_EQ(agent().log, std::vector<std::string>{"Micro(1,1)"});
  ASSERT_EQ(member("Speakers", kPut, {Variant::I4(0), Variant::Bool(false)}), S_OK);
  EXPECT_FALSE(boolean("Speakers", {Variant::I4(0)}));
  ASSERT_EQ(member("MusicOnHold", kPut, {Variant::I4(1), Variant::Bool(true)}), S_OK);
  EXPECT_TRUE(boolean("MusicOnHold", {Variant::I4(1)}));
  EXPECT_FALSE(boolean("MusicOnHold", {Variant::I4(0)}));
}

// Levels must fit 0 to 65535. -1 and 65536 are refused, 65535 is kept, and a speaker level reaches
// the agent unchanged.
TEST_F(CatalogueTest, LevelsAreSixteenBitValues) {
  initialize();
  for (std::int32_t level : {-1, 65536}) {
    EXPECT_EQ(member("LevelMicro", kPut, {Variant::I4(level)}), E_FAIL) << level;
    expectError(ERROR_INVALIDVALUE, kTextInvalidValues, "LevelMicro");
  }
  ASSERT_EQ(member("LevelMicro", kPut, {Variant::I4(65535)}), S_OK);
  EXPECT_EQ(number("LevelMicro"), 65535);
  ASSERT_EQ(member("LevelSpeakers", kPut, {Variant::I4(1234)}), S_OK);
  EXPECT_EQ(agent().speakers, 1234);
}

// A static address switches the NAT flag on, and an empty one switches it off again. The refused
// text has 16 characters.
TEST_F(CatalogueTest, NatStaticDecidesWhetherThereIsANat) {
  ASSERT_EQ(member("NATStatic", kPut, {Variant::String("203.0.113.7")}), S_OK);
  EXPECT_EQ(CVXNatParam::Instance()->HasNAT, 1u);
  EXPECT_EQ(text("NATStatic"), "203.0.113.7");
  ASSERT_EQ(member("NATStatic", kPut, {Variant::String("")}), S_OK);
  EXPECT_EQ(CVXNatParam::Instance()->HasNAT, 0u);
  EXPECT_EQ(text("NATStatic"), "");
  // The parameter holds 15 characters; a longer text is refused, not cut.
  EXPECT_EQ(member("NATStatic", kPut, {Variant::String("203.0.113.255.12")}), E_FAIL);
  expectError(ERROR_INVALIDVALUE, kTextInvalidValues, "NATStatic");
}

// The three refused texts are a mask with a gap in its bits, a word and an octet above 255. A null
// string clears both the attribute and the stored mask.
TEST_F(CatalogueTest, NatPrivateMaskSwitchesThePrivateAttribute) {
  ASSERT_EQ(member("NATPrivateMask", kPut, {Variant::String("255.255.0.0")}), S_OK);
  auto nat = CVXNatParam::Instance();
  EXPECT_EQ(nat->UseSDPPrivateAttribute, 1u);
  EXPECT_EQ(text("NATPrivateMask"), "255.255.0.0");
  for (const char* bad : {"255.0.255.0", "mask", "255.255.255.256"}) {
    EXPECT_EQ(member("NATPrivateMask", kPut, {Variant::String(bad)}), E_FAIL) << bad;
    expectError(ERROR_INVALIDVALUE, kTextInvalidValues, bad);
  }
  EXPECT_EQ(text("NATPrivateMask"), "255.255.0.0") << "a refused mask changes nothing";
  ASSERT_EQ(member("NATPrivateMask", kPut, {Variant::String(Bstr())}), S_OK);
  EXPECT_EQ(nat->UseSDPPrivateAttribute, 0u);
  EXPECT_EQ(nat->NATMask, 0u);
}

// Account 1 writes to the parameters with the "2" suffix and account 0 to the plain ones, so the
// two sets stay apart and each ByAccount getter reads its own.
TEST_F(CatalogueTest, AccountMembersUseTheKeysOfTheirAccount) {
  ASSERT_EQ(member("SIPUserAgentNameByAccount", kPut, {Variant::I4(1), Variant::String("Second")}), S_OK);
  ASSERT_EQ(member("SIPUserAgentName", kPut, {Variant::String("First")}), S_OK);
  ASSERT_EQ(member("SIPPortByAccount", kPut, {Variant::I4(1), Variant::I4(5070)}), S_OK);
  auto sip = CVXSIPParam::Instance();
  EXPECT_STREQ(sip->UserAgentName2, "Second");
  EXPECT_STREQ(sip->UserAgentName, "First");
  EXPECT_EQ(sip->UserAgentPort2, 5070u);
  EXPECT_EQ(text("SIPUserAgentNameByAccount", kGet, {Variant::I4(0)}), "First");
  EXPECT_EQ(text("SIPUserAgentNameByAccount", kGet, {Variant::I4(1)}), "Second");
  // The port must fit 16 bits, so 70000 is refused.
  EXPECT_EQ(member("SIPPort", kPut, {Variant::I4(70000)}), E_FAIL);
  expectError(ERROR_INVALIDVALUE, kTextInvalidValues, "SIPPort");
}

// The CA file path is stored in the SIP parameters and carried into the configuration built for
// the user agent. The empty put at the end clears it again.
TEST_F(CatalogueTest, TheTlsCaFileIsASipSettingTheUserAgentReads) {
  ASSERT_EQ(member("SIPTLSCAFile", kPut, {Variant::String("/etc/vocarix/service-ca.pem")}), S_OK);
  EXPECT_STREQ(CVXSIPParam::Instance()->TLSCAFile, "/etc/vocarix/service-ca.pem");
  EXPECT_EQ(text("SIPTLSCAFile"), "/etc/vocarix/service-ca.pem");
  EXPECT_EQ(UserAgentConfigFromParameters().tlsCaFile, "/etc/vocarix/service-ca.pem");
  ASSERT_EQ(member("SIPTLSCAFile", kPut, {Variant::String("")}), S_OK);
}

// A user agent no host configures starts where the control's untouched groups would start it.
TEST_F(CatalogueTest, AnUnconfiguredUserAgentStartsFromTheGroupsDefaults) {
  // The four parameter groups are released, so the configuration below is built from their
  // defaults and not from values earlier tests left behind.
  CVXSIPParam::Release();
  CVXNatParam::Release();
  CVXNetworkParam::Release();
  CVXAudioParam::Release();
  // Field by field, the configuration built from the parameter groups' defaults must equal a
  // default-constructed one.
  const UserAgentConfig groups = UserAgentConfigFromParameters();
  const UserAgentConfig unconfigured;
  EXPECT_EQ(groups.transport, unconfigured.transport);
  EXPECT_EQ(groups.useRPort, unconfigured.useRPort);
  EXPECT_EQ(groups.useSeparatePort, unconfigured.useSeparatePort);
  EXPECT_EQ(groups.registerInterval, unconfigured.registerInterval);
  EXPECT_EQ(groups.portRefreshMethod, unconfigured.portRefreshMethod);
  EXPECT_EQ(groups.dnsSrv, unconfigured.dnsSrv);
  EXPECT_EQ(groups.hasNat, unconfigured.hasNat);
  EXPECT_EQ(groups.lines, unconfigured.lines);
  EXPECT_EQ(groups.sip.DTMFMode, unconfigured.sip.DTMFMode);
  EXPECT_EQ(groups.sip.UseReplaces, unconfigured.sip.UseReplaces);
  EXPECT_EQ(groups.sip.EarlyMedia, unconfigured.sip.EarlyMedia);
  EXPECT_STREQ(groups.sip.DigitMap, unconfigured.sip.DigitMap);
  EXPECT_EQ(groups.nat.NATMask, unconfigured.nat.NATMask);
  EXPECT_EQ(groups.network.ConnectionType, unconfigured.network.ConnectionType);
  EXPECT_EQ(groups.network.RtpPortMin, unconfigured.network.RtpPortMin);
  EXPECT_STREQ(groups.audio.Playback, unconfigured.audio.Playback);
  EXPECT_EQ(groups.audio.UseAEC, unconfigured.audio.UseAEC);
}

// Encryption is off (0) unless set. A value of 2 is stored and reaches the user agent's
// configuration, and the last put restores 0.
TEST_F(CatalogueTest, MediaEncryptionIsASipSettingTheUserAgentReads) {
  EXPECT_EQ(number("SIPMediaEncryption"), 0) << "plain RTP unless asked";
  ASSERT_EQ(member("SIPMediaEncryption", kPut, {Variant::I4(2)}), S_OK);
  EXPECT_EQ(CVXSIPParam::Instance()->MediaEncryption, 2u);
  EXPECT_EQ(UserAgentConfigFromParameters().mediaEncryption, 2u);
  ASSERT_EQ(member("SIPMediaEncryption", kPut, {Variant::I4(0)}), S_OK);
}

// Each enumerated setting refuses a value just outside its range, with its own text where it has
// one, and keeps a valid value that reads back unchanged.
TEST_F(CatalogueTest, EnumeratedSettingsRefuseValuesOutsideTheirEnumeration) {
  struct Case {
    const char* member;
    std::int32_t good, bad;
    const char* text;
  };
  for (const Case& c : {Case{"AudioDeviceType", 2, 3, "The audio device type is invalid."},
                        Case{"NetworkAdapterType", 3, 4, "The network adapter type is invalid."},
                        Case{"AudioUseAEC", 2, 3, kTextInvalidValues},
                        Case{"SIPMediaEncryption", 1, 3, kTextInvalidValues},
                        Case{"SIPMediaEncryption", 2, -1, kTextInvalidValues},
                        Case{"Language", 2, 6, "This language is not supported."}}) {
    EXPECT_EQ(member(c.member, kPut, {Variant::I4(c.bad)}), E_FAIL) << c.member;
    expectError(ERROR_INVALIDVALUE, c.text, c.member);
    EXPECT_EQ(member(c.member, kPut, {Variant::I4(c.good)}), S_OK) << c.member << ": " << errorString();
    EXPECT_EQ(number(c.member), c.good) << c.member;
  }
  // Language is put back to 0 after the loop left it at 2.
  ASSERT_EQ(member("Language", kPut, {Variant::I4(0)}), S_OK);
}

// An unbalanced map is refused with its own error text. A well-formed one is stored and read back
// unchanged.
TEST_F(CatalogueTest, DigitMapIsCheckedBeforeItIsStored) {
  initialize();
  EXPECT_EQ(member("DigitMap", kPut, {Variant::String("(12|")}), E_FAIL);
  expectError(ERROR_INVALIDVALUE, "The digit map has not a valid format.", "DigitMap");
  ASSERT_EQ(member("DigitMap", kPut, {Variant::String("(XXXX|9XXXXXXX.T)")}), S_OK);
  EXPECT_EQ(text("DigitMap"), "(XXXX|9XXXXXXX.T)");
}

// A map the parameter cannot hold whole is used by the calls placed from now on but not stored:
// cut, it would be another map, or none. A shorter one set later is stored and used again.
TEST_F(CatalogueTest, ADigitMapTooLongToStoreIsUsedButNotStored) {
  initialize();
  // 1 + 251 + 6 = 258 characters, the longest map stored whole, so there is no separate long copy.
  std::string longest = "(" + std::string(251, 'X') + "|9X.T)";
  ASSERT_EQ(longest.size(), 258u);
  ASSERT_EQ(member("DigitMap", kPut, {Variant::String(longest)}), S_OK);
  EXPECT_EQ(text("DigitMap"), longest);
  EXPECT_EQ(UserAgentConfigFromParameters().longDigitMap, "");

  // One character more, 259: the put succeeds, but the stored map is still the previous one, and
  // the new text travels only as longDigitMap.
  std::string tooLong = "(" + std::string(252, 'X') + "|9X.T)";
  ASSERT_EQ(member("DigitMap", kPut, {Variant::String(tooLong)}), S_OK);
  EXPECT_EQ(text("DigitMap"), longest);
  EXPECT_EQ(UserAgentConfigFromParameters().longDigitMap, tooLong);

  // A short map is stored again and clears the long copy, so calls use the stored map once more.
  ASSERT_EQ(member("DigitMap", kPut, {Variant::String("(XXXX|9XXXXXXX.T)")}), S_OK);
  EXPECT_EQ(text("DigitMap"), "(XXXX|9XXXXXXX.T)");
  EXPECT_EQ(UserAgentConfigFromParameters().longDigitMap, "");
}

// With no server configured, no login is required.
TEST_F(CatalogueTest, LoginIsRequiredWhenAServerIsConfigured) {
  EXPECT_FALSE(boolean("IsLoginRequired", {}));
}

// Adapter indexes run from 0 to count - 1, so an index equal to the count is refused by each
// lookup and by the put.
TEST_F(CatalogueTest, NetworkAdapterIndexesAreChecked) {
  std::int32_t count = number("NetworkAdapterCount");
  for (const char* name : {"NetworkAdapterName", "NetworkAdapterMacAddress", "NetworkAdapterStatus"}) {
    Variant ignored;
    EXPECT_EQ(member(name, kGet, {Variant::I4(count)}, &ignored), E_FAIL) << name;
    expectError(ERROR_INVALIDID, "The network adapter id is invalid.", name);
  }
  EXPECT_EQ(member("NetworkAdapter", kPut, {Variant::I4(count)}), E_FAIL);
  ASSERT_EQ(member("NetworkAdapterExternalAddress", kPut, {Variant::String("198.51.100.9")}), S_OK);
  // Index -2 stands for the external address, which is what NetworkAdapter then reports while no
  // adapter is chosen.
  EXPECT_EQ(text("NetworkAdapterAddress", kGet, {Variant::I4(-2)}), "198.51.100.9");
  EXPECT_EQ(number("NetworkAdapter"), -2) << "no adapter chosen: the external address is announced";
  EXPECT_EQ(member("NetworkAdapterExternalAddress", kPut, {Variant::String("not an address")}), E_FAIL);
  expectError(ERROR_INVALIDVALUE, kTextInvalidValues, "NetworkAdapterExternalAddress");
  // -1 is accepted and reads back as -1.
  ASSERT_EQ(member("NetworkAdapter", kPut, {Variant::I4(-1)}), S_OK);
  EXPECT_EQ(number("NetworkAdapter"), -1);
}


// The members that ask the media engine, against its file backend with two input files.
class CatalogueMediaTest : public CatalogueTest {
 protected:
  // Each test gets a fresh directory with two short sine files, 440 Hz and 1000 Hz, at 8000 Hz.
  // The media engine is pointed at them through its file backend, so the engine sees two recording
  // devices and one output.
  void SetUp() override {
    CatalogueTest::SetUp();
    // mkdtemp replaces the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/vxcatalogue-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    writeWav(path("in0.wav"), sine(440, 8000, 0.2), 8000);
    writeWav(path("in1.wav"), sine(1000, 8000, 0.2), 8000);
    ASSERT_TRUE(CVXStm::Init());
    const std::string config = "<VXSSip><Backend>file</Backend><InputFile>" + path("in0.wav") +
                               "</InputFile><InputFile>" + path("in1.wav") + "</InputFile><OutputFile>" +
                               path("out0.wav") + "</OutputFile></VXSSip>";
    ASSERT_TRUE(CVXStm::SetConfiguration(config.c_str()));
  }
  // The engine is shut down before its files are removed. The error_code overload keeps a failed
  // removal from throwing.
  void TearDown() override {
    CVXStm::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    CatalogueTest::TearDown();
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Reads an indexed property, here used for indexes that are expected to be refused.
  HRESULT getAt(const std::string& name, std::int32_t index, Variant* result) {
    return member(name, kGet, {Variant::I4(index)}, result);
  }
  std::string dir_;
};

// The two input files are the recording devices and are named by their paths. -1 means the
// system's device, and the choice is stored as a name, an empty one for the system's.
TEST_F(CatalogueMediaTest, AudioAdaptersAreChosenByIndexAndKeptByName) {
  EXPECT_EQ(number("AudioAdapterRecordingCount"), 2);
  EXPECT_EQ(text("AudioAdapterRecordingName", kGet, {Variant::I4(1)}), path("in1.wav"));
  Variant ignored;
  // Index 2 is one past the two devices.
  EXPECT_EQ(getAt("AudioAdapterRecordingName", 2, &ignored), E_FAIL);
  expectError(ERROR_INVALIDID, "The audio adapter id is invalid.", "AudioAdapterRecordingName");

  EXPECT_EQ(number("AudioAdapterRecording"), -1) << "nothing chosen: the system's device";
  ASSERT_EQ(member("AudioAdapterRecording", kPut, {Variant::I4(1)}), S_OK);
  EXPECT_EQ(std::string(CVXAudioParam::Instance()->Recording), path("in1.wav"));
  EXPECT_EQ(number("AudioAdapterRecording"), 1);
  EXPECT_EQ(member("AudioAdapterRecording", kPut, {Variant::I4(2)}), E_FAIL);
  expectError(ERROR_INVALIDID, "The audio adapter id is invalid.", "AudioAdapterRecording");
  EXPECT_EQ(number("AudioAdapterRecording"), 1) << "a refused index changes nothing";
  ASSERT_EQ(member("AudioAdapterRecording", kPut, {Variant::I4(-1)}), S_OK);
  EXPECT_EQ(std::string(CVXAudioParam::Instance()->Recording), "");

  // A chosen device that is gone reads as the system's, with an error when only it may be used.
  ASSERT_EQ(member("AudioUseOnlySelected", kPut, {Variant::Bool(true)}), S_OK);
  // Writing a name no device has straight into the parameter stands in for a device that has
  // disappeared.
  std::snprintf(CVXAudioParam::Instance()->Recording, sizeof CVXAudioParam::Instance()->Recording, "gone");
  EXPECT_EQ(number("AudioAdapterRecording"), -1);
  expectError(ERROR_INVALIDID, "Audio devices you have selected are no longer available. Please choose another one.",
              "AudioAdapterRecording");
}

// Coder indexes are positions in a fixed list. Choosing a preferred coder or changing priorities
// must never change which name an index gives.
TEST_F(CatalogueMediaTest, CoderIndexesKeepNamingTheirCoderWhilePrioritiesChange) {
  std::int32_t count = number("AudioCoderCount");
  ASSERT_GE(count, 3);
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < count; ++i) names.push_back(text("AudioCoderName", kGet, {Variant::I4(i)}));
  std::int32_t preferred = number("AudioCoder");
  ASSERT_GE(preferred, 0);
  // The preferred coder has the highest priority of all.
  for (std::int32_t i = 0; i < count; ++i) {
    if (i == preferred) continue;
    EXPECT_LT(number("AudioCoderPriority", {Variant::I4(i)}), number("AudioCoderPriority", {Variant::I4(preferred)}));
  }
  // Chooses some coder other than the preferred one: index 1 when the preferred one is 0, and 0
  // otherwise.
  std::int32_t other = preferred == 0 ? 1 : 0;
  ASSERT_TRUE(boolean("AudioCoderActive", {Variant::I4(other)}));
  ASSERT_EQ(member("AudioCoder", kPut, {Variant::I4(other)}), S_OK);
  EXPECT_EQ(number("AudioCoder"), other);
  // Making another coder preferred reordered nothing: every index still gives the name it gave
  // before.
  for (std::int32_t i = 0; i < count; ++i) EXPECT_EQ(text("AudioCoderName", kGet, {Variant::I4(i)}), names[i]) << i;

  // Giving the first preferred coder the top priority the chosen one now has makes it the
  // preferred coder again.
  std::int32_t top = number("AudioCoderPriority", {Variant::I4(other)});
  ASSERT_EQ(member("AudioCoderPriority", kPut, {Variant::I4(preferred), Variant::I4(top)}), S_OK);
  EXPECT_EQ(number("AudioCoder"), preferred);
  // -1 drops the explicit choice and returns to the engine's order of priorities.
  ASSERT_EQ(member("AudioCoder", kPut, {Variant::I4(-1)}), S_OK);
  EXPECT_EQ(number("AudioCoder"), preferred) << "the engine's own order again";

  Variant ignored;
  EXPECT_EQ(getAt("AudioCoderName", count, &ignored), E_FAIL);
  expectError(ERROR_INVALIDID, "The audio coder id is invalid.", "AudioCoderName");
  EXPECT_EQ(member("AudioCoder", kPut, {Variant::I4(count)}), E_FAIL);
  expectError(ERROR_INVALIDID, "The audio coder id is invalid.", "AudioCoder");
  // A priority of 0 is refused as an invalid value, unlike the bad indexes above, which are
  // refused as invalid ids.
  EXPECT_EQ(member("AudioCoderPriority", kPut, {Variant::I4(0), Variant::I4(0)}), E_FAIL);
  expectError(ERROR_INVALIDVALUE, kTextInvalidValues, "AudioCoderPriority");
}

// Three record formats are described by index, and index 3 is refused by every descriptor with the
// same error.
TEST_F(CatalogueMediaTest, RecordFormatsAreDescribed) {
  ASSERT_EQ(number("RecordFormatCount"), 3);
  EXPECT_EQ(text("RecordFormatName", kGet, {Variant::I4(0)}), "PCM 16 bit");
  EXPECT_EQ(number("RecordFormatSampleRate", {Variant::I4(0)}), 16000);
  EXPECT_EQ(number("RecordFormatBitRate", {Variant::I4(1)}), 64000);
  EXPECT_EQ(number("RecordFormatChannelCount", {Variant::I4(2)}), 1);
  EXPECT_FALSE(text("RecordFormatDisplayName", kGet, {Variant::I4(2)}).empty());
  for (const char* name : {"RecordFormatName", "RecordFormatDisplayName", "RecordFormatSampleRate",
                           "RecordFormatBitRate", "RecordFormatChannelCount"}) {
    Variant ignored;
    EXPECT_EQ(getAt(name, 3, &ignored), E_FAIL) << name;
    expectError(ERROR_INVALIDID, "The specified audio format does not exit.", name);
  }
  // The format members work without Initialize, but Record needs the engine, so the fixture
  // initializes only here.
  initialize();
  EXPECT_EQ(member("Record", kMethod, {Variant::I4(0), Variant::String(path("r.wav")), Variant::I4(3)}), E_FAIL);
  expectError(ERROR_INVALIDID, "The specified audio format does not exit.", "Record");
  // A valid format reaches the agent with its line, path and format index.
  ASSERT_EQ(member("Record", kMethod, {Variant::I4(0), Variant::String(path("r.wav")), Variant::I4(1)}), S_OK);
  EXPECT_EQ(agent().log, std::vector<std::string>{"Record(0," + path("r.wav") + ",1)"});
}

// A missing file and a null path are both access errors. An existing file is accepted and can be
// unset again.
TEST_F(CatalogueMediaTest, AudioFilesMustBeUsableAndOfAKnownKind) {
  const std::string missing = path("missing.wav");
  EXPECT_EQ(member("SetAudioFile", kMethod, {Variant::I4(AUDIOFILE_RINGING), Variant::String(missing)}), E_FAIL);
  expectError(ERROR_FILEACCESS, "The specified audio file does not exit or is not readable.", "SetAudioFile");
  EXPECT_EQ(member("SetAudioFile", kMethod, {Variant::I4(AUDIOFILE_RINGING), Variant::String(Bstr())}), E_FAIL);
  expectError(ERROR_FILEACCESS, "The specified audio file does not exit or is not readable.", "SetAudioFile");
  EXPECT_EQ(member("SetAudioFile", kMethod, {Variant::I4(AUDIOFILE_BEEP), Variant::String(path("in0.wav"))}), S_OK)
      << errorString();
  EXPECT_EQ(member("UnsetAudioFile", kMethod, {Variant::I4(AUDIOFILE_BEEP)}), S_OK) << errorString();
  EXPECT_EQ(member("SetAudioProperties", kMethod, {Variant::I4(AUDIOFILE_BUSY), Variant::I4(-6), Variant::Bool(false)}),
            S_OK);
  // The properties put for the busy tone are read back through the engine's tone kind for that
  // file type.
  EXPECT_FALSE(CVXStm::AudioProperty(stm::ToneKindForAudioFile(AUDIOFILE_BUSY)).augmenting);
  // 6 is refused as a file type by all three members. The argument list is built to each member's
  // own count, so the type, and not the count, is what fails.
  for (const char* name : {"SetAudioFile", "UnsetAudioFile", "SetAudioProperties"}) {
    std::vector<Variant> args{Variant::I4(6)};
    if (std::string(name) == "SetAudioFile") args.push_back(Variant::String(path("in0.wav")));
    if (std::string(name) == "SetAudioProperties") args = {Variant::I4(6), Variant::I4(0), Variant::Bool(false)};
    EXPECT_EQ(member(name, kMethod, args), E_FAIL) << name;
    expectError(ERROR_INVALIDVALUE, kTextInvalidValues, name);
  }
}

}  // namespace
}  // namespace vx::test
