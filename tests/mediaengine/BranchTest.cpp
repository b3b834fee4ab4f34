// A branch fed by a tee: the tee's pad must have its stream started before the branch is linked,
// or the stream's buffers reach the branch with no start (a GStreamer warning, fatal here as in the
// engine's other tests, and a branch that was never told its stream).
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>

#include "mediaengine/engine/Branch.hpp"
#include "mediaengine/engine/GstPtr.hpp"

namespace vx::media {
namespace {

// A tee in a playing pipeline, fed from a pad of the test's own.
class FedTee : public ::testing::Test {
 protected:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    pipeline_ = gst_pipeline_new("branch-test");
    tee_ = gst_element_factory_make("tee", "tee");
    g_object_set(tee_, "allow-not-linked", TRUE, nullptr);
    gst_bin_add(GST_BIN(pipeline_), tee_);
    feeder_ = gst_pad_new("feeder", GST_PAD_SRC);
    GstPtr<GstPad> input(gst_element_get_static_pad(tee_, "sink"));
    ASSERT_EQ(gst_pad_link(feeder_, input.get()), GST_PAD_LINK_OK);
    gst_pad_set_active(feeder_, TRUE);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  void TearDown() override {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_pad_set_active(feeder_, FALSE);
    gst_object_unref(feeder_);
    gst_object_unref(pipeline_);
  }

  void startStream() { ASSERT_TRUE(gst_pad_push_event(feeder_, gst_event_new_stream_start("stream"))); }
  void sendAudio() {
    GstPtr<GstCaps> caps(gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,rate=16000,channels=1"));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(feeder_, gst_event_new_caps(caps.get()));
    gst_pad_push_event(feeder_, gst_event_new_segment(&segment));
    gst_pad_push(feeder_, gst_buffer_new_allocate(nullptr, 640, nullptr));
  }

  // A branch of one sink fed by the tee, not yet playing; its sink.
  GstElement *branchFromTee(Branch &branch) {
    branch.bin = pipeline_;
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    EXPECT_TRUE(branch.addChain({sink}));
    EXPECT_TRUE(branch.linkFromTee(tee_, sink));
    return sink;
  }

  GstElement *pipeline_ = nullptr, *tee_ = nullptr;
  GstPad *feeder_ = nullptr;
};

// Counts the buffers reaching a pad, and whether the stream had started on it when they did.
struct Arrivals {
  std::atomic<int> buffers{0}, unstarted{0};
  static GstPadProbeReturn seen(GstPad *pad, GstPadProbeInfo *, gpointer self) {
    auto *arrivals = static_cast<Arrivals *>(self);
    GstEvent *started = gst_pad_get_sticky_event(pad, GST_EVENT_STREAM_START, 0);
    if (started) gst_event_unref(started);
    else ++arrivals->unstarted;
    ++arrivals->buffers;
    return GST_PAD_PROBE_OK;
  }
};

TEST_F(FedTee, APadThatMissedTheStreamsStartIsReplacedBeforeTheBranchIsLinked) {
  startStream();
  Branch branch;
  GstElement *sink = branchFromTee(branch);
  // As a pad requested while the start passed the tee is left: the tee has the start, its pad not.
  GstPad *requested = branch.teePads.back().second.get();
  gst_pad_set_active(requested, FALSE);
  gst_pad_set_active(requested, TRUE);
  ASSERT_TRUE(branch.play());
  Arrivals arrivals;
  GstPtr<GstPad> into(gst_element_get_static_pad(sink, "sink"));
  gst_pad_add_probe(into.get(), GST_PAD_PROBE_TYPE_BUFFER, Arrivals::seen, &arrivals, nullptr);
  sendAudio();
  EXPECT_EQ(arrivals.buffers.load(), 1);
  EXPECT_EQ(arrivals.unstarted.load(), 0);
  branch.remove();
}

TEST_F(FedTee, APadThatHasTheStreamsStartIsKept) {
  startStream();
  Branch branch;
  GstElement *sink = branchFromTee(branch);
  GstPad *requested = branch.teePads.back().second.get();
  ASSERT_TRUE(branch.play());
  ASSERT_EQ(branch.teePads.size(), 1u);
  EXPECT_EQ(branch.teePads.back().second.get(), requested);
  GstPtr<GstPad> peer(gst_pad_get_peer(requested));
  GstPtr<GstPad> into(gst_element_get_static_pad(sink, "sink"));
  EXPECT_EQ(peer.get(), into.get());
  branch.remove();
}

}  // namespace
}  // namespace vx::media
