/*
 * Invoke is the single path for every call. It first appends the call's log line, then returns
 * E_FAIL for any member in failing. For a get it fills the result from answers: first the
 * argument-specific key, then the bare name, and otherwise an I4 zero. GetIDsOfNames refuses every
 * name, so callers must invoke by the fixed ids that kMemberNames maps.
 */
#pragma once
// A phone control that answers by dispatch id from values the test sets, logs every member as
// "Name(arguments)" (a put adds "=value", a get adds "?"), and fails the members it is told to.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/core/phone/PhoneDefaults.hpp"
#include "platform/com/ComObject.hpp"
#include "platform/com/Dispatch.hpp"

namespace vx::phone::test {

// The members the manager uses, by the names the control gives them.
struct MemberName {
  DISPID id;
  const char* name;
};
inline constexpr MemberName kMemberNames[] = {
    {member::Initialize, "Initialize"},
    {member::Uninitialize, "Uninitialize"},
    {member::Call, "Call"},
    {member::Drop, "Drop"},
    {member::Answer, "Answer"},
    {member::Dial, "Dial"},
    {member::CallState, "CallState"},
    {member::Micro, "Micro"},
    {member::Speakers, "Speakers"},
    {member::LevelSpeakers, "LevelSpeakers"},
    {member::LevelMicro, "LevelMicro"},
    {member::SIPOutboundProxy, "SIPOutboundProxy"},
    {member::SIPUserAgentName, "SIPUserAgentName"},
    {member::DisconnectReasonCode, "DisconnectReasonCode"},
    {member::NetworkAdapterCount, "NetworkAdapterCount"},
    {member::NetworkAdapterName, "NetworkAdapterName"},
    {member::NetworkAdapter, "NetworkAdapter"},
    {member::Error, "Error"},
    {member::ErrorString, "ErrorString"},
    {member::AudioAdapterRecordingCount, "AudioAdapterRecordingCount"},
    {member::AudioAdapterRecordingName, "AudioAdapterRecordingName"},
    {member::AudioAdapterRecording, "AudioAdapterRecording"},
    {member::AudioAdapterPlaybackCount, "AudioAdapterPlaybackCount"},
    {member::AudioAdapterPlaybackName, "AudioAdapterPlaybackName"},
    {member::AudioAdapterPlayback, "AudioAdapterPlayback"},
    {member::AudioCoderCount, "AudioCoderCount"},
    {member::AudioCoderDisplayName, "AudioCoderDisplayName"},
    {member::AudioCoder, "AudioCoder"},
    {member::RTPPortRangeSet, "RTPPortRangeSet"},
    {member::SIPUserAgentURI, "SIPUserAgentURI"},
    {member::SIPRegistrationUser, "SIPRegistrationUser"},
    {member::SIPRegistrationPassword, "SIPRegistrationPassword"},
    {member::AudioUseVAD, "AudioUseVAD"},
    {member::AudioUseNoiseReductor, "AudioUseNoiseReductor"},
    {member::MediaMode, "MediaMode"},
    {member::MonitorMicro, "MonitorMicro"},
    {member::MonitorSpeakers, "MonitorSpeakers"},
    {member::UpdateCall, "UpdateCall"},
    {member::Forward, "Forward"},
    {member::AudioUseAEC, "AudioUseAEC"},
    {member::AudioUseAGC, "AudioUseAGC"},
    {member::BlindTransfer, "BlindTransfer"},
    {member::RegistrationStateErrorCode, "RegistrationStateErrorCode"},
    {member::RegistrationStateErrorDetails, "RegistrationStateErrorDetails"},
};

// The search is linear. An id missing from the table is shown as "#" followed by its number, e.g.
// "#42".
inline std::string memberName(DISPID id) {
  for (const MemberName& m : kMemberNames) {
    if (m.id == id) return m.name;
  }
  return "#" + std::to_string(id);
}

class FakeControl final : public ComObject<IDispatch> {
 public:
  FakeControl() : ComObject(IID_IDispatch, 0) {}

  HRESULT GetIDsOfNames(const std::string&, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, WORD kind, std::vector<Variant>& args, Variant* result) override {
    std::string name = memberName(id);
    std::string line = name;
    // For a put, the last argument is the value being set. It is left out of the parenthesised
    // list and shown after "=" instead.
    std::size_t shown = kind == DISPATCH_PROPERTYPUT ? args.size() - 1 : args.size();
    // Methods always show parentheses, even empty ones, e.g. "Drop()". Gets and puts show them
    // only when they carry arguments.
    if (kind == DISPATCH_METHOD || shown > 0) line += "(" + join(args, 0, shown) + ")";
    if (kind == DISPATCH_PROPERTYPUT) line += "=" + args.back().display();
    if (kind == DISPATCH_PROPERTYGET) line += "?";
    log.push_back(line);
    // The call is logged before the failure check, so members that fail still appear in log.
    if (failing.count(name)) return E_FAIL;
    if (kind == DISPATCH_PROPERTYGET && result) {
      // A get with arguments first tries the exact key, e.g. "NetworkAdapterName(0)" when its
      // argument displays as 0, and then falls back to the bare name.
      auto at = answers.find(shown > 0 ? name + "(" + join(args, 0, shown) + ")" : name);
      if (at == answers.end()) at = answers.find(name);
      *result = at != answers.end() ? at->second : Variant::I4(0);
    }
    return S_OK;
  }

  // One line per Invoke, in call order.
  std::vector<std::string> log;
  // Answers of gets, by "Name" or by "Name(arguments)".
  std::map<std::string, Variant> answers;
  // Bare member names, without arguments; every call to a listed member fails, whatever its
  // arguments.
  std::set<std::string> failing;

 private:
  static std::string join(const std::vector<Variant>& args, std::size_t from, std::size_t to) {
    std::string out;
    // Comma-separated with no spaces, using each Variant's display text; an empty range gives an
    // empty string.
    for (std::size_t i = from; i < to; ++i) out += (i > from ? "," : "") + args[i].display();
    return out;
  }
};

}  // namespace vx::phone::test
