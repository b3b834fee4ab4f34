/*
 * Runs the desktop application object against fakes that all write to one shared journal, so a
 * test can check the order in which the loop, the windows, the movie host, the HTTP client and the
 * single-instance guard were called. The fixture builds the app lazily on the first call to app(),
 * so a test can first set sheet_ or updater_, or write settings through Properties, and have them
 * picked up. probeAnswers and probeFails settle the one outstanding HTTP request and then run
 * posted tasks, so the app reacts before the test's next check. Timed behaviour is driven only by
 * advancing the fake loop's clock.
 */
#include "desktop/core/app/CVocarixApp.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/core/app/AppDefaults.hpp"
#include "desktop/core/reach/ReachDefaults.hpp"
#include "tests/desktop/support/FakeBackends.hpp"
#include "tests/desktop/support/FakeDownloader.hpp"
#include "tests/desktop/support/FakeHttpClient.hpp"
#include "tests/desktop/support/FakeUiLoop.hpp"
#include "tests/desktop/support/FakeWindowSystem.hpp"
#include "tests/desktop/support/RecordingUpdateDialogs.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx::desktop {
namespace {

using namespace std::chrono_literals;
const std::string kBase = "https://svc.test:8443";
// Tests look for "load " plus this URL in the journal to tell when the service's own page was
// requested.
const std::string kMainPage = kBase + "/Communicator/communicator.mxml.swf";

class CVocarixAppTest : public ::testing::Test {
 protected:
  // Every fake gets the same journal, so their entries interleave in call order; the HTTP fake
  // also gets the loop.
  CVocarixAppTest()
      : loop_(&journal_), windows_(&journal_), movie_(&journal_), http_(loop_, &journal_), instance_(&journal_) {}

  // Construction waits until first use so that sheet_, updater_ and stored settings set by a test
  // are in place; later calls return the same object.
  CVocarixApp& app() {
    if (!app_) {
      // The keyring is passed by pointer, and updater_ stays null unless a test sets it, which
      // leaves the app without an updater.
      Backends backends{loop_, windows_, movie_, http_, dialogs_, instance_, &keyring_,
                        VX_DESKTOP_DATA_DIR, ServiceAddress{"svc.test:8443", kBase}, updater_};
      // The sheet is set as a separate field after the aggregate is built; null keeps the app's
      // own sheet.
      backends.sheet = sheet_;
      app_ = std::make_unique<CVocarixApp>(std::move(backends));
    }
    return *app_;
  }
  WindowId window() { return app().mainFrame()->window(); }
  bool shown() { return windows_.window(window()).visible; }
  // Lets the probe under way answer.
  void probeAnswers(long status) {
    // Exactly one request must be outstanding, otherwise the test stops here before answering
    // anything.
    ASSERT_EQ(http_.pending(), 1u);
    http_.answer(status);
    loop_.runPosted();
  }
  void probeFails() {
    ASSERT_EQ(http_.pending(), 1u);
    http_.fail();
    loop_.runPosted();
  }

  // Members are destroyed in reverse order, so app_ (declared last) goes before the fakes it
  // refers to, and the temporary registry outlives them all.
  vx::test::TempRegistry registry_;
  test::Journal journal_;
  test::FakeUiLoop loop_;
  test::FakeWindowSystem windows_;
  test::FakeMovieHost movie_;
  test::FakeHttpClient http_;
  test::FakeDialogs dialogs_;
  test::FakeSingleInstance instance_;
  test::FakeSecretStore keyring_;
  const UpdaterBackends* updater_ = nullptr;
  SheetDialog* sheet_ = nullptr;
  std::unique_ptr<CVocarixApp> app_;
};

// A sheet that runs the test's script in place of a user.
class ScriptedSheet final : public SheetDialog {
 public:
  // Counts every run, even when no script is set, so a test can see how often the sheet was
  // opened.
  void run(ConfigSheet& sheet, const StringTable&, int firstPage) override {
    ++runs;
    if (script) script(sheet, firstPage);
  }
  std::function<void(ConfigSheet&, int)> script;
  int runs = 0;
};

// The script asks to open the sheet again while it is still shown; a run count of 1 proves that
// request is dropped, and the cleared flag shows up in both the cache and the properties as soon
// as the sheet returns.
TEST_F(CVocarixAppTest, TheSettingsSheetOpensOnceAtATimeOnThePageAskedAndItsEffectsTakeHoldAtOnce) {
  ScriptedSheet sheet;
  sheet_ = &sheet;
  ASSERT_TRUE(app().InitInstance());
  ASSERT_TRUE(app().cache().windowEffects);
  int pageShown = -1;
  sheet.script = [&](ConfigSheet& pages, int firstPage) {
    pageShown = firstPage;
    app().openConfiguration(0);  // a second request while it is shown
    GeneralValues general = pages.initGeneral(app().strings());
    general.windowEffects = false;
    pages.applyGeneral(general);
  };
  app().openConfiguration(3);
  EXPECT_EQ(sheet.runs, 1);
  EXPECT_EQ(pageShown, 3);
  EXPECT_FALSE(app().cache().windowEffects);
  EXPECT_FALSE(app().properties().windowEffects());
  app().openConfiguration(0);
  EXPECT_EQ(sheet.runs, 2) << "once closed it opens again";
}

TEST_F(CVocarixAppTest, StartsInOrder) {
  ASSERT_TRUE(app().InitInstance());
  // "GET " matches the first probe's request; find returns -1 for a missing step, and that can
  // never exceed last, so a missing step fails too.
  const char* order[] = {"claim", "GET " , "create vocarix communicator", "movie create", "hide", "setTimer 106"};
  int last = -1;
  for (const char* step : order) {
    int at = journal_.find(step);
    EXPECT_GT(at, last) << step;
    last = at;
  }
  // Only a second copy sends an open request, so the first copy must never do so.
  EXPECT_EQ(journal_.find("sendOpen"), -1);
  EXPECT_FALSE(shown()) << "hidden until a page has loaded";
  EXPECT_EQ(windows_.window(window()).rect, (Rect{352, 264, 320, 240}));
  EXPECT_EQ(windows_.window(window()).cornerDiameter, 15);
  EXPECT_EQ(loop_.timerInterval(kConnectionPollTimer), 2500ms);
}

// Each stored value differs from the one the assertions would see otherwise; the grace period is
// not written, so it comes from the app itself.
TEST_F(CVocarixAppTest, TheCacheHoldsTheFiveSettings) {
  Properties settings;
  ASSERT_TRUE(settings.writeInt("WindowEffects", 0));
  ASSERT_TRUE(settings.writeInt("ShowBubbles", 1));
  ASSERT_TRUE(settings.writeInt("Minimized", 1));
  ASSERT_TRUE(settings.writeInt("UseProxyCredentials", 1));
  ASSERT_TRUE(settings.writeInt("AutoLogon", 1));
  ASSERT_TRUE(app().InitInstance());
  const SettingsCache& cache = app().cache();
  EXPECT_FALSE(cache.windowEffects);
  EXPECT_TRUE(cache.showBubbles);
  EXPECT_TRUE(cache.startMinimized);
  EXPECT_TRUE(cache.useProxyCredentials);
  EXPECT_TRUE(cache.autoLogon);
  EXPECT_EQ(cache.trayGracePeriod, 4000ms);
}

TEST_F(CVocarixAppTest, ASecondCopyHandsOverAndStartsNothing) {
  // With the claim refused, InitInstance must only hand over to the running copy and return false,
  // with no probe and no window.
  instance_.first = false;
  EXPECT_FALSE(app().InitInstance());
  EXPECT_EQ(journal_.entries, (std::vector<std::string>{"claim", "sendOpen"}));
  EXPECT_EQ(http_.pending(), 0u);
  EXPECT_EQ(windows_.count(), 0u);
}

TEST_F(CVocarixAppTest, OpenFromASecondCopyBringsTheWindowForward) {
  ASSERT_TRUE(app().InitInstance());
  instance_.openFromSecondCopy();
  EXPECT_EQ(windows_.window(window()).presented, 1);
}

// The service does not answer: the window stays hidden for six polls, then shows the local page;
// once the service answers, its main page replaces it.
TEST_F(CVocarixAppTest, NoConnectionPageThenTheServicesPage) {
  ASSERT_TRUE(app().InitInstance());
  probeFails();
  // The first five polls (12.5 s) leave the page unset; the sixth, at 15 s, loads the
  // no-connection page.
  loop_.advance(5 * 2500ms);
  EXPECT_EQ(app().mainFrame()->page(), CMainFrame::Page::None);
  EXPECT_EQ(journal_.count("loadHtml"), 0u);
  loop_.advance(2500ms);
  EXPECT_EQ(app().mainFrame()->page(), CMainFrame::Page::NoConnection);
  EXPECT_NE(movie_.html().find("No connection"), std::string::npos);
  EXPECT_FALSE(shown());
  movie_.finishLoad();
  EXPECT_TRUE(shown());
  // Later polls leave the page as it is.
  loop_.advance(2500ms);
  EXPECT_EQ(journal_.count("loadHtml"), 1u);

  // The probes every 10 s fail until the service answers.
  while (http_.pending() == 0) loop_.advance(500ms);
  probeAnswers(200);
  EXPECT_TRUE(app().serverSelection().isServerAvailable());
  // The recovery shows after the next poll and the page follows 4 s later.
  loop_.advance(2500ms);
  EXPECT_EQ(journal_.count("load " + kMainPage), 0u);
  loop_.advance(4000ms);
  EXPECT_EQ(journal_.count("load " + kMainPage), 1u);
  EXPECT_FALSE(shown()) << "hidden while the page loads";
  movie_.finishLoad();
  EXPECT_TRUE(shown());
  // A minute of polls with the service still answering must not reload the page.
  loop_.advance(60s);
  EXPECT_EQ(journal_.count("load " + kMainPage), 1u) << "an answering service is not reloaded";
}

TEST_F(CVocarixAppTest, AServiceThatAnswersAtOnceGetsItsPageAtTheFirstPoll) {
  ASSERT_TRUE(app().InitInstance());
  probeAnswers(200);
  loop_.advance(2500ms);
  EXPECT_EQ(movie_.currentUrl(), kMainPage);
  movie_.finishLoad();
  EXPECT_TRUE(shown());
}

// A page that fails to load (or whose renderer ends) is loaded again at the next poll, so the
// window does not stay hidden for good.
TEST_F(CVocarixAppTest, AFailedLoadIsTriedAgainAtTheNextPoll) {
  ASSERT_TRUE(app().InitInstance());
  probeFails();
  // Six polls bring the first no-connection load; the failed load then leaves the window hidden
  // until the next poll reloads it.
  loop_.advance(6 * 2500ms);
  ASSERT_EQ(journal_.count("loadHtml"), 1u);
  movie_.failLoad();
  EXPECT_FALSE(shown());
  loop_.advance(2500ms);
  EXPECT_EQ(journal_.count("loadHtml"), 2u);
  movie_.finishLoad();
  EXPECT_TRUE(shown());
  loop_.advance(2500ms);
  EXPECT_EQ(journal_.count("loadHtml"), 2u);
}

TEST_F(CVocarixAppTest, StartMinimizedLoadsButStaysHidden) {
  ASSERT_TRUE(Properties().writeInt("Minimized", 1));
  ASSERT_TRUE(app().InitInstance());
  probeAnswers(200);
  loop_.advance(2500ms);
  movie_.finishLoad();
  // With Minimized stored, a finished load leaves the window hidden.
  EXPECT_FALSE(shown());
}

TEST_F(CVocarixAppTest, ProxyRefusalShowsOneBox) {
  ASSERT_TRUE(app().InitInstance());
  // Three probes answered 407, ten seconds apart, must produce only one error box.
  for (int probe = 0; probe < 3; ++probe) {
    probeAnswers(407);
    loop_.advance(10s);
  }
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].caption, "Error");
}

// Whatever asks the program to end, the window goes in order, the settings are written, then
// the loop ends, and only then the server checker stops.
TEST_F(CVocarixAppTest, ExitsInOrderAndWritesTheWindowSettings) {
  ASSERT_TRUE(app().InitInstance());
  probeAnswers(200);
  windows_.setRect(window(), {10, 20, 320, 240});
  app().requestExit();
  // The exit request stops the poll timer and hides the window at once, but it calls quit only
  // after a 1000 ms delay.
  EXPECT_FALSE(loop_.timerRunning(kConnectionPollTimer));
  EXPECT_FALSE(shown());
  EXPECT_FALSE(loop_.quitCalled()) << "the page gets its moment before the window goes";
  app().requestExit();  // a second request while closing changes nothing
  loop_.advance(1000ms);
  EXPECT_TRUE(loop_.quitCalled());
  EXPECT_LT(journal_.find("destroy"), journal_.find("quit"));
  // The probe timer keeps running after quit and stops only in ExitInstance.
  EXPECT_TRUE(loop_.timerRunning(kProbeTimer));
  app().ExitInstance();
  EXPECT_FALSE(loop_.timerRunning(kProbeTimer));
  Properties settings;
  // The rectangle set before the exit is what gets written back as the window position.
  EXPECT_EQ(settings.readInt("WindowPosX"), 10);
  EXPECT_EQ(settings.readInt("WindowPosY"), 20);
  EXPECT_EQ(settings.readInt("ToolbarMode"), 0);
  EXPECT_EQ(journal_.count("quit"), 1u);
}

TEST_F(CVocarixAppTest, IdentityAboutBoxAndLanguage) {
  EXPECT_EQ(app().titleOrVersion(false), "vocarix communicator");
  // The version form comes back with a leading space, so it can be appended straight to the title.
  EXPECT_EQ(app().titleOrVersion(true), " 2.0.2");
  app().showAbout();
  ASSERT_EQ(dialogs_.abouts.size(), 1u);
  EXPECT_EQ(dialogs_.abouts[0].caption, "About vocarix communicator");
  EXPECT_TRUE(dialogs_.abouts[0].text.starts_with("vocarix communicator 2.0.2|"));

  ASSERT_TRUE(Properties().writeText("Lang", "de"));
  ASSERT_TRUE(app().InitInstance());
  EXPECT_EQ(app().strings().code(), "DE");
  ASSERT_TRUE(Properties().writeText("Lang", "pl"));
  // A stored "pl" has no table, so reloading the language gives English, while the "de" read at
  // start gave German.
  app().LoadLanguage();
  EXPECT_EQ(app().strings().code(), "EN") << "a language without a table falls back to English";
}

TEST_F(CVocarixAppTest, PasswordsFoundInTheFileMoveToTheKeyringAtStart) {
  // While the keyring does not answer, the credential goes into the settings file, which gives the
  // start something to move.
  keyring_.answering = false;
  ASSERT_TRUE(Properties(&keyring_).writeCredential("Key", "s3cret"));
  keyring_.answering = true;
  ASSERT_TRUE(app().InitInstance());
  EXPECT_EQ(keyring_.items["Key"], "s3cret");
  std::ifstream in(registry_.hiveFile("HKEY_CURRENT_USER"));
  std::stringstream file;
  file << in.rdbuf();
  // The quoted name must be gone from the stored settings file, not just present in the keyring.
  EXPECT_EQ(file.str().find("\"Key\""), std::string::npos);
}

}  // namespace
}  // namespace vx::desktop

namespace vx::desktop {
namespace {

// The updater checks after each load of the service's main page and every 90 s, and only while
// the service answers.
TEST_F(CVocarixAppTest, TheUpdaterChecksOnEachMainPageLoadAndEveryNinetySeconds) {
  test::FakeDownloader downloader(loop_);
  test::RecordingUpdateDialogs updateDialogs;
  // The launcher returns -1 as its process id.
  const UpdaterBackends updater{downloader, updateDialogs, PublicKey{}, "/nonexistent",
                                [](const std::string&) -> pid_t { return -1; }};
  // Set before app() first runs, so the app is built with this updater.
  updater_ = &updater;
  ASSERT_TRUE(app().InitInstance());
  EXPECT_EQ(loop_.timerInterval(kUpdateCheckTimer), 90000ms);
  probeFails();
  // Each probe every 10 s fails too, past the first 90 s.
  for (int step = 0; step < 10; ++step) {
    loop_.advance(10s);
    if (http_.pending() != 0) probeFails();
  }
  EXPECT_EQ(downloader.pending(), 0u) << "no check while the service does not answer";

  // Both loops are capped at 100 steps of 500 ms (50 s), so a missing event fails the next
  // assertion rather than looping for ever.
  for (int step = 0; step < 100 && http_.pending() == 0; ++step) loop_.advance(500ms);
  probeAnswers(200);
  for (int step = 0; step < 100 && journal_.count("load " + kMainPage) == 0; ++step) loop_.advance(500ms);
  ASSERT_EQ(downloader.pending(), 1u) << "the main page's load brings a check";
  EXPECT_EQ(downloader.url(), kBase + "/update/version.xml");
  // A 404 for the version file brings the updater back to Idle, ready for the timer's next check.
  downloader.answerStatus(404);
  loop_.runPosted();
  EXPECT_EQ(app().updater()->state(), Updater::State::Idle);
  loop_.advance(90s);
  EXPECT_EQ(downloader.pending(), 1u) << "the timer's check";
  app().requestExit();
  // Two seconds covers the 1000 ms delay before quit.
  loop_.advance(2s);
  app().ExitInstance();
  EXPECT_FALSE(loop_.timerRunning(kUpdateCheckTimer));
}

}  // namespace
}  // namespace vx::desktop
