// The main window in the program, on a fake clock and a fake window system of 1280 x 800: docking
// and sliding, the pointer at the edge, dragging, snapping, the tray and its balloons, ringing,
// power events, the disabled page, logging in and out, and where its place is written.
#include <gtest/gtest.h>

#include "desktop/core/app/AppDefaults.hpp"
#include "desktop/core/sheet/SheetDefaults.hpp"
#include "desktop/core/app/LocalPage.hpp"
#include "desktop/core/windows/WindowsDefaults.hpp"
#include "desktop/core/app/CVocarixApp.hpp"
#include "desktop/core/frame/FrameDefaults.hpp"
#include "tests/desktop/support/FakeBackends.hpp"
#include "tests/desktop/support/FakeHttpClient.hpp"
#include "tests/desktop/support/FakeUiLoop.hpp"
#include "tests/desktop/support/FakeWindowSystem.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx::desktop {
namespace {

using namespace std::chrono_literals;
using namespace frame;
// Base address of the service whose pages and probes the fake HTTP client answers.
const std::string kBase = "https://svc.test:8443";
// The page loaded at start; the logout test counts its loads in the journal.
const std::string kMainPage = kBase + "/Communicator/communicator.mxml.swf";
const Rect kScreen{0, 0, 1280, 800};
// A 320-pixel column at the right edge of the 1280 x 800 screen: x = 1280 - 320 = 960, full
// height.
const Rect kDockedRight{960, 0, 320, 800};
// A slide is ten steps of 20 ms; the pointer is read every 100 ms and auto-hide checked every 500.
constexpr auto kSlideTime = 10 * 20ms;
// The longest wait from the pointer leaving to the window being slid out: one pointer read (100
// ms), one auto-hide check (500 ms) and a whole slide (200 ms), 800 ms in all.
constexpr auto kLeaveNoticed = 100ms + 500ms + kSlideTime;

// Builds the XML call in the form the page and the frame exchange, both for calls made to the
// frame and for text matched in the journal.
std::string invoke(const std::string& name, const std::string& arguments = "") {
  return "<invoke name=\"" + name + "\" returntype=\"xml\"><arguments>" + arguments + "</arguments></invoke>";
}

class CMainFrameTest : public ::testing::Test {
 protected:
  // Every fake writes to the same journal, so tests can compare the order of events across them,
  // such as destroy after onClose.
  CMainFrameTest()
      : loop_(&journal_), windows_(&journal_, kScreen), movie_(&journal_), http_(loop_, &journal_),
        instance_(&journal_) {}

  // Starts with `settings` stored, the service answering and its page loaded and ready.
  void start(std::initializer_list<std::pair<const char*, int>> settings) {
    // Settings are written before the app is built, so they are read at start.
    for (auto [name, value] : settings) ASSERT_TRUE(Properties().writeInt(name, value));
    Backends backends{loop_, windows_, movie_, http_, dialogs_, instance_, nullptr, VX_DESKTOP_DATA_DIR,
                      ServiceAddress{"svc.test:8443", kBase}};
    backends.tray = &tray_;
    backends.notifier = &notifier_;
    app_ = std::make_unique<CVocarixApp>(backends);
    // Start sends one request to the service; it is answered 200, posted work is run, and one 2500
    // ms poll passes before the Communicator page is up.
    ASSERT_TRUE(app_->InitInstance());
    ASSERT_EQ(http_.pending(), 1u);
    http_.answer(200);
    loop_.runPosted();
    loop_.advance(2500ms);
    ASSERT_EQ(frame().page(), CMainFrame::Page::Communicator);
    // Finishes the load and has the page report onReady, as a real page would.
    pageLoaded();
  }
  void pageLoaded() {
    movie_.finishLoad();
    movie_.pageCall(invoke("onReady"));
    loop_.runPosted();
  }
  CMainFrame& frame() { return *app_->mainFrame(); }
  // Looks the window up on each call, so tests see its current state.
  const test::FakeWindowSystem::Window& window() { return windows_.window(frame().window()); }
  void pointerAt(int x, int y, bool pressed = false) { windows_.movePointer({x, y}, pressed); }
  void slideOutByLeaving() {
    pointerAt(400, 400);
    // With the pointer far from the column, waiting the full leave time must slide it out.
    loop_.advance(kLeaveNoticed);
    ASSERT_TRUE(frame().slidOut());
    ASSERT_FALSE(window().visible);
  }
  // Calls into the page whose text starts with `start` after its name.
  std::size_t pageCalls(const std::string& name, const std::string& start = "") const {
    // Counts calls into the page in the journal; start matches the text right after the quoted
    // name, such as "><arguments><number>1<".
    return journal_.count("callPage <invoke name=\"" + name + "\"" + start);
  }

  vx::test::TempRegistry registry_;
  test::Journal journal_;
  test::FakeUiLoop loop_;
  test::FakeWindowSystem windows_;
  test::FakeMovieHost movie_;
  test::FakeHttpClient http_;
  test::FakeDialogs dialogs_;
  test::FakeSingleInstance instance_;
  test::FakeTray tray_;
  test::FakeNotifier notifier_;
  // Declared last, so the app is destroyed first, while the fakes it points to still exist.
  std::unique_ptr<CVocarixApp> app_;
};

TEST_F(CMainFrameTest, DockedRightIsAFullHeightColumnAboveTheOthersWithoutCorners) {
  start({{"ToolbarMode", 1}, {"ToolbarSide", 2}});
  EXPECT_EQ(window().rect, kDockedRight);
  EXPECT_TRUE(window().visible);
  EXPECT_TRUE(window().keepAbove);
  EXPECT_TRUE(window().skipTaskbar);
  EXPECT_EQ(window().cornerDiameter, 0);
  // The page is told once that the window is docked (argument 1).
  EXPECT_EQ(pageCalls("onToolBarMode", "><arguments><number>1<"), 1u) << "the page learns it is docked";
  // The page's wider size keeps the column's height.
  movie_.pageCall(invoke("changeBrowserSize", "<number>400</number><number>300</number>"));
  // The page's width of 400 is used, the height stays 800, and the right edge stays at the screen
  // edge: x = 1280 - 400 = 880.
  EXPECT_EQ(window().rect, (Rect{880, 0, 400, 800}));
}

TEST_F(CMainFrameTest, StartingMinimizedAppliesToTheFloatingWindowOnly) {
  start({{"ToolbarMode", 1}, {"ToolbarSide", 2}, {"Minimized", 1}});
  // Minimized is ignored for a docked window, which is shown.
  EXPECT_TRUE(window().visible);
}

TEST_F(CMainFrameTest, ADockedWindowOnAMonitorWithAPanelTakesTheWorkArea) {
  // The second monitor has a 40-pixel panel at its top, so its work area starts at y 40 with
  // height 1040.
  windows_.setMonitors({{{0, 0, 1280, 800}, {0, 0, 1280, 800}}, {{1280, 0, 1920, 1080}, {1280, 40, 1920, 1040}}});
  ASSERT_TRUE(Properties().writeInt("WindowPosX", 2000));
  ASSERT_TRUE(Properties().writeInt("WindowPosY", 300));
  // The stored position (2000, 300) lies on the second monitor, so side 0 docks at that monitor's
  // left edge within its work area.
  start({{"ToolbarMode", 1}, {"ToolbarSide", 0}});
  EXPECT_EQ(window().rect, (Rect{1280, 40, 320, 1040}));
}

TEST_F(CMainFrameTest, ThePointerLeavingSlidesItOutAndTheEdgeBringsItBack) {
  start({{"ToolbarMode", 1}, {"ToolbarSide", 2}});
  // Over the window the column stays in, however long.
  pointerAt(1100, 400);  // over the window
  loop_.advance(3s);
  EXPECT_FALSE(frame().slidOut());
  pointerAt(400, 400);
  loop_.advance(kLeaveNoticed);
  EXPECT_TRUE(frame().slidOut());
  EXPECT_FALSE(frame().animating());
  EXPECT_FALSE(window().visible);
  // Each step removes 32 pixels (a tenth of 320); after nine steps 32 are left, and the tenth
  // hides the window while keeping that rect.
  EXPECT_EQ(window().rect, (Rect{1248, 0, 32, 800})) << "the last step with any width";
  // Anywhere but the edge column leaves it out.
  pointerAt(1278, 400);
  loop_.advance(1s);
  EXPECT_TRUE(frame().slidOut());
  pointerAt(1279, 400);
  // One pointer read, a whole slide and one more step.
  loop_.advance(100ms + kSlideTime + 20ms);
  EXPECT_FALSE(frame().slidOut());
  EXPECT_TRUE(window().visible);
  EXPECT_EQ(window().rect, kDockedRight);
  // The pointer is at the edge, inside: it stays.
  loop_.advance(3s);
  EXPECT_FALSE(frame().slidOut());
}

TEST_F(CMainFrameTest, TheSlideStepsEveryTwentyMillisecondsByATenthOfTheWidth) {
  start({{"ToolbarMode", 1}, {"ToolbarSide", 0}});
  frame().command(kCommandSlideOut);
  loop_.advance(20ms);
  // Side 0 is the left edge; each 20 ms step takes 32 pixels off the width: 320, 288, 256.
  EXPECT_EQ(window().rect, (Rect{0, 0, 288, 800}));
  loop_.advance(20ms);
  EXPECT_EQ(window().rect, (Rect{0, 0, 256, 800}));
  EXPECT_TRUE(frame().animating());
  // The slide in does not cut the running slide out short; the remaining eight steps finish it,
  // and a new slide in then restores the full width.
  frame().command(kCommandSlideIn);
  EXPECT_TRUE(frame().animating()) << "a slide in waits for the slide out to end";
  loop_.advance(8 * 20ms);
  EXPECT_FALSE(frame().animating());
  frame().command(kCommandSlideIn);
  loop_.advance(kSlideTime);
  EXPECT_EQ(window().rect, (Rect{0, 0, 320, 800}));
}

TEST_F(CMainFrameTest, NoSlideOutWhileACallRingsOrASecondaryWindowIsOpen) {
  start({{"ToolbarMode", 1}, {"ToolbarSide", 2}});
  // Ringing stops the auto-hide; once it stops, the next leave period slides the column out.
  frame().ringStart();
  pointerAt(400, 400);
  loop_.advance(3s);
  EXPECT_FALSE(frame().slidOut()) << "ringing";
  frame().ringStop();
  loop_.advance(kLeaveNoticed);
  EXPECT_TRUE(frame().slidOut());

  // The edge first brings the column back, so the hook is tested from a slid-in state.
  pointerAt(1279, 400);
  loop_.advance(1s);
  ASSERT_FALSE(frame().slidOut());
  FrameHooks hooks;
  // While the hook reports an open secondary window, leaving does not slide the column out.
  hooks.secondaryWindowsOpen = [] { return true; };
  frame().setHooks(hooks);
  pointerAt(400, 400);
  loop_.advance(3s);
  EXPECT_FALSE(frame().slidOut()) << "a secondary window is open";
}

TEST_F(CMainFrameTest, ATrayClickSlidesItInAndHoldsItForTheGracePeriod) {
  start({{"ToolbarMode", 1}, {"ToolbarSide", 2}});
  slideOutByLeaving();
  // A left tray click slides the column in even though the pointer stays away.
  tray_.click(TrayClick::Left);
  loop_.advance(kSlideTime);
  EXPECT_TRUE(window().visible);
  // The pointer was never over it, yet it stays for four seconds.
  loop_.advance(3500ms);
  EXPECT_FALSE(frame().slidOut());
  // Past the four-second hold, the next auto-hide check slides it out again.
  loop_.advance(1000ms);
  EXPECT_TRUE(frame().slidOut());
}

TEST_F(CMainFrameTest, DraggingPastTheMiddleOrOntoAnotherMonitorDocksThereAndIsWritten) {
  // Two monitors side by side, the second 1920 pixels wide starting at x 1280.
  windows_.setMonitors({{{0, 0, 1280, 800}, {0, 0, 1280, 800}}, {{1280, 0, 1920, 1080}, {1280, 0, 1920, 1080}}});
  start({{"ToolbarMode", 1}, {"ToolbarSide", 2}});
  ASSERT_EQ(window().rect, kDockedRight);
  pointerAt(1100, 300, true);
  // The drag starts with the page's lButtonDown while the pointer is pressed, and the frame
  // follows the pointer on its timer.
  movie_.pageCall(invoke("lButtonDown"));
  pointerAt(700, 300, true);
  loop_.advance(50ms);
  // The middle of the first monitor is x 640; 700 is still on the right half, 600 passes it and
  // docks left.
  EXPECT_EQ(window().rect, kDockedRight) << "not yet past the middle";
  pointerAt(600, 300, true);
  loop_.advance(50ms);
  EXPECT_EQ(window().rect, (Rect{0, 0, 320, 800}));
  EXPECT_EQ(frame().dockSide(), kDockSideLeft);
  pointerAt(2000, 300, true);
  loop_.advance(50ms);
  // The second monitor's middle is 1280 + 960 = 2240; 2000 is left of it, so the column docks at x
  // 1280 with that monitor's full height.
  EXPECT_EQ(window().rect, (Rect{1280, 0, 320, 1080})) << "left half of the other monitor";
  pointerAt(2000, 300, false);
  loop_.advance(50ms);
  Properties stored;
  // Releasing the button ends the drag and writes mode, side and position at once.
  EXPECT_EQ(stored.readInt("ToolbarMode"), 1) << "written when the drag ends, not only at exit";
  EXPECT_EQ(stored.readInt("ToolbarSide"), 0);
  EXPECT_EQ(stored.readInt("WindowPosX"), 1280);
}

TEST_F(CMainFrameTest, AFloatingWindowFollowsTheDragSnapsAndItsPlaceIsWrittenWhenTheDragEnds) {
  start({{"WindowPosX", 480}, {"WindowPosY", 280}});
  // A floating window is 320 x 240 at its stored place.
  ASSERT_EQ(window().rect, (Rect{480, 280, 320, 240}));
  pointerAt(500, 290, true);
  movie_.pageCall(invoke("lButtonDown"));
  pointerAt(420, 200, true);
  loop_.advance(20ms);
  // The pointer's offset in the window (20, 10) is kept: pointer (420, 200) puts the window at
  // (400, 190).
  EXPECT_EQ(window().rect, (Rect{400, 190, 320, 240}));
  pointerAt(30, 20, true);
  loop_.advance(20ms);
  // The offset would put the window at (10, 10); that is snapped to the work area's corner (0, 0).
  EXPECT_EQ(window().rect, (Rect{0, 0, 320, 240})) << "snapped to the work area's corner";
  EXPECT_EQ(Properties().readInt("WindowPosX"), 480) << "not written while the drag goes on";
  pointerAt(30, 20, false);
  loop_.advance(20ms);
  // Only releasing the button writes the snapped place and the floating mode.
  EXPECT_EQ(Properties().readInt("WindowPosX"), 0);
  EXPECT_EQ(Properties().readInt("WindowPosY"), 0);
  EXPECT_EQ(Properties().readInt("ToolbarMode"), 0);
}

TEST_F(CMainFrameTest, ChangingTheModeRedrawsTheWindowAndWritesTheModeAtOnce) {
  start({});
  // A floating window has 15-pixel rounded corners.
  EXPECT_EQ(window().cornerDiameter, 15);
  EXPECT_FALSE(window().skipTaskbar) << "a floating window has a task bar button";
  frame().setDocked(true);
  loop_.runPosted();
  // Docking from the default side gives a left column of the full screen height.
  EXPECT_EQ(window().rect, (Rect{0, 0, 320, 800}));
  EXPECT_EQ(window().cornerDiameter, 0);
  EXPECT_TRUE(window().keepAbove);
  // The mode is written and the page told as soon as it changes.
  EXPECT_EQ(Properties().readInt("ToolbarMode"), 1);
  EXPECT_EQ(pageCalls("onToolBarMode", "><arguments><number>1<"), 1u);
  frame().setDocked(false);
  // Undocking centres 320 x 240 on 1280 x 800: ((1280 - 320) / 2, (800 - 240) / 2) = (480, 280).
  EXPECT_EQ(window().rect, (Rect{480, 280, 320, 240})) << "centred";
  EXPECT_EQ(window().cornerDiameter, 15);
  EXPECT_FALSE(window().keepAbove);
  EXPECT_EQ(Properties().readInt("ToolbarMode"), 0);
}

TEST_F(CMainFrameTest, TheTrayMenuStartsWithOpenAndItsCommandsReachTheFrame) {
  start({});
  ASSERT_TRUE(tray_.shown);
  EXPECT_EQ(tray_.icon, kTrayIconNormal);
  EXPECT_EQ(tray_.tip, "vocarix communicator");
  std::vector<std::pair<std::string, int>> menu;
  for (const TrayMenuItem& item : tray_.menu) menu.emplace_back(item.label, item.command);
  // Separators are empty labels with command 0.
  EXPECT_EQ(menu, (std::vector<std::pair<std::string, int>>{{"Open", 101},
                                                             {"Configure...", 102},
                                                             {"", 0},
                                                             {"Login...", 104 - 1},
                                                             {"Logout...", 104},
                                                             {"Exit", 105},
                                                             {"", 0},
                                                             {"About", 16}}));
  tray_.choose(kCommandAbout);
  EXPECT_EQ(dialogs_.abouts.size(), 1u);
  tray_.choose(kCommandExit);
  // Exit removes the tray icon at once and quits the loop a second later.
  EXPECT_FALSE(tray_.shown) << "the icon goes first";
  loop_.advance(1s);
  EXPECT_TRUE(loop_.quitCalled());
}

// The exit: the icon goes, the window hides, a page with a session is told to close it, and a
// second later the window goes and its settings are written.
TEST_F(CMainFrameTest, ExitTellsALoggedInPageBeforeTheWindowGoes) {
  // The page reports a session with onConnected before the exit.
  start({});
  movie_.pageCall(invoke("onConnected"));
  loop_.runPosted();
  frame().setDocked(true);
  tray_.choose(kCommandExit);
  EXPECT_FALSE(window().visible);
  // The window is hidden and the page told to close before destroy; find gives -1 while no destroy
  // is logged.
  EXPECT_EQ(pageCalls("onClose"), 1u);
  EXPECT_EQ(journal_.find("destroy"), -1);
  loop_.advance(1000ms);
  // Destroy comes a second later, after the onClose call.
  EXPECT_GT(journal_.find("destroy"), journal_.find("callPage <invoke name=\"onClose\""));
  app_->ExitInstance();
  // ExitInstance does not tell the page again, and the docked mode is written.
  EXPECT_EQ(pageCalls("onClose"), 1u) << "told once";
  EXPECT_EQ(Properties().readInt("ToolbarMode"), 1);
}

TEST_F(CMainFrameTest, ARefusedProxyLoginOpensTheSettingsOnTheProxyPage) {
  start({});
  std::vector<int> pages;
  FrameHooks hooks;
  // Records each settings page the frame asks to open.
  hooks.openSettings = [&](int page) { pages.push_back(page); };
  frame().setHooks(hooks);
  tray_.choose(kCommandSettings);
  while (http_.pending() == 0) loop_.advance(1s);
  // A 407 answer to the settings request shows one message box and opens the settings on the logon
  // page, then the proxy page.
  http_.answer(407);
  loop_.runPosted();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(pages, (std::vector<int>{kLogonPage, kProxyPage}));
}

TEST_F(CMainFrameTest, AFloatingWindowIsToggledByTrayClicks) {
  start({});
  ASSERT_TRUE(window().visible);
  // A floating window is hidden and shown again by left tray clicks.
  tray_.click(TrayClick::Left);
  EXPECT_FALSE(window().visible);
  tray_.click(TrayClick::Left);
  EXPECT_TRUE(window().visible);
}

TEST_F(CMainFrameTest, BalloonsForALostAndARecoveredConnectionAndALogin) {
  // Balloons are on, and a login shows one and sets the logged-in icon.
  start({{"ShowBubbles", 1}});
  movie_.pageCall(invoke("onConnected"));
  loop_.runPosted();
  EXPECT_EQ(tray_.icon, kTrayIconLoggedIn);
  ASSERT_EQ(notifier_.balloons.size(), 1u);
  EXPECT_EQ(notifier_.balloons[0].text, "Login successful");
  // The service stops answering: its probes fail until it is lost for more than five polls.
  loop_.advance(60s - 2500ms);
  while (http_.pending() == 0) loop_.advance(100ms);
  // The first failed probe; the following six polls of 2500 ms mark the service as lost.
  http_.fail();
  loop_.runPosted();
  loop_.advance(6 * 2500ms);
  EXPECT_EQ(frame().connectionState(), kNotConnected);
  EXPECT_EQ(tray_.icon, kTrayIconLost);
  EXPECT_EQ(frame().page(), CMainFrame::Page::NoConnection);
  // More failed polls follow, yet only one lost balloon is shown.
  loop_.advance(10 * 2500ms);
  while (http_.pending()) {
    http_.fail();
    loop_.runPosted();
  }
  ASSERT_EQ(notifier_.balloons.size(), 2u) << "the lost balloon shows once";
  EXPECT_EQ(notifier_.balloons[1].title, "Error");
  EXPECT_EQ(notifier_.balloons[1].text, "Connection has been lost");
  EXPECT_EQ(notifier_.balloons[1].icon, BalloonIcon::Error);
  while (http_.pending() == 0) loop_.advance(100ms);
  // The first answered probe shows the recovered balloon and restores the normal icon; the
  // Communicator page comes back only after a further four seconds.
  http_.answer(200);
  loop_.runPosted();
  loop_.advance(2500ms);
  ASSERT_EQ(notifier_.balloons.size(), 3u);
  EXPECT_EQ(notifier_.balloons[2].text, "Connection has been recovered");
  EXPECT_EQ(tray_.icon, kTrayIconNormal);
  EXPECT_NE(frame().page(), CMainFrame::Page::Communicator);
  loop_.advance(4000ms);
  EXPECT_EQ(frame().page(), CMainFrame::Page::Communicator);
}

TEST_F(CMainFrameTest, NoBalloonsWhenTheyAreOff) {
  // With balloons off the icon still changes, but no balloon is shown.
  start({{"ShowBubbles", 0}});
  movie_.pageCall(invoke("onConnected"));
  loop_.runPosted();
  EXPECT_EQ(tray_.icon, kTrayIconLoggedIn);
  EXPECT_TRUE(notifier_.balloons.empty());
}

TEST_F(CMainFrameTest, RingingStartsTheBeeperOnceAndAnOfferedCallBringsTheWindowIn) {
  start({{"ToolbarMode", 1}, {"ToolbarSide", 2}});
  int starts = 0, stops = 0;
  FrameHooks hooks;
  hooks.beeperStart = [&] { ++starts; };
  hooks.beeperStop = [&] { ++stops; };
  frame().setHooks(hooks);
  slideOutByLeaving();
  frame().bringUpForCall();
  frame().ringStart();
  // A second ringStart does not start the beeper again, and a second ringStop does not stop it
  // again.
  frame().ringStart();
  // bringUpForCall slides the column in, and while the call rings it stays in, with the pointer
  // away.
  loop_.advance(kSlideTime);
  EXPECT_TRUE(window().visible);
  EXPECT_EQ(window().rect, kDockedRight);
  loop_.advance(6s);
  EXPECT_FALSE(frame().slidOut()) << "the pointer is away, but the call rings";
  EXPECT_EQ(starts, 1);
  frame().ringStop();
  frame().ringStop();
  EXPECT_EQ(stops, 1);
  // After the call the column slides out within one slide time, without waiting for the pointer.
  frame().endOfCallHide();
  loop_.advance(kSlideTime);
  EXPECT_TRUE(frame().slidOut());
}

TEST_F(CMainFrameTest, SuspendShowsNoConnectionAndSkipsPollsUntilResume) {
  start({});
  // Suspend shows NoConnection and the lost icon at once, and no poll runs until resume.
  frame().suspend();
  EXPECT_EQ(frame().page(), CMainFrame::Page::NoConnection);
  EXPECT_EQ(tray_.icon, kTrayIconLost);
  loop_.advance(10s);
  EXPECT_EQ(frame().page(), CMainFrame::Page::NoConnection) << "no poll while suspended";
  frame().resume();
  EXPECT_EQ(tray_.icon, kTrayIconNormal);
  // After resume, one poll brings the Communicator page back.
  loop_.advance(2500ms);
  EXPECT_EQ(frame().page(), CMainFrame::Page::Communicator);
}

TEST_F(CMainFrameTest, TheDisabledPageWaitsForAnIdleLineAndStays) {
  start({});
  bool enabled = true, idle = false;
  FrameHooks hooks;
  hooks.sipClientEnabled = [&] { return enabled; };
  hooks.lineIdle = [&] { return idle; };
  frame().setHooks(hooks);
  // The switch waits while the hook reports a call under way, and happens within 500 ms of the
  // line going idle.
  frame().switchToDisabled();
  loop_.advance(2s);
  EXPECT_EQ(frame().page(), CMainFrame::Page::Communicator) << "a call is under way";
  idle = true;
  loop_.advance(500ms);
  EXPECT_EQ(frame().page(), CMainFrame::Page::Disabled);
  // The local disabled page is loaded with the app's texts, and the switch timer is stopped.
  EXPECT_EQ(movie_.html(), renderLocalPage(VX_DESKTOP_DATA_DIR, kDisabledPage, app_->strings()));
  EXPECT_FALSE(loop_.timerRunning(kDisabledSwitchTimer));
  movie_.finishLoad();
  loop_.advance(30s);
  // Once the disabled page is up, no later poll replaces it.
  EXPECT_EQ(frame().page(), CMainFrame::Page::Disabled) << "disabled mode stays";
}

TEST_F(CMainFrameTest, LogoutOnlyAfterALoginAndThenNoAutomaticLogin) {
  start({{"AutoLogon", 1}});
  // AutoLogon makes the loaded page log in once.
  EXPECT_EQ(pageCalls("desktopLogin"), 1u);
  movie_.pageCall(invoke("logOut"));
  loop_.runPosted();
  loop_.advance(2s);
  // A logOut before any login does nothing: the main page is loaded only once.
  EXPECT_EQ(journal_.count("load " + kMainPage), 1u) << "never logged in: nothing happens";
  movie_.pageCall(invoke("onConnected"));
  loop_.runPosted();
  movie_.pageCall(invoke("logOut"));
  loop_.runPosted();
  // After a login, logOut tells the page to close, and the main page is reloaded a second later.
  EXPECT_EQ(pageCalls("onClose"), 1u);
  EXPECT_EQ(journal_.count("load " + kMainPage), 1u) << "the page gets a second to close";
  loop_.advance(1000ms);
  EXPECT_EQ(journal_.count("load " + kMainPage), 2u);
  pageLoaded();
  // After a logout by the user the reloaded page does not log in by itself; the login command
  // loads it again, and that load logs in.
  EXPECT_EQ(pageCalls("desktopLogin"), 1u) << "logged out by the user: no automatic login";
  frame().command(kCommandLogin);
  pageLoaded();
  EXPECT_EQ(pageCalls("desktopLogin"), 2u);
}

}  // namespace
}  // namespace vx::desktop
