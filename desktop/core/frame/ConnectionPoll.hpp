#pragma once
// The connection poll's decisions: after more than five missed polls the connection counts as
// lost (once with a balloon), and a service back after four or more missed polls is announced
// and the page reloaded a moment later.
namespace vx::desktop::frame {

struct PollInputs {
  bool reachable = false;
  int connectionState = 1;  // kNotConnected or kLoggedIn
  bool communicatorShown = false;
  bool disabledMode = false;
  bool balloonsOn = false;
};

struct PollActions {
  bool connectionLost = false;   // state 1, lost icon, no-connection page
  bool lostBalloon = false;
  bool recovered = false;        // normal icon, recovery balloon when balloons are on, delayed reload
  bool reload = false;           // reload now
  friend bool operator==(const PollActions&, const PollActions&) = default;
};

class ConnectionPoll {
 public:
  PollActions poll(const PollInputs& in);
  int lostCount() const { return lost_; }

 private:
  int lost_ = 0;
  // A lost-connection balloon may be shown; cleared when one is, set again on recovery.
  bool connectedBalloon_ = true;
};

// The page the main window shows.
enum class Page { None, NoConnection, Communicator, Disabled };

// Disabled mode, once set, wins over the communicator; an unreachable service shows neither.
Page choosePage(bool reachable, bool disabledMode);

}  // namespace vx::desktop::frame
