#pragma once
// Fakes of everything the bridge reaches, writing what is done to them into one log, so a
// case can state its whole effect as a list of lines.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "desktop/core/bridge/BridgeHost.hpp"
#include "desktop/core/phone/PhoneOperations.hpp"

namespace vx::bridge::test {

using Log = std::vector<std::string>;

inline std::string boxLine(const Box& b) {
  return std::string("box[") + (b.owner == BoxOwner::None ? "none" : "main") + "," + b.caption + "," +
         std::to_string(static_cast<int>(b.kind)) + "] " + b.text;
}

class FakeBoxes final : public BoxPoster {
 public:
  explicit FakeBoxes(Log& log) : log_(log) {}
  void postErrorBox(Box box) override { log_.push_back(boxLine(box)); }

 private:
  Log& log_;
};

class FakeMovieCalls final : public MovieCalls {
 public:
  explicit FakeMovieCalls(Log& log) : log_(log) {}
  void callMovie(std::string request) override { log_.push_back("movie " + request); }

 private:
  Log& log_;
};

class FakeHostWindow final : public HostWindow {
 public:
  FakeHostWindow(Log& log, bool mainFrame, std::string title) : log_(log), main_(mainFrame), title_(std::move(title)) {}
  bool isMainFrame() const override { return main_; }
  std::string title() const override { return title_; }
  void resize(int width, int height) override {
    log_.push_back("host.resize " + std::to_string(width) + "x" + std::to_string(height));
  }
  void show() override { log_.push_back("host.show"); }
  void post(HostMessage message) override { log_.push_back("host.post " + hex(message)); }
  std::string* exportBuffer() override { return billing ? &buffer : nullptr; }

  static std::string hex(HostMessage m) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(m));
    return text;
  }

  bool billing = false;
  std::string buffer;

 private:
  Log& log_;
  bool main_;
  std::string title_;
};

class FakeMainFrame final : public MainFrame {
 public:
  explicit FakeMainFrame(Log& log) : log_(log) {}
  bool docked() const override { return isDocked; }
  bool windowEffects() const override { return effects; }
  void captureMouse() override { log_.push_back("main.capture"); }
  void post(HostMessage message) override { log_.push_back("main.post " + FakeHostWindow::hex(message)); }
  void requestExit() override { log_.push_back("main.exit"); }
  void requestHide() override { log_.push_back("main.hide"); }
  void centre() override { log_.push_back("main.centre"); }
  void saveExportedData(std::string base64, std::string extension) override {
    log_.push_back("main.save " + extension + " " + base64);
  }

  bool isDocked = false;
  bool effects = false;

 private:
  Log& log_;
};

class FakeWindows final : public SecondaryWindows {
 public:
  explicit FakeWindows(Log& log) : log_(log) {}
  bool isOpen(const std::string& name) const override { return open_.count(name) != 0; }
  void bringForward(const std::string& name) override { log_.push_back("windows.forward " + name); }
  bool open(const SecondaryWindowSpec& s) override {
    log_.push_back("windows.open " + s.name + " " + s.windowClass + " '" + s.title + "' " + std::to_string(s.frame.x) +
                   "," + std::to_string(s.frame.y) + " " + std::to_string(s.frame.width) + "x" +
                   std::to_string(s.frame.height) + (s.keepAbove ? " above" : ""));
    if (failOpen) return false;
    open_.insert(s.name);
    return true;
  }
  void close(const std::string& name) override {
    log_.push_back("windows.close " + name);
    open_.erase(name);
  }
  Rect mainFrameRect() const override { return mainRect; }
  Rect workAreaUnderPointer() const override { return workArea; }

  void markOpen(const std::string& name) { open_.insert(name); }

  bool failOpen = false;
  Rect mainRect{1000, 100, 300, 600};
  Rect workArea{0, 0, 1920, 1080};

 private:
  Log& log_;
  std::set<std::string> open_;
};

class FakePhone final : public phone::PhoneOperations {
 public:
  explicit FakePhone(Log& log) : log_(log) {}
  void setAccount(phone::PhoneAccount a) override {
    add("phone.account " + a.userAgentName + "|" + a.userAgentUri + "|" + a.registrationUser + "|" +
        a.registrationPassword);
  }
  void enable() override { add("phone.enable"); }
  void disable() override { add("phone.disable"); }
  void dial(int line, const std::string& number) override { add("phone.dial " + std::to_string(line) + " " + number); }
  void dtmf(int line, const std::string& digits) override { add("phone.dtmf " + std::to_string(line) + " " + digits); }
  void hangup(int line, int code, const std::string& reason) override {
    add("phone.hangup " + std::to_string(line) + " " + std::to_string(code) + " '" + reason + "'");
  }
  void answer(int line) override { add("phone.answer " + std::to_string(line)); }
  void hold(int line, bool on) override { add("phone.hold " + std::to_string(line) + " " + std::to_string(on)); }
  void setMicro(int line, bool on) override { add("phone.micro " + std::to_string(line) + " " + std::to_string(on)); }
  void setSpeakers(int line, bool on) override {
    add("phone.speakers " + std::to_string(line) + " " + std::to_string(on));
  }
  void setSpeakerLevel(double v) override { add("phone.speakerLevel " + std::to_string(v)); }
  void setMicroLevel(double v) override { add("phone.microLevel " + std::to_string(v)); }
  std::vector<std::string> playbackDevices() override { return {"Speakers <USB>", "HDMI & more"}; }
  std::vector<std::string> recordingDevices() override { return {"Mic"}; }
  std::vector<std::string> codecs() override { return {"G.711 u-law", "Opus"}; }
  std::vector<std::string> networkAdapters() override { return {}; }
  void setSoundSettings(const phone::SoundSettings& s) override {
    add("phone.sound " + std::to_string(s.activityDetection) + std::to_string(s.noiseReduction) + " " +
        std::to_string(s.codec) + " " + std::to_string(s.networkAdapter) + " " + std::to_string(s.echoCancellation) +
        " " + std::to_string(s.gainControl));
  }
  void setAudioAdapters(int r, int p) override { add("phone.adapters " + std::to_string(r) + " " + std::to_string(p)); }
  void forward(const std::string& n) override { add("phone.forward " + n); }
  void transfer(const std::string& n) override { add("phone.transfer " + n); }

 private:
  void add(std::string line) { log_.push_back(std::move(line)); }
  Log& log_;
};

// A whole program around the bridge: main frame, windows, phone, and the page's own window.
struct FakeProgram {
  Log log;
  FakeBoxes boxes{log};
  FakeMovieCalls movie{log};
  BridgeState state;
  FakeMainFrame mainFrame{log};
  FakeWindows windows{log};
  FakePhone phone{log};
  BridgeContext context{boxes, movie, state, &mainFrame, &windows, &phone};
  FakeHostWindow mainHost{log, true, "vocarix communicator"};
  FakeHostWindow billingHost{log, false, "vmBilling"};
  FakeHostWindow searchHost{log, false, "vmSearch"};
  FakeHostWindow cardHost{log, false, "card-17"};

  FakeProgram() { billingHost.billing = true; }
};

}  // namespace vx::bridge::test
