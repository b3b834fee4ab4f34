#pragma once
// What the phone manager needs from the program around it.
namespace vx::phone {

class PhoneHost {
 public:
  // The main frame shows the service's phone page (not a local fallback page).
  virtual bool mainPageShown() const = 0;
  virtual bool loggedIn() const = 0;
  virtual bool networkAlive() const = 0;
  virtual bool serverReachable() const = 0;
  virtual void ringStart() = 0;
  virtual void ringStop() = 0;
  // The end-of-call window behaviour (hide the window again if it was brought up for the call).
  virtual void callEnded() = 0;
  // An incoming call's caller is known: bring the main window up if the user wants that.
  virtual void callerShown() = 0;

 protected:
  ~PhoneHost() = default;
};

}  // namespace vx::phone
