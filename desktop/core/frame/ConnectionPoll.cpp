/*
 * Turns one poll result into actions. lost_ counts consecutive missed polls and is reset by any
 * reachable poll, after the not-connected case has read it.
 */
#include "desktop/core/frame/ConnectionPoll.hpp"

#include "desktop/core/frame/FrameDefaults.hpp"

namespace vx::desktop::frame {

PollActions ConnectionPoll::poll(const PollInputs& in) {
  PollActions out;
  if (!in.reachable) {
    // Misses 1 to 5 report nothing. The sixth and every later miss report the loss, but the
    // balloon only once until a recovery sets connectedBalloon_ again.
    if (++lost_ <= kLostPollsBeforeNoConnection) return out;
    out.connectionLost = true;
    if (in.balloonsOn && connectedBalloon_) {
      connectedBalloon_ = false;
      out.lostBalloon = true;
    }
    return out;
  }
  if (in.connectionState == kNotConnected) {
    if (lost_ == 0) {
      out.reload = !in.communicatorShown && !in.disabledMode;
    } else if (lost_ < kLostPollsForRecovery) {
      out.reload = !in.communicatorShown;
    } else {
      connectedBalloon_ = true;
      out.recovered = true;
    }
  }
  lost_ = 0;
  return out;
}

Page choosePage(bool reachable, bool disabledMode) {
  if (!reachable) return Page::NoConnection;
  return disabledMode ? Page::Disabled : Page::Communicator;
}

}  // namespace vx::desktop::frame
