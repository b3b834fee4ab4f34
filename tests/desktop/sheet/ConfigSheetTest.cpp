/*
 * Drives the configuration sheet's pages the way a dialog would. Each init call gives the values a
 * page shows, and each apply call stores them in Properties, updates the shared SettingsCache and
 * tells the SheetHost what changed. RecordingHost answers the sheet's questions about the frame
 * from two fields and records every offer and toolbar change, so tests can check both the stored
 * values and what reached the host. Each test gets a fresh registry and its own data folder, where
 * language tables can be dropped into the strings subfolder before a sheet is built.
 */
#include "desktop/core/sheet/ConfigSheet.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "desktop/core/reach/CBallancer.hpp"
#include "desktop/core/settings/Scramble.hpp"
#include "tests/desktop/support/FakeHttpClient.hpp"
#include "tests/desktop/support/FakeUiLoop.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx::desktop {
namespace {

// The host's answers come from docked_ and side_, which tests set before init. offered joins user
// and password with '/', so one string shows both.
class RecordingHost final : public SheetHost {
 public:
  bool docked() const override { return docked_; }
  int dockSide() const override { return side_; }
  void offerCredentials(const std::string& user, const std::string& password) override {
    offered.push_back(user + "/" + password);
  }
  void applyToolbar(const ToolbarChange& change) override { changes.push_back(change); }

  bool docked_ = false;
  int side_ = 0;
  std::vector<std::string> offered;
  std::vector<ToolbarChange> changes;
};

class ConfigSheetTest : public ::testing::Test {
 protected:
  // mkdtemp makes a unique folder per test, and the destructor removes it again, strings subfolder
  // included.
  ConfigSheetTest() {
    char pattern[] = "/tmp/vx-sheet-data-XXXXXX";
    data_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(data_ + "/strings");
  }
  ~ConfigSheetTest() override { std::filesystem::remove_all(data_); }
  // Builds a new sheet over the same properties, cache and host on each call, so separate sheets
  // still share one state.
  ConfigSheet sheet() { return ConfigSheet(properties_, cache_, host_, data_); }

  // Declared before properties_, so the temporary registry exists when properties_ is constructed.
  vx::test::TempRegistry registry_;
  std::string data_;
  Properties properties_;
  SettingsCache cache_;
  RecordingHost host_;
};

// Every value a page writes, read back after OK on untouched pages.
std::vector<int> storedInts(const Properties& p) {
  std::vector<int> values;
  for (const char* name : {"ShowWindow", "AutoHideWindow", "Minimized", "WindowEffects", "ShowBubbles", "ToolbarMode",
                           "ToolbarSide", "UnhideDelay", "HideDelay", "AutoLogon", "UseProxyCredentials"}) {
    values.push_back(p.readInt(name));
  }
  return values;
}

// Each page is applied with exactly the values its own init produced. The stored integers, the
// language and hiding after a call must all stay as they were, including AutoHideWindow, whose
// default is on although nothing stored it.
TEST_F(ConfigSheetTest, OkOnUntouchedPagesChangesNoBehaviour) {
  bool hidesAfterCall = properties_.autoHideAfterCall();
  std::vector<int> before = storedInts(properties_);
  ConfigSheet s = sheet();
  StringTable strings;
  s.applyLogon(s.initLogon());
  s.applyGeneral(s.initGeneral(strings));
  s.applyToolbar(s.initToolbar());
  s.applyProxy(s.initProxy());
  EXPECT_TRUE(hidesAfterCall);
  EXPECT_EQ(properties_.autoHideAfterCall(), hidesAfterCall) << "the box shows the behaviour's own default";
  EXPECT_EQ(storedInts(properties_), before);
  EXPECT_EQ(properties_.language(), "EN");
}

TEST_F(ConfigSheetTest, LogonStoresScrambledTrimsThePasswordAndOffersTheCredentials) {
  ConfigSheet s = sheet();
  // Only the password is trimmed, of spaces and a tab; the name keeps its spaces, and the host is
  // offered the pair as stored.
  s.applyLogon({true, " alice ", "  secret \t"});
  EXPECT_EQ(properties_.readCredential("Name"), " alice ") << "the name is kept as typed";
  EXPECT_EQ(properties_.readCredential("Key"), "secret");
  EXPECT_TRUE(properties_.autoLogon());
  EXPECT_TRUE(cache_.autoLogon);
  EXPECT_EQ(host_.offered, std::vector<std::string>{" alice /secret"});
  // An empty password is the scrambling prefix alone in the file.
  s.applyLogon({false, "alice", "   "});
  EXPECT_EQ(properties_.readText("Key"), ScrambleText(""));
  // Turning automatic logon off reaches the cache at once, not only the stored value.
  EXPECT_FALSE(cache_.autoLogon);
}

TEST_F(ConfigSheetTest, LanguagesOfferedAreEnglishAndThoseWithATable) {
  StringTable strings;
  GeneralValues alone = sheet().initGeneral(strings);
  EXPECT_EQ(alone.languages, std::vector<std::string>{"(EN) English"});
  EXPECT_FALSE(alone.languageEnabled);
  // A DE table in the data folder, together with Lang stored as lower-case de, makes German the
  // second entry and the selected one, index 1.
  std::ofstream(data_ + "/strings/DE.tsv") << "300\t(EN) Englisch\n";
  properties_.writeText("Lang", "de");
  GeneralValues two = sheet().initGeneral(strings);
  EXPECT_EQ(two.languages, (std::vector<std::string>{"(EN) English", "(DE) German"}));
  EXPECT_TRUE(two.languageEnabled);
  EXPECT_EQ(two.language, 1);
  // Choosing index 0 stores English back, which reads as EN.
  two.language = 0;
  two.windowEffects = false;
  two.showBubbles = true;
  cache_.windowEffects = true;
  sheet().applyGeneral(two);
  EXPECT_EQ(properties_.language(), "EN");
  EXPECT_FALSE(cache_.windowEffects) << "effects and bubbles change at once";
  EXPECT_TRUE(cache_.showBubbles);
}

TEST_F(ConfigSheetTest, ToolbarApplyRedocksOnlyWhenSideChangesOrTheFrameWasFloating) {
  struct Case {
    const char* what;
    bool dockedAtInit;
    int storedSide;
    ToolbarValues page;
    ToolbarChange expected;
  } cases[] = {
      {"docking a floating frame", false, 0, {true, kToolbarSideLeftIndex, 5, 7}, {5, 7, true, 0, true}},
      {"docked, same side", true, 0, {true, kToolbarSideLeftIndex, 1, 1}, {1, 1, true, 0, false}},
      {"docked, other side", true, 0, {true, kToolbarSideRightIndex, 1, 1}, {1, 1, true, 2, true}},
      {"mode off keeps the side", true, 2, {false, kToolbarSideRightIndex, 1, 1}, {1, 1, false, 2, false}},
  };
  // A ToolbarChange compares as unhide delay, hide delay, docked, side and redock, and the left
  // index maps to side 0 and the right to side 2. Redock is set when a floating frame gets docked
  // or the side differs; with the mode off, the stored side passes through unchanged. Each case
  // resets the host and builds a fresh sheet, so init sees that case's frame.
  for (const Case& c : cases) {
    host_.docked_ = c.dockedAtInit;
    host_.side_ = c.storedSide;
    host_.changes.clear();
    ConfigSheet s = sheet();
    s.initToolbar();
    s.applyToolbar(c.page);
    // Exactly one change is sent per apply, even when nothing needs redocking.
    ASSERT_EQ(host_.changes.size(), 1u) << c.what;
    const ToolbarChange& got = host_.changes[0];
    EXPECT_EQ(got.unhideDelay, c.expected.unhideDelay) << c.what;
    EXPECT_EQ(got.hideDelay, c.expected.hideDelay) << c.what;
    EXPECT_EQ(got.docked, c.expected.docked) << c.what;
    EXPECT_EQ(got.side, c.expected.side) << c.what;
    EXPECT_EQ(got.redock, c.expected.redock) << c.what;
  }
}

TEST_F(ConfigSheetTest, ToolbarPageSelectsTheFramesSide) {
  struct Case {
    int frameSide;
    int expected;
  } cases[] = {{0, kToolbarSideLeftIndex}, {2, kToolbarSideRightIndex}, {1, kToolbarSideLeftIndex}};
  // A frame side of 1, neither left nor right, shows as the left choice.
  for (const Case& c : cases) {
    host_.side_ = c.frameSide;
    EXPECT_EQ(sheet().initToolbar().side, c.expected) << c.frameSide;
  }
}

// The service is probed with the proxy credentials as the proxy's alone: no header and no part of
// the address carries them to the server.
TEST_F(ConfigSheetTest, ProxyCredentialsGoToTheProxyOnlyNeverToTheServer) {
  // Turning proxy credentials on updates the cache at once, before any request is made.
  sheet().applyProxy({true, "proxyuser", "proxy-secret"});
  EXPECT_TRUE(cache_.useProxyCredentials);
  test::FakeUiLoop loop;
  test::FakeHttpClient http(loop);
  CBallancer servers(loop, http, properties_, ServiceAddress{"svc.test:8443", "https://svc.test:8443"}, [] {});
  // Starting sends one probe through the fake client at once, so its request can be checked before
  // any answer.
  servers.start();
  ASSERT_EQ(http.pending(), 1u);
  const HttpRequest& probe = http.front();
  EXPECT_EQ(probe.proxyUser, "proxyuser");
  EXPECT_EQ(probe.proxyPassword, "proxy-secret");
  // The proxy user and password may travel only in the request's proxy fields. They must not
  // appear in the URL, and no header may carry the password or be an Authorization line.
  EXPECT_EQ(probe.url.find("proxyuser"), std::string::npos);
  for (const std::string& header : probe.headers) {
    EXPECT_EQ(header.find("proxy-secret"), std::string::npos) << header;
    EXPECT_FALSE(header.starts_with("Authorization")) << header;
  }
  // Turned off again, nothing goes even to the proxy.
  sheet().applyProxy({false, "proxyuser", "proxy-secret"});
  // Answering the first probe and letting an hour of fake time pass produces a later request. That
  // request must carry no proxy user, so a setting changed after start has to apply to it.
  http.answer(200);
  loop.advance(std::chrono::hours(1));
  ASSERT_GE(http.pending(), 1u);
  EXPECT_TRUE(http.front().proxyUser.empty());
}

}  // namespace
}  // namespace vx::desktop
