#pragma once
// A piece of a stream's graph added and removed while the pipeline plays: its elements, the tee pads
// that feed it, the mixer pads it feeds and the probes on its pads. Used on the worker thread only.
#include <gst/gst.h>

#include <string>
#include <utility>
#include <vector>

#include "mediaengine/engine/PadProbe.hpp"
#include "mediaengine/engine/WavFile.hpp"

namespace vx::media {

struct Branch {
  GstElement *bin = nullptr;                           // the stream bin holding the elements
  std::vector<GstElement *> elements;                  // in the bin, owned by it
  std::vector<std::pair<GstElement *, GstPtr<GstPad>>> teePads;    // (tee, its request pad) feeding the branch
  std::vector<std::pair<GstElement *, GstPtr<GstPad>>> mixerPads;  // (mixer, its request pad) fed by the branch
  GstPtr<GstPad> endPad;                                // sink pad whose EOS means a written file is complete
  std::string wavFile;                                  // the WAV file it writes, sealed once let go of
  WavFormat wavFormat;                                  // the format it writes the file in
  std::vector<std::pair<GstPad *, GstPtr<GstPad>>> pendingLinks;  // (tee pad, sink pad) linked once the branch plays
  std::vector<PadProbe> probes;                         // removed before the elements go

  // Adds the elements to the bin and links them in order; false when one is missing or a link fails.
  bool addChain(const std::vector<GstElement *> &chain);
  bool add(GstElement *element);
  // A probe on a pad of the branch (or one feeding it), removed with the branch.
  void addProbe(GstPad *pad, GstPadProbeType type, GstPadProbeCallback callback, gpointer data,
                GDestroyNotify destroy);
  bool linkFromTee(GstElement *tee, GstElement *to);
  bool linkToMixer(GstElement *from, GstElement *mixer);
  // A tee straight into a mixer: no queue, the tee's thread delivers to the mixer's pad.
  bool linkTeeToMixer(GstElement *tee, GstElement *mixer);
  // Brings every element to the bin's state, downstream first and sources last, and only then links
  // the feeding tee pads: data pushed into an element not yet playing would stop its sender for good.
  // The elements in `startedElsewhere` are left to their starter (see Devices::start).
  bool play(const std::vector<GstElement *> &startedElsewhere = {});
  // Sends EOS through the branch and waits (bounded) until it reaches endPad, so files are complete.
  void finish();
  void remove();
  // Makes the written file's header lengths match the file, once its writer has let go of it.
  void sealWavFile();
  bool empty() const { return elements.empty(); }
};

}  // namespace vx::media
