#pragma once
// The phone manager: drives the phone control by dispatch id on the UI thread, keeps the account
// a page hands over, and turns the control's events into calls into the main page. A member
// that fails ends the operation and is reported in one error box with the control's own error.
#include <memory>
#include <string>
#include <vector>

#include "desktop/core/bridge/BridgeHost.hpp"
#include "desktop/core/phone/PhoneHost.hpp"
#include "desktop/core/phone/PhoneOperations.hpp"
#include "platform/com/ComPtr.hpp"
#include "platform/com/Dispatch.hpp"

namespace vx::phone {

class OrviMediaManager final : public PhoneOperations {
 public:
  // `control` may be null when it could not be created: every request then does nothing.
  OrviMediaManager(ComPtr<IDispatch> control, std::string sipServer, PhoneHost& host, bridge::MovieCalls& movie,
                   bridge::BoxPoster& boxes);
  ~OrviMediaManager();
  OrviMediaManager(const OrviMediaManager&) = delete;
  OrviMediaManager& operator=(const OrviMediaManager&) = delete;

  // Creates the control in-process by its class id; null when it is not registered or fails.
  static ComPtr<IDispatch> createControl();
  // Connects the manager to the control's events; false when the control offers none.
  bool connectEvents();

  bool enabled() const { return enabled_; }
  // True when `line` has no call, or there is no enabled phone to have one.
  bool lineIdle(int line);
  const PhoneAccount& account() const { return account_; }

  // An event of the control, as its sink receives it.
  void onControlEvent(DISPID event, const std::vector<Variant>& args);

  void setAccount(PhoneAccount account) override;
  void enable() override;
  void disable() override;
  void dial(int line, const std::string& number) override;
  void dtmf(int line, const std::string& digits) override;
  void hangup(int line, int reasonCode, const std::string& reason) override;
  void answer(int line) override;
  void hold(int line, bool on) override;
  void setMicro(int line, bool on) override;
  void setSpeakers(int line, bool on) override;
  void setSpeakerLevel(double volume) override;
  void setMicroLevel(double volume) override;
  std::vector<std::string> playbackDevices() override;
  std::vector<std::string> recordingDevices() override;
  std::vector<std::string> codecs() override;
  std::vector<std::string> networkAdapters() override;
  void setSoundSettings(const SoundSettings& settings) override;
  void setAudioAdapters(int recording, int playback) override;
  void forward(const std::string& number) override;
  void transfer(const std::string& number) override;

 private:
  class EventSink;

  // Each returns false after reporting a failed member; the caller then stops, so members joined
  // with && run only while the ones before them succeed.
  bool invoke(DISPID member, WORD kind, std::vector<Variant> args, Variant* result = nullptr);
  bool put(DISPID member, std::vector<Variant> args) { return invoke(member, DISPATCH_PROPERTYPUT, std::move(args)); }
  bool call(DISPID member, std::vector<Variant> args) { return invoke(member, DISPATCH_METHOD, std::move(args)); }
  bool getInt(DISPID member, std::vector<Variant> args, std::int32_t* out);
  bool getText(DISPID member, std::vector<Variant> args, std::string* out);
  void reportControlError();
  bool configure();
  void startMeters();
  std::vector<std::string> list(DISPID countMember, DISPID nameMember);

  void callStateChanged(std::int32_t line, std::int32_t state);
  void meter(std::int32_t level, DISPID levelMember, const char* activity, const char* volume);
  void registrationChanged(std::int32_t state);
  void networkChanged(bool reinitialize);
  void messagesWaiting(const std::vector<Variant>& args);

  ComPtr<IDispatch> control_;
  std::string sipServer_;
  PhoneHost& host_;
  bridge::MovieCalls& movie_;
  bridge::BoxPoster& boxes_;
  PhoneAccount account_;
  bool enabled_ = false;
  ComPtr<EventSink> sink_;
  DWORD cookie_ = 0;
};

// Page volume (0-100) to control level (0-65535), truncated.
std::int32_t controlLevel(double volume);
// Control level to the page's 0-100, at single precision as pages have always been sent it.
double pageLevel(std::int32_t level);

}  // namespace vx::phone
