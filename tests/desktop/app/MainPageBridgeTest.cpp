// The main page's bridge in the program: the page's calls reach the main table, the program's
// calls reach the page only once it has both loaded and said it is ready, boxes are shown after
// the call that posted them, and logging out stops the phone and tells the page.
#include <gtest/gtest.h>

#include "desktop/core/app/AppDefaults.hpp"
#include "desktop/core/app/CVocarixApp.hpp"
#include "tests/desktop/support/FakeBackends.hpp"
#include "tests/desktop/support/FakeHttpClient.hpp"
#include "tests/desktop/support/FakeUiLoop.hpp"
#include "tests/desktop/support/FakeWindowSystem.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx::desktop {
namespace {

using namespace std::chrono_literals;
const std::string kBase = "https://svc.test:8443";

// Wraps a call in the page's invoke XML; the arguments are inserted as given, so tests must pass
// already-formed argument elements.
std::string invoke(const std::string& name, const std::string& arguments = "") {
  return "<invoke name=\"" + name + "\" returntype=\"xml\"><arguments>" + arguments + "</arguments></invoke>";
}

class MainPageBridgeTest : public ::testing::Test {
 protected:
  MainPageBridgeTest()
      : loop_(&journal_), windows_(&journal_), movie_(&journal_), http_(loop_, &journal_), instance_(&journal_) {}

  // Answers the first probe with 200, and the first poll then loads the service's page, which has
  // not finished loading when each test starts.
  void SetUp() override {
    app_ = std::make_unique<CVocarixApp>(Backends{loop_, windows_, movie_, http_, dialogs_, instance_, nullptr,
                                                  VX_DESKTOP_DATA_DIR, ServiceAddress{"svc.test:8443", kBase}});
    ASSERT_TRUE(app_->InitInstance());
    ASSERT_EQ(http_.pending(), 1u);
    http_.answer(200);
    loop_.runPosted();
    loop_.advance(2500ms);  // the first poll loads the service's main page
    ASSERT_EQ(app_->mainFrame()->page(), CMainFrame::Page::Communicator);
  }

  std::size_t pageCalls() const { return journal_.count("callPage"); }
  std::string lastPageCall() const {
    for (auto it = journal_.entries.rbegin(); it != journal_.entries.rend(); ++it) {
      // The "callPage " prefix is 9 characters long, so only the XML sent to the page is returned;
      // if the page was never called, the result is empty.
      if (it->rfind("callPage ", 0) == 0) return it->substr(9);
    }
    return "";
  }

  vx::test::TempRegistry registry_;
  test::Journal journal_;
  test::FakeUiLoop loop_;
  test::FakeWindowSystem windows_;
  test::FakeMovieHost movie_;
  test::FakeHttpClient http_;
  test::FakeDialogs dialogs_;
  test::FakeSingleInstance instance_;
  std::unique_ptr<CVocarixApp> app_;
};

// The stored credentials reach the page escaped, and the page logs in by itself with AutoLogon.
void expectHandshake(const test::Journal& journal) {
  // Exactly three calls must reach the page, in this order: toolbar mode, credentials, then login.
  ASSERT_EQ(journal.count("callPage"), 3u);
  int mode = journal.find("callPage <invoke name=\"onToolBarMode\"><arguments><number>0</number>");
  int credentials = journal.find("callPage <invoke name=\"desktopCredentials\"><arguments>"
                                 "<string>al&lt;i&gt;ce</string><string>p&amp;&quot;w&apos;</string>");
  int login = journal.find("callPage <invoke name=\"desktopLogin\">");
  EXPECT_NE(mode, -1);
  EXPECT_GT(credentials, mode);
  EXPECT_GT(login, credentials);
}

void storeAlice() {
  // The name and the key contain all five XML special characters, so the handshake shows that each
  // one is escaped.
  ASSERT_TRUE(Properties().writeCredential("Name", "al<i>ce"));
  ASSERT_TRUE(Properties().writeCredential("Key", "p&\"w'"));
  ASSERT_TRUE(Properties().writeInt("AutoLogon", 1));
}

// Window effects are on by default; the main page's "onComplete" still shows the frame at once.
TEST_F(MainPageBridgeTest, OnCompleteShowsTheMainFrameWithEffectsOn) {
  ASSERT_TRUE(app_->cache().windowEffects);
  WindowId frame = app_->mainFrame()->window();
  // Hidden first, so that onComplete alone has to show the frame and bring it forward.
  windows_.hide(frame);
  movie_.pageCall(invoke("onComplete"));
  loop_.runPosted();
  EXPECT_TRUE(windows_.window(frame).visible);
  EXPECT_EQ(windows_.window(frame).presented, 1);
}

TEST_F(MainPageBridgeTest, AReadyCallBeforeTheLoadHasEndedWaitsForIt) {
  storeAlice();
  // Even though the page says it is ready, nothing is sent while the load has not finished; the
  // handshake follows once the load ends.
  movie_.pageCall(invoke("onReady"));
  loop_.runPosted();
  EXPECT_EQ(pageCalls(), 0u) << "nothing reaches a page still loading";
  movie_.finishLoad();
  loop_.runPosted();
  expectHandshake(journal_);
}

TEST_F(MainPageBridgeTest, ALoadedPageGetsNothingUntilItSaysItIsReady) {
  storeAlice();
  movie_.finishLoad();
  loop_.runPosted();
  EXPECT_EQ(pageCalls(), 0u);
  // Only this ready call, after the finished load, lets the handshake through.
  movie_.pageCall(invoke("onReady"));
  loop_.runPosted();
  loop_.runPosted();
  expectHandshake(journal_);
  // Said twice, the handshake is not repeated.
  movie_.pageCall(invoke("onReady"));
  loop_.runPosted();
  loop_.runPosted();
  EXPECT_EQ(pageCalls(), 3u);
}

TEST_F(MainPageBridgeTest, AWrongParameterBoxIsShownOnlyAfterTheCallHasReturned) {
  movie_.finishLoad();
  // The page's call gets its reply at once, and the error box waits for the posted tasks to run.
  std::optional<std::string> reply = movie_.pageCall(invoke("setBeeper", "<string>yes</string>"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(dialogs_.boxes.empty()) << "no box inside the page's call";
  loop_.runPosted();
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, "Wrong setBeeper parameter");
}

TEST_F(MainPageBridgeTest, MalformedXmlGetsNoReplyAndRunsNothing) {
  movie_.finishLoad();
  // The arguments element is never closed, so there is no reply and closeMainWindow must not run.
  EXPECT_FALSE(movie_.pageCall("<invoke name=\"closeMainWindow\"><arguments>").has_value());
  loop_.runPosted();
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_FALSE(app_->mainFrame()->exiting());
}

TEST_F(MainPageBridgeTest, ThePageResizesTheWindowAndSizesThatAreNotPositiveAreIgnored) {
  movie_.finishLoad();
  // A valid resize is answered with zero and sets the height.
  EXPECT_EQ(movie_.pageCall(invoke("changeBrowserSize", "<number>320</number><number>520</number>")),
            "<Number>0</Number>");
  WindowId window = app_->mainFrame()->window();
  EXPECT_EQ(windows_.window(window).rect.height, 520);
  // A negative height and a NaN width are both dropped, so the earlier height of 520 remains.
  movie_.pageCall(invoke("changeBrowserSize", "<number>320</number><number>-5</number>"));
  movie_.pageCall(invoke("changeBrowserSize", "<number>NaN</number><number>500</number>"));
  EXPECT_EQ(windows_.window(window).rect.height, 520);
}

TEST_F(MainPageBridgeTest, LoggingOutTellsThePageAtOnce) {
  movie_.finishLoad();
  movie_.pageCall(invoke("onReady"));
  // The page first has to be ready and connected before a log-out has something to stop.
  movie_.pageCall(invoke("onConnected"));
  loop_.runPosted();
  loop_.runPosted();
  // Clearing the journal leaves only what the log-out causes.
  journal_.entries.clear();
  movie_.pageCall(invoke("logOut"));
  loop_.runPosted();
  EXPECT_EQ(lastPageCall(), "<invoke name=\"onClose\"></invoke>");
}

}  // namespace
}  // namespace vx::desktop
