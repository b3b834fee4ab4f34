#pragma once
// Mixes side inputs (signals, players, a bridged session's received audio, the other sessions of a
// conference) into a main flow of audio (the microphone's into a session's packets, the leading
// session's received audio into the speakers), in the main flow's own streaming thread: no thread and
// no clock of its own, so a packet of the main flow is handed from thread to thread once less than
// through a mixer element. Side inputs are paced by their own clocks; once one holds kSideInputPrimeMs
// of audio, it is added to the main buffers from then on, and a side input that runs ahead loses its
// oldest audio past kSideInputMaxMs. All audio is the internal format (16-bit mono at kInternalRate).
#include <gst/gst.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx::media {

struct Branch;

class InlineMixer : public std::enable_shared_from_this<InlineMixer> {
 public:
  // Adds the side inputs to every buffer that passes `mainPad` from now on, until `owner` (the
  // branch holding the main flow) is removed.
  static std::shared_ptr<InlineMixer> attach(Branch &owner, GstPad *mainPad);
  // A sink element for a new side input, added to `branch`: what reaches it is mixed into the main
  // flow. The side input ends when the branch is removed. Null when it could not be made.
  GstElement *makeInput(Branch &branch, const std::string &name);

 private:
  struct Side {
    std::deque<int16_t> samples;
    size_t sizeAtLastMix = 0;
    int quietMixes = 0;  // main buffers in a row it brought nothing new for
    bool playing = false;
    // Whether to mix it into the main buffer now (see the .cpp).
    bool ready();
  };
  struct SideHook;
  static GstPadProbeReturn onMain(GstPad *pad, GstPadProbeInfo *info, gpointer self);
  static GstPadProbeReturn onSide(GstPad *pad, GstPadProbeInfo *info, gpointer hook);
  void mixInto(GstPadProbeInfo *info);
  void drop(const std::shared_ptr<Side> &side);

  std::mutex mutex_;  // guards sides_ and their samples (main and side streaming threads)
  std::vector<std::shared_ptr<Side>> sides_;
};

}  // namespace vx::media
