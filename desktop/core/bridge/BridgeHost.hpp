#pragma once
// What the bridge needs from the rest of the program, as narrow interfaces the program
// implements: boxes shown later on the UI loop, the window of the calling page, the main frame,
// the secondary windows and calls into the main page. A missing part is a null pointer.
#include <string>

namespace vx::phone {
class PhoneOperations;
}

namespace vx::bridge {

enum class BoxKind { Error = 0, Information = 1, Warning = 2 };
enum class BoxOwner { MainFrame, None };

struct Box {
  std::string text;
  std::string caption;
  BoxKind kind = BoxKind::Error;
  BoxOwner owner = BoxOwner::MainFrame;
  friend bool operator==(const Box&, const Box&) = default;
};

// Boxes are never shown inside a call from a page: a modal box would run the UI loop, and with
// it queued page calls, in the middle of the call.
class BoxPoster {
 public:
  virtual void postErrorBox(Box box) = 0;

 protected:
  ~BoxPoster() = default;
};

// Events posted to the main frame or to a page's window, numbered as the window messages they stand for.
enum class HostMessage : unsigned {
  MainMovieReady = 0x408,
  LoggedIn = 0x41E,
  MouseLeftToolbar = 0x423,
  LogOut = 0x426,
  FadeIn = 0x427,
  LogIn = 0x42C,
};

// The window that holds the calling page.
class HostWindow {
 public:
  virtual bool isMainFrame() const = 0;
  virtual std::string title() const = 0;
  // Resizes the page's view in place, then the window to fit it.
  virtual void resize(int width, int height) = 0;
  virtual void show() = 0;
  virtual void post(HostMessage message) = 0;
  // The billing window's buffer of exported data; null for every other window.
  virtual std::string* exportBuffer() = 0;
  // The page reports a press that starts a drag: the window follows the pointer while the
  // button stays down. The main frame moves by its own rules.
  virtual void beginMove() {}

 protected:
  ~HostWindow() = default;
};

class MainFrame {
 public:
  virtual bool docked() const = 0;
  virtual bool windowEffects() const = 0;
  virtual void captureMouse() = 0;
  virtual void post(HostMessage message) = 0;
  // Marks the frame as exiting and posts it a close request, which ends the program.
  virtual void requestExit() = 0;
  // Posts a close request, which only hides the frame.
  virtual void requestHide() = 0;
  virtual void centre() = 0;
  // Hands exported billing data (base64 text) to the frame, which offers to save it.
  virtual void saveExportedData(std::string base64, std::string extension) = 0;

 protected:
  ~MainFrame() = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int right() const { return x + width; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct SecondaryWindowSpec {
  std::string name;         // key in the window registry
  std::string windowClass;  // "_CSearchWnd_", "_CBillingWnd_" or "_CContactCardWnd_" + identifier
  std::string title;
  Rect frame;
  bool keepAbove = false;   // when the main frame is docked
};

// The registry of open secondary windows and their creation.
class SecondaryWindows {
 public:
  virtual bool isOpen(const std::string& name) const = 0;
  virtual void bringForward(const std::string& name) = 0;
  // Creates, registers and shows (or fades in) the window; false when it could not be created.
  virtual bool open(const SecondaryWindowSpec& spec) = 0;
  // Marks it closed by the program, posts it a close request and moves it to the closing ones.
  virtual void close(const std::string& name) = 0;
  virtual Rect mainFrameRect() const = 0;
  virtual Rect workAreaUnderPointer() const = 0;

 protected:
  ~SecondaryWindows() = default;
};

// Requests into the main page, delivered later on the UI loop.
class MovieCalls {
 public:
  virtual void callMovie(std::string request) = 0;

 protected:
  ~MovieCalls() = default;
};

// Process-wide flags the functions set and the window logic reads.
struct BridgeState {
  bool dragging = false;
  bool sipClientEnabled = false;
  bool beeperEnabled = true;
  bool centreRequestSeen = false;  // since the main page was last loaded
  void mainPageLoaded() { centreRequestSeen = false; }
};

// Everything a call from a page may reach.
struct BridgeContext {
  BoxPoster& boxes;
  MovieCalls& movie;
  BridgeState& state;
  MainFrame* mainFrame = nullptr;
  SecondaryWindows* windows = nullptr;
  phone::PhoneOperations* phone = nullptr;
};

}  // namespace vx::bridge
