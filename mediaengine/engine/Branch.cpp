#include "mediaengine/engine/Branch.hpp"

#include <algorithm>
#include <future>
#include <memory>

#include "mediaengine/engine/Engine.hpp"
#include "mediaengine/engine/GstPtr.hpp"

namespace vx::media {

bool Branch::add(GstElement *element) {
  if (!element) return false;
  if (!gst_bin_add(GST_BIN(bin), element)) return false;
  elements.push_back(element);
  return true;
}

void Branch::addProbe(GstPad *pad, GstPadProbeType type, GstPadProbeCallback callback, gpointer data,
                      GDestroyNotify destroy) {
  probes.emplace_back(pad, type, callback, data, destroy);
}

bool Branch::addChain(const std::vector<GstElement *> &chain) {
  bool ok = true;
  for (GstElement *e : chain) ok = add(e) && ok;
  if (!ok) {
    for (GstElement *e : chain)  // a missing element: drop what was not added
      if (e && !GST_OBJECT_PARENT(e)) {
        gst_object_ref_sink(e);
        gst_object_unref(e);
      }
    return false;
  }
  GstElement *previous = nullptr;
  for (GstElement *e : chain) {
    if (previous && !gst_element_link(previous, e)) return false;
    previous = e;
  }
  return true;
}

bool Branch::linkFromTee(GstElement *tee, GstElement *to) {
  GstPad *src = gst_element_request_pad_simple(tee, "src_%u");
  if (!src) return false;
  teePads.emplace_back(tee, GstPtr<GstPad>(src));
  GstPtr<GstPad> sink(gst_element_get_static_pad(to, "sink"));
  if (!sink) return false;
  pendingLinks.emplace_back(src, std::move(sink));
  return true;
}

bool Branch::linkTeeToMixer(GstElement *tee, GstElement *mixer) {
  GstPad *src = gst_element_request_pad_simple(tee, "src_%u");
  if (!src) return false;
  teePads.emplace_back(tee, GstPtr<GstPad>(src));
  GstPad *sink = gst_element_request_pad_simple(mixer, "sink_%u");
  if (!sink) return false;
  mixerPads.emplace_back(mixer, GstPtr<GstPad>(sink));
  pendingLinks.emplace_back(src, GstPtr<GstPad>(GST_PAD(gst_object_ref(sink))));
  return true;
}

bool Branch::linkToMixer(GstElement *from, GstElement *mixer) {
  GstPad *sink = gst_element_request_pad_simple(mixer, "sink_%u");
  if (!sink) return false;
  mixerPads.emplace_back(mixer, GstPtr<GstPad>(sink));
  GstPtr<GstPad> src(gst_element_get_static_pad(from, "src"));
  return src && gst_pad_link(src.get(), sink) == GST_PAD_LINK_OK;
}

namespace {

bool hasStarted(GstPad *pad) {
  GstEvent *started = gst_pad_get_sticky_event(pad, GST_EVENT_STREAM_START, 0);
  if (started) gst_event_unref(started);
  return started != nullptr;
}

// `src` (one of `teePads`), or in its place a new pad of the same tee where `src` missed the start of
// the stream the tee carries: a pad requested while that start passes the tee can miss it, the tee
// handing the event to the pads it has and keeping it for new ones only afterwards. Its buffers
// would reach the branch with no stream started.
GstPad *startedTeePad(std::vector<std::pair<GstElement *, GstPtr<GstPad>>> &teePads, GstPad *src) {
  auto fed =
      std::find_if(teePads.begin(), teePads.end(), [src](const auto &entry) { return entry.second.get() == src; });
  if (fed == teePads.end()) return src;
  GstElement *tee = fed->first;
  GstPtr<GstPad> input(gst_element_get_static_pad(tee, "sink"));
  if (hasStarted(src) || !input || !hasStarted(input.get())) return src;
  gst_element_release_request_pad(tee, src);
  teePads.erase(fed);
  GstPad *again = gst_element_request_pad_simple(tee, "src_%u");
  if (again) teePads.emplace_back(tee, GstPtr<GstPad>(again));
  return again;
}

}  // namespace

bool Branch::play(const std::vector<GstElement *> &startedElsewhere) {
  auto isSource = [](GstElement *e) { return GST_OBJECT_FLAG_IS_SET(e, GST_ELEMENT_FLAG_SOURCE); };
  auto startsHere = [&](GstElement *e) {
    return std::find(startedElsewhere.begin(), startedElsewhere.end(), e) == startedElsewhere.end();
  };
  for (auto it = elements.rbegin(); it != elements.rend(); ++it)
    if (!isSource(*it) && startsHere(*it)) gst_element_sync_state_with_parent(*it);
  for (GstElement *e : elements)
    if (isSource(e) && startsHere(e)) gst_element_sync_state_with_parent(e);
  bool ok = true;
  for (auto &[src, sink] : pendingLinks) {
    GstPad *from = startedTeePad(teePads, src);
    ok = from && gst_pad_link(from, sink.get()) == GST_PAD_LINK_OK && ok;
  }
  pendingLinks.clear();
  // A new path may be slower than those the mixers were timed for: have the pipeline's latency redone.
  gst_element_post_message(bin, gst_message_new_latency(GST_OBJECT(bin)));
  return ok;
}

namespace {

// A branch that ends before any audio reached it has not been told its stream, format or segment:
// a file writer would write a header for no format (with a length of 2 GB). It is told now, as its
// first buffer would have told it: by the feeding pad's events, or when none came that far yet
// either, by events of its own in the format the pad offers.
void startStreamIfNew(GstPad *src, GstPad *peer) {
  if (hasStarted(peer)) return;
  if (hasStarted(src)) {
    gst_pad_sticky_events_foreach(
        src,
        [](GstPad *, GstEvent **event, gpointer to) -> gboolean {
          if (GST_EVENT_TYPE(*event) != GST_EVENT_EOS)
            gst_pad_send_event(static_cast<GstPad *>(to), gst_event_ref(*event));
          return TRUE;
        },
        peer);
    return;
  }
  GstPtr<GstElement> owner(gst_pad_get_parent_element(src));
  gchar *id = owner.get() ? gst_pad_create_stream_id(src, owner.get(), GST_PAD_NAME(src)) : g_strdup("branch");
  gst_pad_send_event(peer, gst_event_new_stream_start(id));
  g_free(id);
  GstPtr<GstCaps> offered(gst_pad_query_caps(src, nullptr));
  if (!gst_caps_is_empty(offered.get()) && !gst_caps_is_any(offered.get())) {
    offered = GstPtr<GstCaps>(gst_caps_fixate(offered.release()));
    gst_pad_send_event(peer, gst_event_new_caps(offered.get()));
  }
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  gst_pad_send_event(peer, gst_event_new_segment(&segment));
}

}  // namespace

void Branch::finish() {
  if (!endPad) return;
  auto reached = std::make_shared<std::promise<void>>();
  auto *holder = new std::shared_ptr<std::promise<void>>(reached);
  PadProbe ended(
      endPad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad *, GstPadProbeInfo *info, gpointer data) -> GstPadProbeReturn {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
          auto *p = static_cast<std::shared_ptr<std::promise<void>> *>(data);
          if (*p) {
            (*p)->set_value();
            p->reset();
          }
        }
        return GST_PAD_PROBE_OK;
      },
      holder, [](gpointer data) { delete static_cast<std::shared_ptr<std::promise<void>> *>(data); });
  // Cut each feeding tee pad when it is idle and end the branch there: a tee pad of a paused source
  // never carries a buffer, so waiting for one would hang.
  for (auto &[tee, pad] : teePads) {
    gst_pad_add_probe(
        pad.get(), GST_PAD_PROBE_TYPE_IDLE,
        [](GstPad *src, GstPadProbeInfo *, gpointer) -> GstPadProbeReturn {
          if (GstPad *peer = gst_pad_get_peer(src)) {
            gst_pad_unlink(src, peer);
            startStreamIfNew(src, peer);
            gst_pad_send_event(peer, gst_event_new_eos());
            gst_object_unref(peer);
          }
          return GST_PAD_PROBE_REMOVE;
        },
        nullptr, nullptr);
  }
  reached->get_future().wait_for(kFinishDeadline);
}

void Branch::sealWavFile() {
  if (!wavFile.empty()) sealWav(wavFile, wavFormat);
  wavFile.clear();
}

void Branch::remove() {
  // What the probes hold may go with the branch: no streaming thread reaches it from here on.
  probes.clear();
  // Releasing the mixer pads first wakes any thread of the branch waiting inside a mixer.
  for (auto &[mixer, pad] : mixerPads) gst_element_release_request_pad(mixer, pad.get());
  mixerPads.clear();
  for (auto &[tee, pad] : teePads) {
    if (GstPad *peer = gst_pad_get_peer(pad.get())) {
      gst_pad_unlink(pad.get(), peer);
      gst_object_unref(peer);
    }
    gst_element_release_request_pad(tee, pad.get());
  }
  teePads.clear();
  pendingLinks.clear();
  for (GstElement *e : elements) {
    gst_element_set_locked_state(e, TRUE);
    gst_element_set_state(e, GST_STATE_NULL);
  }
  for (GstElement *e : elements) gst_bin_remove(GST_BIN(bin), e);
  elements.clear();
  sealWavFile();
  endPad.reset();
}

}  // namespace vx::media
