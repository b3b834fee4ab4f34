#include "mediaengine/engine/InlineMixer.hpp"

#include <algorithm>
#include <limits>

#include "mediaengine/engine/Branch.hpp"
#include "mediaengine/engine/Engine.hpp"

namespace vx::media {

// A side input that brought nothing new for this many main buffers has stopped: what it left plays.
constexpr int kStoppedAfterMixes = 2;

// What a side input's probe holds: the mixer stays while any of its inputs does.
struct InlineMixer::SideHook {
  std::shared_ptr<InlineMixer> mixer;
  std::shared_ptr<Side> side;
};

std::shared_ptr<InlineMixer> InlineMixer::attach(Branch &owner, GstPad *mainPad) {
  auto mixer = std::make_shared<InlineMixer>();
  owner.addProbe(mainPad, GST_PAD_PROBE_TYPE_BUFFER, onMain, new std::shared_ptr<InlineMixer>(mixer),
                 [](gpointer data) { delete static_cast<std::shared_ptr<InlineMixer> *>(data); });
  return mixer;
}

GstElement *InlineMixer::makeInput(Branch &branch, const std::string &name) {
  GstElement *sink = makeElement("fakesink", name);
  if (!sink) return nullptr;
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  if (!branch.add(sink)) {
    gst_object_unref(gst_object_ref_sink(sink));
    return nullptr;
  }
  auto side = std::make_shared<Side>();
  {
    std::lock_guard lock(mutex_);
    sides_.push_back(side);
  }
  GstPtr<GstPad> pad(gst_element_get_static_pad(sink, "sink"));
  branch.addProbe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, onSide, new SideHook{shared_from_this(), side},
                  [](gpointer data) {
                    auto *hook = static_cast<SideHook *>(data);
                    hook->mixer->drop(hook->side);
                    delete hook;
                  });
  return sink;
}

void InlineMixer::drop(const std::shared_ptr<Side> &side) {
  std::lock_guard lock(mutex_);
  std::erase(sides_, side);
}

GstPadProbeReturn InlineMixer::onSide(GstPad *, GstPadProbeInfo *info, gpointer data) {
  auto *hook = static_cast<SideHook *>(data);
  GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_DROP;
  const auto *in = reinterpret_cast<const int16_t *>(map.data);
  constexpr size_t kMaxSamples = static_cast<size_t>(kInternalRate) * kSideInputMaxMs / 1000;
  {
    std::lock_guard lock(hook->mixer->mutex_);
    std::deque<int16_t> &samples = hook->side->samples;
    samples.insert(samples.end(), in, in + map.size / sizeof(int16_t));
    if (samples.size() > kMaxSamples)
      samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() - kMaxSamples));
  }
  gst_buffer_unmap(buffer, &map);
  return GST_PAD_PROBE_DROP;  // taken: the sink has nothing left to do with it
}

GstPadProbeReturn InlineMixer::onMain(GstPad *, GstPadProbeInfo *info, gpointer self) {
  (*static_cast<std::shared_ptr<InlineMixer> *>(self))->mixInto(info);
  return GST_PAD_PROBE_OK;
}

bool InlineMixer::Side::ready() {
  // A side input's thread and the main flow's each deliver once a packet time, in no fixed order: a
  // side input starts only with two packets and a half in hand, so it never runs dry in the middle of a
  // sound, even when one delivery comes a packet time late. Whatever is left once it stopped coming is
  // played out.
  constexpr size_t kPrime = static_cast<size_t>(kInternalRate) * kSideInputPrimeMs / 1000;
  quietMixes = samples.size() == sizeAtLastMix ? quietMixes + 1 : 0;
  if (!playing && (samples.size() >= kPrime || quietMixes >= kStoppedAfterMixes)) playing = true;
  return playing && !samples.empty();
}

void InlineMixer::mixInto(GstPadProbeInfo *info) {
  std::lock_guard lock(mutex_);
  std::vector<Side *> sounding;
  for (const auto &side : sides_)
    if (side->ready()) sounding.push_back(side.get());
  // The usual call has no side input sounding: its buffers pass untouched.
  if (!sounding.empty()) {
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
      auto *out = reinterpret_cast<int16_t *>(map.data);
      const size_t count = map.size / sizeof(int16_t);
      for (Side *side : sounding) {
        const size_t n = std::min(count, side->samples.size());
        for (size_t i = 0; i < n; ++i) {
          const int sum = out[i] + side->samples[i];
          out[i] = static_cast<int16_t>(std::clamp<int>(sum, std::numeric_limits<int16_t>::min(),
                                                        std::numeric_limits<int16_t>::max()));
        }
        side->samples.erase(side->samples.begin(), side->samples.begin() + static_cast<std::ptrdiff_t>(n));
        if (n < count) side->playing = false;  // ran dry: primed again before it goes on
      }
      gst_buffer_unmap(buffer, &map);
      // Silence may come marked as a gap, which elements downstream need not read: this one is not.
      GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_GAP);
    }
  }
  for (const auto &side : sides_) side->sizeAtLastMix = side->samples.size();
}

}  // namespace vx::media
