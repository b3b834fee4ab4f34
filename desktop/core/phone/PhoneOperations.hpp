#pragma once
// The phone requests a page makes, as the phone manager carries them out on the control.
// Control failures are reported by the implementation itself.
#include <string>
#include <vector>

namespace vx::phone {

struct PhoneAccount {
  std::string userAgentName;
  std::string userAgentUri;
  std::string registrationUser;
  std::string registrationPassword;
  friend bool operator==(const PhoneAccount&, const PhoneAccount&) = default;
};

struct SoundSettings {
  bool activityDetection = true;  // not applied: activity detection always stays on
  bool noiseReduction = false;
  int codec = 0;
  int networkAdapter = 0;
  int echoCancellation = 0;
  int gainControl = 0;
};

class PhoneOperations {
 public:
  virtual void setAccount(PhoneAccount account) = 0;
  virtual void enable() = 0;
  virtual void disable() = 0;
  virtual void dial(int line, const std::string& number) = 0;
  virtual void dtmf(int line, const std::string& digits) = 0;
  virtual void hangup(int line, int reasonCode, const std::string& reason) = 0;
  virtual void answer(int line) = 0;
  virtual void hold(int line, bool on) = 0;
  virtual void setMicro(int line, bool on) = 0;
  virtual void setSpeakers(int line, bool on) = 0;
  // Volumes from 0 to 100.
  virtual void setSpeakerLevel(double volume) = 0;
  virtual void setMicroLevel(double volume) = 0;
  virtual std::vector<std::string> playbackDevices() = 0;
  virtual std::vector<std::string> recordingDevices() = 0;
  virtual std::vector<std::string> codecs() = 0;
  virtual std::vector<std::string> networkAdapters() = 0;
  virtual void setSoundSettings(const SoundSettings& settings) = 0;
  virtual void setAudioAdapters(int recording, int playback) = 0;
  virtual void forward(const std::string& number) = 0;
  virtual void transfer(const std::string& number) = 0;

 protected:
  ~PhoneOperations() = default;
};

}  // namespace vx::phone
