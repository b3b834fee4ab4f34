/*
 * Checks CWindowManager with a fake popup factory whose windows write into PopupRecord entries
 * keyed by title. A record outlives its window and shows whether it was destroyed. The manager is
 * built lazily on first use, so a test can set effects_ or reachable_ first. Its context also
 * supplies the service base, a local disabled page, the main frame's rect (640,100 320x240) and a
 * page-call handler. Timed steps run only when the fake loop is advanced, and posted tasks run
 * only through runPosted or an advance.
 */
#include "desktop/core/windows/CWindowManager.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "desktop/core/bridge/BridgeDefaults.hpp"
#include "desktop/core/windows/WindowsDefaults.hpp"
#include "tests/desktop/support/FakeUiLoop.hpp"

namespace vx::desktop {
namespace {

using namespace std::chrono_literals;

// Popup windows as records: what was loaded, the opacities set, and whether each still exists.
struct PopupRecord {
  std::string title;
  Rect rect;
  int corner = 0;
  bool keepAbove = false;
  std::string loaded;
  std::vector<int> opacities;
  bool shown = false;
  // Cleared by the FakePopup destructor, so it shows when the manager destroyed the window.
  bool exists = true;
  int presented = 0;
  // The handlers the manager passed to create, so a test can fire a page call or a close request
  // itself.
  PopupWindow::Events events;
  // Set by followPointer. Calling it acts as a pointer move during a drag.
  std::function<void(Point)> follow;
};

class FakePopup final : public PopupWindow {
 public:
  // Holds a reference into FakePopups::records. std::map keeps element addresses stable when other
  // titles are inserted, so the reference stays valid while more windows are made.
  explicit FakePopup(PopupRecord& record) : r_(record) {}
  ~FakePopup() override { r_.exists = false; }
  void loadUrl(const std::string& url) override { r_.loaded = url; }
  void loadHtml(const std::string& html, const std::string& base) override { r_.loaded = base + " " + html; }
  Rect rect() const override { return r_.rect; }
  void setRect(const Rect& rect) override { r_.rect = rect; }
  void setOpacity(int alpha) override { r_.opacities.push_back(alpha); }
  void show() override { r_.shown = true; }
  void hide() override { r_.shown = false; }
  void present() override { ++r_.presented; }
  bool followPointer(std::function<void(Point)> moved) override {
    r_.follow = std::move(moved);
    return true;
  }

 private:
  PopupRecord& r_;
};

class FakePopups final : public PopupWindows {
 public:
  std::unique_ptr<PopupWindow> create(const PopupSpec& spec, PopupWindow::Events events) override {
    // fail makes creation return null, like a window that cannot be made.
    if (fail) return nullptr;
    PopupRecord& r = records[spec.title];
    r = PopupRecord{};
    r.title = spec.title;
    r.rect = spec.rect;
    r.corner = spec.cornerDiameter;
    r.keepAbove = spec.keepAbove;
    r.events = std::move(events);
    return std::make_unique<FakePopup>(r);
  }
  Point pointer() const override { return pointerAt; }
  // The same work area whatever the point.
  Rect workAreaAt(Point) const override { return {0, 0, 1280, 770}; }

  std::map<std::string, PopupRecord> records;
  Point pointerAt;
  bool fail = false;
};

class CWindowManagerTest : public ::testing::Test {
 protected:
  CWindowManager& manager() {
    if (!manager_) {
      manager_ = std::make_unique<CWindowManager>(WindowManagerContext{
          loop_, popups_, [this] { return effects_; },
          [this]() -> std::optional<std::string> {
            if (!reachable_) return std::nullopt;
            return std::string("https://service.test");
          },
          [] { return LocalPageText{"<p>disabled</p>", "file:///data/"}; }, [] { return Rect{640, 100, 320, 240}; },
          [this](const std::string& xml, bridge::MovieKind kind, bridge::HostWindow& host) -> std::optional<std::string> {
            calls_.push_back(host.title() + " " + std::to_string(static_cast<int>(kind)) + " " + xml);
            return std::nullopt;
          }});
    }
    return *manager_;
  }
  bool open(const std::string& name, const std::string& title, Rect frame = {960, 100, 200, 300}) {
    // Every window opens with _C_ and the given frame, by default 200x300 at 960,100.
    bridge::SecondaryWindowSpec spec{name, "_C_", title, {frame.x, frame.y, frame.width, frame.height}, false};
    return manager().open(spec);
  }
  // at throws for a title that was never created, which fails the test.
  PopupRecord& record(const std::string& title) { return popups_.records.at(title); }

  test::FakeUiLoop loop_;
  FakePopups popups_;
  bool effects_ = true;
  bool reachable_ = true;
  std::vector<std::string> calls_;
  std::unique_ptr<CWindowManager> manager_;
};

// Billing and search load their own pages under /Communicator/. The card named
// _CContactCardWnd_bob loads the contact card page with the secondary corner diameter.
TEST_F(CWindowManagerTest, EachKindLoadsItsPageInARoundedWindow) {
  ASSERT_TRUE(open(bridge::kBillingWindow, "vmBilling"));
  ASSERT_TRUE(open(bridge::kSearchWindow, "vmSearch"));
  ASSERT_TRUE(open("_CContactCardWnd_bob", "bob"));
  EXPECT_EQ(record("vmBilling").loaded, "https://service.test/Communicator/billing.mxml.swf");
  EXPECT_EQ(record("vmSearch").loaded, "https://service.test/Communicator/search.mxml.swf");
  EXPECT_EQ(record("bob").loaded, "https://service.test/Communicator/contactcard.mxml.swf");
  EXPECT_EQ(record("bob").corner, kSecondaryCornerDiameter);
  EXPECT_TRUE(manager().isOpen("_CContactCardWnd_bob"));
  // A card's page calls run through the card table, with the card as their window.
  record("bob").events.pageCall("<invoke/>");
  EXPECT_EQ(calls_, std::vector<std::string>{"bob 2 <invoke/>"});
}

TEST_F(CWindowManagerTest, AnUnreachableServiceGivesTheLocalDisabledPage) {
  reachable_ = false;
  ASSERT_TRUE(open(bridge::kSearchWindow, "vmSearch"));
  // With no service base, the local page arrives through loadHtml, which the fake records as base,
  // a space, then the HTML.
  EXPECT_EQ(record("vmSearch").loaded, "file:///data/ <p>disabled</p>");
}

TEST_F(CWindowManagerTest, AWindowThatCannotBeMadeIsNotRegistered) {
  popups_.fail = true;
  EXPECT_FALSE(open(bridge::kSearchWindow, "vmSearch"));
  // A failed creation leaves no entry, so isOpen is false.
  EXPECT_FALSE(manager().isOpen(bridge::kSearchWindow));
}

TEST_F(CWindowManagerTest, WithEffectsItShowsTransparentAndFadesInOnceOnComplete) {
  ASSERT_TRUE(open(bridge::kSearchWindow, "vmSearch"));
  PopupRecord& r = record("vmSearch");
  EXPECT_TRUE(r.shown);
  // With effects on, the window is shown at once at opacity 0 and waits for FadeIn.
  EXPECT_EQ(r.opacities, std::vector<int>{0});
  manager().find(bridge::kSearchWindow)->post(bridge::HostMessage::FadeIn);
  manager().find(bridge::kSearchWindow)->post(bridge::HostMessage::FadeIn);  // a second request does nothing
  loop_.advance(1000ms);
  // Rises by 80 per step and is capped at 255: 0, 80, 160, 240, 255. The second FadeIn adds no
  // further steps.
  EXPECT_EQ(r.opacities, (std::vector<int>{0, 80, 160, 240, 255}));
}

TEST_F(CWindowManagerTest, WithoutEffectsItWaitsForItsPageAndNeverFades) {
  effects_ = false;
  ASSERT_TRUE(open(bridge::kSearchWindow, "vmSearch"));
  PopupRecord& r = record("vmSearch");
  EXPECT_FALSE(r.shown);
  manager().find(bridge::kSearchWindow)->post(bridge::HostMessage::FadeIn);
  loop_.advance(1000ms);
  EXPECT_TRUE(r.opacities.empty());
  // A close by the program destroys it at once.
  manager().close(bridge::kSearchWindow);
  EXPECT_FALSE(manager().isOpen(bridge::kSearchWindow));
  loop_.runPosted();
  // The destruction is posted, so it takes effect only once runPosted has run.
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(manager().closingCount(), 0u);
}

TEST_F(CWindowManagerTest, AProgramCloseFadesOutInFourStepsThenDestroys) {
  ASSERT_TRUE(open(bridge::kBillingWindow, "vmBilling"));
  PopupRecord& r = record("vmBilling");
  r.opacities.clear();
  manager().close(bridge::kBillingWindow);
  EXPECT_FALSE(manager().isOpen(bridge::kBillingWindow));
  EXPECT_EQ(manager().closingCount(), 1u);
  // The fade falls by 80 per step from 255: 175, 95 and 15 after 150 ms, then 0 and the
  // destruction by 250 ms.
  loop_.advance(150ms);
  EXPECT_TRUE(r.exists) << "still fading after three steps";
  loop_.advance(100ms);
  EXPECT_EQ(r.opacities, (std::vector<int>{175, 95, 15, 0}));
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(manager().closingCount(), 0u);
}

// A close request from the desktop arrives inside the window's own handler: the window must not be
// destroyed there, even once the program has closed it, but after the handler has returned.
TEST_F(CWindowManagerTest, ADesktopCloseRequestNeverDestroysTheWindowInsideItsHandler) {
  effects_ = false;
  ASSERT_TRUE(open(bridge::kSearchWindow, "vmSearch"));
  PopupRecord& r = record("vmSearch");
  manager().close(bridge::kSearchWindow);
  // The close request arrives after the program's close. The window still exists until the posted
  // destruction runs.
  r.events.closeRequest();
  EXPECT_TRUE(r.exists);
  loop_.runPosted();
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(manager().closingCount(), 0u);
}

TEST_F(CWindowManagerTest, AUserCloseRequestIsIgnored) {
  ASSERT_TRUE(open(bridge::kSearchWindow, "vmSearch"));
  // With effects on, a close request from the desktop is dropped and the window stays open.
  record("vmSearch").events.closeRequest();
  loop_.advance(1000ms);
  EXPECT_TRUE(record("vmSearch").exists);
  EXPECT_TRUE(manager().isOpen(bridge::kSearchWindow));
}

TEST_F(CWindowManagerTest, DestroyAllTakesOpenAndClosingWindows) {
  ASSERT_TRUE(open(bridge::kSearchWindow, "vmSearch"));
  ASSERT_TRUE(open(bridge::kBillingWindow, "vmBilling"));
  manager().close(bridge::kBillingWindow);
  // Reaches both the open search window and the billing window that is still fading out.
  manager().destroyAll();
  EXPECT_FALSE(record("vmSearch").exists);
  EXPECT_FALSE(record("vmBilling").exists);
  EXPECT_FALSE(manager().anyOpen());
  loop_.advance(1000ms);  // nothing left to tick
}

TEST_F(CWindowManagerTest, DraggingACardNearTheMainFrameSnapsItFlush) {
  ASSERT_TRUE(open("_CContactCardWnd_bob", "bob", {1000, 150, 200, 300}));
  PopupRecord& r = record("bob");
  popups_.pointerAt = {1010, 160};
  // The pointer at 1010,160 is 10,10 inside the card's corner, and that offset is kept during the
  // drag. A pointer at 984 puts the left edge at 974, 14 px from the frame's right edge at 640+320
  // = 960, so the card snaps to 960. A pointer at 985 gives 975, 15 px away, so it stays there.
  manager().find("_CContactCardWnd_bob")->beginMove();
  ASSERT_TRUE(r.follow);
  r.follow({984, 170});  // left edge 14 px right of the frame's right edge (960)
  EXPECT_EQ(r.rect, (Rect{960, 160, 200, 300}));
  r.follow({985, 170});  // 15 px: no snap
  EXPECT_EQ(r.rect, (Rect{975, 160, 200, 300}));
}

TEST_F(CWindowManagerTest, ShowAllAndBringAllToFrontReachOnlyOpenWindows) {
  ASSERT_TRUE(open(bridge::kSearchWindow, "vmSearch"));
  ASSERT_TRUE(open(bridge::kBillingWindow, "vmBilling"));
  manager().close(bridge::kBillingWindow);
  manager().showAll(false);
  EXPECT_FALSE(record("vmSearch").shown);
  EXPECT_TRUE(record("vmBilling").shown) << "a closing window is left to its fade";
  manager().showAll(true);
  manager().bringAllToFront();
  EXPECT_TRUE(record("vmSearch").shown);
  EXPECT_EQ(record("vmSearch").presented, 1);
  // bringAllToFront skips the closing billing window just as showAll does.
  EXPECT_EQ(record("vmBilling").presented, 0);
}

TEST_F(CWindowManagerTest, OnlyTheBillingWindowHasAnExportBuffer) {
  ASSERT_TRUE(open(bridge::kBillingWindow, "vmBilling"));
  ASSERT_TRUE(open(bridge::kSearchWindow, "vmSearch"));
  // Only billing returns a non-null buffer; search returns null.
  EXPECT_NE(manager().find(bridge::kBillingWindow)->exportBuffer(), nullptr);
  EXPECT_EQ(manager().find(bridge::kSearchWindow)->exportBuffer(), nullptr);
}

}  // namespace
}  // namespace vx::desktop
