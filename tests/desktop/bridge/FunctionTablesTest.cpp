// Every page's function table as cases: the request, the page that sends it, and the reply and
// everything the call did (boxes posted, windows, phone, calls into the main page).
#include <gtest/gtest.h>

#include "desktop/core/bridge/FlashCall.hpp"
#include "desktop/core/bridge/FlashProxy.hpp"
#include "desktop/core/bridge/SecondaryWindow.hpp"
#include "tests/desktop/bridge/BridgeFakes.hpp"

namespace vx::bridge {
namespace {

using test::FakeProgram;
using test::Log;

enum class Host { Main, Billing, Search, Card, None };

struct Case {
  MovieKind kind;
  Host host;
  std::string xml;
  std::string reply;
  Log effects;
  void (*setup)(FakeProgram&) = nullptr;
};

HostWindow* hostOf(FakeProgram& p, Host h) {
  switch (h) {
    case Host::Main: return &p.mainHost;
    case Host::Billing: return &p.billingHost;
    case Host::Search: return &p.searchHost;
    case Host::Card: return &p.cardHost;
    case Host::None: break;
  }
  return nullptr;
}

// A request with reply wanted and the arguments as given.
std::string req(const std::string& name, const std::string& arguments = "") {
  return "<invoke name=\"" + name + "\" returntype=\"xml\"><arguments>" + arguments + "</arguments></invoke>";
}
std::string noReply(const std::string& name, const std::string& arguments = "") {
  return "<invoke name=\"" + name + "\"><arguments>" + arguments + "</arguments></invoke>";
}
std::string s(const std::string& t) { return "<string>" + t + "</string>"; }
std::string n(const std::string& v) { return "<number>" + v + "</number>"; }
const std::string T = "<true/>";
const std::string F = "<false/>";
const std::string kNull = "<null/>";

std::string errorBox(const std::string& text) { return "box[main,Error,0] " + text; }
std::string wrongParameter(const std::string& name) { return "box[none,vocarix communicator,0] Wrong " + name + " parameter"; }

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    FakeProgram p;
    if (c.setup) c.setup(p);
    std::optional<std::string> reply = onFlashCall(c.xml, c.kind, p.context, hostOf(p, c.host));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, c.reply);
    EXPECT_EQ(p.log, c.effects);
  }
}

void docked(FakeProgram& p) { p.mainFrame.isDocked = true; }
void effectsOn(FakeProgram& p) { p.mainFrame.effects = true; }
void searchOpen(FakeProgram& p) { p.windows.markOpen("vmSearch"); }
void billingOpen(FakeProgram& p) { p.windows.markOpen("vmBilling"); }
void card17Open(FakeProgram& p) { p.windows.markOpen("_CContactCardWnd_card-17"); }
void creationFails(FakeProgram& p) { p.windows.failOpen = true; }
void noWindowLogic(FakeProgram& p) { p.context.windows = nullptr; }
void noPhone(FakeProgram& p) { p.context.phone = nullptr; }

constexpr MovieKind M = MovieKind::Main;

TEST(Dispatch, UnknownNamesAreNotImplementedWhateverTheirCase) {
  run({
      {M, Host::Main, req("Dial", s("1")), "<Number>1</Number>", {errorBox("function Dial not implemented")}},
      // Not implemented is answered even when no reply was asked for.
      {M, Host::Main, noReply("nosuch"), "<Number>1</Number>", {errorBox("function nosuch not implemented")}},
      // The table name has no s; the messages of that function do.
      {M, Host::Main, req("setSoundSettings"), "<Number>1</Number>",
       {errorBox("function setSoundSettings not implemented")}},
      // A page's own names are not reachable from another page.
      {MovieKind::Search, Host::Search, req("dial", s("1")), "<Number>1</Number>",
       {errorBox("function dial not implemented")}},
      {MovieKind::Billing, Host::Billing, req("searchCloseSearch"), "<Number>1</Number>",
       {errorBox("function searchCloseSearch not implemented")}},
  });
}

TEST(Dispatch, MalformedRequestsRunNothingAndGetNoReply) {
  FakeProgram p;
  EXPECT_FALSE(onFlashCall("<invoke name=\"dial\"><arguments><string>1", M, p.context, &p.mainHost).has_value());
  EXPECT_FALSE(onFlashCall("<invoke name=\"nosuch\"", M, p.context, &p.mainHost).has_value());
  EXPECT_TRUE(p.log.empty());
}

TEST(Dispatch, APageWithoutTableGetsTheSeriousErrorBox) {
  FakeProgram p;
  EXPECT_EQ(onFlashCall(req("dial", s("1")), MovieKind::None, p.context, nullptr), std::string());
  EXPECT_EQ(p.log, Log{errorBox("Serious error 1045")});
}

TEST(Dispatch, CheckArgumentStrictAndLenient) {
  FakeProgram p;
  BridgeCall call(p.context, &p.mainHost, {});
  EXPECT_TRUE(call.checkArgument(InvokeArgument::Text("x"), ArgumentType::Text, true, "f"));
  EXPECT_TRUE(call.checkArgument(InvokeArgument::Null(), ArgumentType::Text, false, "f"));
  EXPECT_TRUE(p.log.empty());
  EXPECT_FALSE(call.checkArgument(InvokeArgument::Null(), ArgumentType::Text, true, "f"));
  EXPECT_FALSE(call.checkArgument(InvokeArgument::Number(1), ArgumentType::Text, false, "g"));
  EXPECT_EQ(p.log, (Log{wrongParameter("f"), wrongParameter("g")}));
}

TEST(CommonFunctions, EveryPage) {
  run({
      {M, Host::Main, req("lButtonDown"), "", {}},
      {M, Host::Main, req("lButtonDown"), "", {"main.capture"}, docked},
      {MovieKind::Search, Host::Search, req("lButtonDown"), "", {}, docked},
      {M, Host::Main, req("lButtonUp"), "", {}},
      {M, Host::Main, req("changesize", n("640") + n("480")), "<Number>0</Number>", {"host.resize 640x480"}},
      {MovieKind::Billing, Host::Billing, noReply("changeBrowserSize", n("640") + n("480")), "",
       {"host.resize 640x480"}},
      {M, Host::Main, req("changesize", n("640") + n("0")), "", {}},
      {M, Host::Main, req("changesize", n("640")), "", {}},
      // Sizes that are not positive are ignored; out-of-range numbers are wrong parameters.
      {M, Host::Main, req("changesize", n("-640") + n("480")), "", {}},
      {M, Host::Main, req("changesize", n("1e999") + n("480")), "", {errorBox("Wrong changeSize parameter")}},
      {M, Host::Main, req("changesize", n("inf") + n("480")), "", {errorBox("Wrong changeSize parameter")}},
      {M, Host::Main, req("changesize", n("nan") + n("480")), "", {errorBox("Wrong changeSize parameter")}},
      {M, Host::Main, req("changesize", n("4e9") + n("480")), "", {errorBox("Wrong changeSize parameter")}},
      {M, Host::Main, req("changesize", n("1") + n("2") + n("3")), "", {errorBox("Wrong changeSize parameter")}},
      {M, Host::Main, req("changesize", s("640") + n("2")), "", {errorBox("Wrong changeSize parameter")}},
      {M, Host::None, req("changesize", n("640") + n("480")), "", {errorBox("This window has no parent")}},
      {M, Host::Main, req("thisMovieName"), "<string>vocarix communicator</string>", {}},
      {MovieKind::ContactCard, Host::Card, noReply("thisMovieName"), "", {}},
      {M, Host::Main, req("onComplete"), "", {"host.show"}},
      {MovieKind::Billing, Host::Billing, req("onComplete"), "", {"host.post 0x427"}, effectsOn},
      {M, Host::Main, req("whichBrowser"), "<string>vocarix desktop; 2.0.2;release;1</string>", {}},
      {M, Host::Main, req("desktopLogger", n("1") + s("hello")), "<Number>0</Number>", {}},
      {M, Host::Main, req("desktopLogger"), "<Number>0</Number>", {}},
      {M, Host::Main, req("desktopLogger", s("1") + s("hello")), "", {wrongParameter("desktopLogger")}},
      {M, Host::Main, req("desktopLogger", n("1") + kNull), "", {wrongParameter("desktopLogger")}},
      {M, Host::Main, req("desktopLogger", n("1") + s("a") + s("b")), "", {errorBox("Wrong desktopLogger parameter")}},
  });
}

TEST(CommonFunctions, DraggingFlagFollowsTheButton) {
  FakeProgram p;
  onFlashCall(req("lButtonDown"), M, p.context, &p.mainHost);
  EXPECT_TRUE(p.state.dragging);
  onFlashCall(req("lButtonUp"), MovieKind::Search, p.context, &p.searchHost);
  EXPECT_FALSE(p.state.dragging);
}

TEST(MainFunctions, Session) {
  run({
      {M, Host::Main, req("logOut"), "", {"host.post 0x426"}},
      {M, Host::Main, req("logIn"), "", {"host.post 0x42C"}},
      {M, Host::Main, req("isSPMSupported"), "<true/>", {}},
      {M, Host::Main, noReply("isSPMSupported"), "", {}},
      {M, Host::Main, req("onConnected"), "", {"host.post 0x41E"}},
      {M, Host::Main, req("onReady"), "", {"host.post 0x408"}},
      {M, Host::Main, req("focusMain", s("x")), "", {}},
      {M, Host::Main, req("enableSIPClient", s("alice") + s("sip:alice@127.0.0.1") + s("alice") + s("pw")),
       "<string>OK</string>", {"phone.account alice|sip:alice@127.0.0.1|alice|pw", "phone.enable"}},
      {M, Host::Main, req("enableSIPClient", s("alice")), "<string>OK</string>",
       {"phone.account alice|||", "phone.enable"}},
      {M, Host::Main, req("enableSIPClient", s("alice") + s("")), "", {errorBox("Wrong enableSIPClient parameter")}},
      {M, Host::Main, req("enableSIPClient", s("a") + s("b") + s("c") + s("d") + s("e")), "",
       {errorBox("Wrong enableSIPClient parameter")}},
      {M, Host::Main, req("enableSIPClient", n("1")), "", {errorBox("Wrong enableSIPClient parameter")}},
      {M, Host::Main, req("disableSIPClient"), "", {"phone.disable"}},
  });
}

TEST(MainFunctions, SipClientFlagFollowsEnableAndDisable) {
  FakeProgram p;
  onFlashCall(req("enableSIPClient", s("alice")), M, p.context, &p.mainHost);
  EXPECT_TRUE(p.state.sipClientEnabled);
  onFlashCall(req("disableSIPClient"), M, p.context, &p.mainHost);
  EXPECT_FALSE(p.state.sipClientEnabled);
}

TEST(MainFunctions, Calls) {
  run({
      {M, Host::Main, req("dial", s("123")), "", {"phone.dial 0 123"}},
      {M, Host::Main, noReply("dial", s("123")), "", {"phone.dial 0 123"}},
      // An empty string arrives as null, so it is a wrong parameter; no argument does nothing.
      {M, Host::Main, req("dial", s("")), "", {errorBox("Wrong dial parameter")}},
      {M, Host::Main, req("dial"), "", {}},
      {M, Host::Main, req("dial", n("123")), "", {errorBox("Wrong dial parameter")}},
      {M, Host::Main, req("dial", s("1") + s("2")), "", {errorBox("Wrong dial parameter")}},
      {M, Host::Main, req("dtmf", s("12#")), "", {"phone.dtmf 0 12#"}},
      {M, Host::Main, req("dtmf", kNull), "", {wrongParameter("dtmf")}},
      {M, Host::Main, req("dtmf", s("1") + s("2")), "", {errorBox("Wrong dtmf parameter")}},
      {M, Host::Main, req("dtmf"), "", {}},
      {M, Host::Main, req("hangup"), "", {"phone.hangup 0 0 ''"}},
      {M, Host::Main, req("answer"), "", {"phone.answer 0"}},
      {M, Host::Main, req("hold", T), "", {"phone.hold 0 1"}},
      {M, Host::Main, req("hold", F), "", {"phone.hold 0 0"}},
      {M, Host::Main, req("hold"), "", {errorBox("Wrong hold parameter")}},
      {M, Host::Main, req("hold", n("1")), "", {errorBox("Wrong hold parameter")}},
      {M, Host::Main, req("hold", T + T), "", {errorBox("Wrong hold parameter")}},
      {M, Host::Main, req("Forward", s("200")), "", {"phone.forward 200"}},
      {M, Host::Main, req("Forward"), "", {errorBox("Wrong Forward parameter count")}},
      {M, Host::Main, req("Forward", n("200")), "", {errorBox("Wrong Forward parameter")}},
      {M, Host::Main, req("Transfer", s("bob")), "", {"phone.transfer bob"}},
      {M, Host::Main, req("Transfer", s("a") + s("b")), "", {errorBox("Wrong Transfer parameter count")}},
      {M, Host::Main, req("Transfer", kNull), "", {errorBox("Wrong Transfer parameter")}},
      // Without a control the requests do nothing, and say nothing.
      {M, Host::Main, req("dial", s("123")), "", {}, noPhone},
      {M, Host::Main, req("enableSIPClient", s("a")), "<string>OK</string>", {}, noPhone},
  });
}

TEST(MainFunctions, Sound) {
  run({
      {M, Host::Main, req("getSipclientPage().setSpeakersVolume", n("50")), "", {"phone.speakerLevel 50.000000"}},
      {M, Host::Main, req("getSipclientPage().setSpeakersVolume"), "",
       {errorBox("Wrong setSpeakersVolume parameter count")}},
      // Two numbers: the count message is only for none here, unlike the microphone's.
      {M, Host::Main, req("getSipclientPage().setSpeakersVolume", n("1") + n("2")), "",
       {errorBox("Wrong setSpeakersVolume parameter")}},
      {M, Host::Main, req("getSipclientPage().setSpeakersVolume", s("1")), "",
       {errorBox("Wrong setSpeakersVolume parameter")}},
      {M, Host::Main, req("getSipclientPage().setSpeakersVolume", n("101")), "",
       {errorBox("Wrong setSpeakersVolume parameter")}},
      {M, Host::Main, req("getSipclientPage().setSpeakersVolume", n("nan")), "",
       {errorBox("Wrong setSpeakersVolume parameter")}},
      {M, Host::Main, req("getSipclientPage().setMicroVolume", n("100")), "", {"phone.microLevel 100.000000"}},
      {M, Host::Main, req("getSipclientPage().setMicroVolume", n("1") + n("2")), "",
       {errorBox("Wrong setMicroVolume parameter count")}},
      {M, Host::Main, req("getSipclientPage().setMicroVolume", T), "", {errorBox("Wrong setMicroVolume parameter")}},
      {M, Host::Main, req("getSipclientPage().setMicroVolume", n("-inf")), "",
       {errorBox("Wrong setMicroVolume parameter")}},
      {M, Host::Main, req("getSipclientPage().Micro", F), "", {"phone.micro 0 0"}},
      {M, Host::Main, req("getSipclientPage().Micro"), "", {errorBox("Wrong Micro parameter count")}},
      {M, Host::Main, req("getSipclientPage().Micro", n("0")), "", {errorBox("Wrong Micro parameter")}},
      {M, Host::Main, req("getSipclientPage().Speakers", T), "", {"phone.speakers 0 1"}},
      {M, Host::Main, req("getSipclientPage().Speakers", T + T), "", {errorBox("Wrong Speakers parameter count")}},
      {M, Host::Main, req("getSipclientPage().Speakers", s("on")), "", {errorBox("Wrong Speakers parameter")}},
      // Lists are answered whether asked for or not, and escaped.
      {M, Host::Main, noReply("getAudioPlaybackAdapters"),
       "<array><property id=\"0\"><string>Speakers &lt;USB&gt;</string></property><property id=\"1\"><string>HDMI "
       "&amp; more</string></property></array>",
       {}},
      {M, Host::Main, req("getAudioRecordingAdapters"), "<array><property id=\"0\"><string>Mic</string></property></array>",
       {}},
      {M, Host::Main, req("getCodecs"),
       "<array><property id=\"0\"><string>G.711 u-law</string></property><property id=\"1\"><string>Opus</string>"
       "</property></array>",
       {}},
      {M, Host::Main, req("getNetworkAdapters"), "<array></array>", {}},
      {M, Host::Main, req("getCodecs"), "<array></array>", {}, noPhone},
      {M, Host::Main, req("setSoundSetting", F + T + n("2") + n("0") + n("1") + n("3")), "<Number>0</Number>",
       {"phone.sound 01 2 0 1 3"}},
      {M, Host::Main, req("setSoundSetting", F + T + n("2")), "", {errorBox("Wrong setSoundSettings parameter count")}},
      {M, Host::Main, req("setSoundSetting", n("0") + T + n("2") + n("0") + n("1") + n("3")), "",
       {wrongParameter("setSoundSettings")}},
      {M, Host::Main, req("setSoundSetting", F + T + n("2") + s("0") + n("1") + n("3")), "",
       {wrongParameter("setSoundSettings")}},
      {M, Host::Main, req("setSoundSetting", F + T + n("2") + n("1e300") + n("1") + n("3")), "",
       {wrongParameter("setSoundSettings")}},
      {M, Host::Main, req("setAudioAdapters", n("1") + n("2")), "<Number>0</Number>", {"phone.adapters 1 2"}},
      {M, Host::Main, req("setAudioAdapters", n("1")), "", {errorBox("Wrong setAudioAdapters parameter count")}},
      {M, Host::Main, req("setAudioAdapters", n("1") + T), "", {wrongParameter("setAudioAdapters")}},
      {M, Host::Main, req("setAudioAdapters", n("inf") + n("1")), "", {wrongParameter("setAudioAdapters")}},
  });
}

TEST(MainFunctions, MainWindow) {
  run({
      {M, Host::Main, req("closeMainWindow"), "", {"main.exit"}},
      {M, Host::Main, req("onClose"), "", {"main.exit"}},
      {M, Host::Main, req("onClose", s("x")), "", {errorBox("Wrong closeMainWindow parameter count")}},
      {M, Host::Search, req("closeMainWindow"), "", {}},
      {M, Host::Main, req("minimizeMainWindow"), "", {"main.hide"}},
      {M, Host::Main, req("minimizeMainWindow"), "", {}, docked},
      {M, Host::Main, req("minimizeMainWindow", n("1")), "", {errorBox("Wrong minimizeMainWindow parameter count")}},
      {M, Host::Main, req("setBeeper", F), "", {}},
      {M, Host::Main, req("setBeeper"), "", {errorBox("Wrong setBeeper parameter count")}},
      {M, Host::Main, req("setBeeper", s("no")), "", {errorBox("Wrong setBeeper parameter")}},
      {M, Host::Main, req("centerWindow", n("1")), "", {errorBox("Wrong centerWindow parameter count")}},
  });
}

TEST(MainFunctions, BeeperFlag) {
  FakeProgram p;
  onFlashCall(req("setBeeper", F), M, p.context, &p.mainHost);
  EXPECT_FALSE(p.state.beeperEnabled);
  onFlashCall(req("setBeeper", T), M, p.context, &p.mainHost);
  EXPECT_TRUE(p.state.beeperEnabled);
}

TEST(MainFunctions, OnlyTheSecondCentreRequestAfterALoadCentres) {
  FakeProgram p;
  for (int load = 0; load < 2; ++load) {
    p.state.mainPageLoaded();
    p.log.clear();
    onFlashCall(req("centerWindow"), M, p.context, &p.mainHost);
    EXPECT_TRUE(p.log.empty());
    onFlashCall(req("centerWindow"), M, p.context, &p.mainHost);
    onFlashCall(req("centerWindow"), M, p.context, &p.mainHost);
    EXPECT_EQ(p.log, (Log{"main.centre", "main.centre"}));
  }
}

TEST(MainFunctions, SecondaryWindows) {
  // The main frame is at x 1000 with room on its left: windows open there, cards cascade. Wider
  // windows go to its right, moved back inside the 1920 px work area.
  run({
      {M, Host::Main, req("openSearch", n("400") + n("500")), "",
       {"windows.open vmSearch _CSearchWnd_ 'vmSearch' 600,100 400x500"}},
      {M, Host::Main, req("openSearch", n("400") + n("500")), "", {"windows.forward vmSearch"}, searchOpen},
      {M, Host::Main, req("openSearch", n("400")), "", {errorBox("Wrong openSearch parameter count")}},
      {M, Host::Main, req("openSearch", s("400") + n("500")), "", {wrongParameter("openSearch")}},
      {M, Host::Main, req("openSearch", n("0") + n("500")), "", {}},
      {M, Host::Main, req("openSearch", n("400") + n("500")), "",
       {"windows.open vmSearch _CSearchWnd_ 'vmSearch' 600,100 400x500",
        "box[none,vocarix communicator,0] openSearch failed"},
       creationFails},
      {M, Host::Main, req("openSearch", n("400") + n("500")), "",
       {"box[none,vocarix communicator,0] openSearch failed"}, noWindowLogic},
      {M, Host::Main, req("openBilling", n("1200") + n("500")), "",
       {"windows.open vmBilling _CBillingWnd_ 'vmBilling' 720,100 1200x500 above"}, docked},
      {M, Host::Main, req("openBilling", n("1") + n("2") + n("3")), "", {errorBox("Wrong openBilling parameter count")}},
      {M, Host::Main, req("openBilling", n("1") + n("1e400")), "", {wrongParameter("openBilling")}},
      {M, Host::Main, req("openCard", s("c9") + n("2") + n("300") + n("200")), "",
       {"windows.open _CContactCardWnd_c9 _CContactCardWnd_c9 'c9' 600,200 300x200"}},
      {M, Host::Main, req("openCard", s("c9") + n("1") + n("1200") + n("200")), "",
       {"windows.open _CContactCardWnd_c9 _CContactCardWnd_c9 'c9' 720,150 1200x200"}},
      {M, Host::Main, req("openCard", s("c9") + n("2") + n("300")), "", {errorBox("Wrong openCard parameter count")}},
      {M, Host::Main, req("openCard", n("9") + n("2") + n("300") + n("200")), "", {wrongParameter("openCard")}},
      {M, Host::Main, req("closeCard", s("card-17")), "",
       {"movie <invoke name=\"flexOnClose\"><arguments><string>card-17</string></arguments></invoke>",
        "main.post 0x423", "windows.close _CContactCardWnd_card-17"},
       card17Open},
      {M, Host::Main, req("closeCard", s("card-17")), "", {}},
      {M, Host::Main, req("closeCard"), "", {errorBox("Wrong cardCloseCard parameter count")}},
      {M, Host::Main, req("closeCard", kNull), "", {wrongParameter("closeCard")}},
  });
}

// Where a secondary window opens: beside the frame, cascading for cards, and always inside the
// work area, even when neither side of the frame has room for it.
TEST(SecondaryPlacement, BesideTheFrameAndInsideTheWorkArea) {
  struct Placement {
    const char* name;
    Rect frame;
    int width;
    int height;
    SecondaryKind kind;
    int shift;
    Rect expected;
  };
  const Rect screen{0, 0, 1280, 800};
  const Placement cases[] = {
      {"room on the left", {960, 0, 320, 800}, 400, 500, SecondaryKind::Search, 0, {560, 0, 400, 500}},
      {"docked left: on the right", {0, 0, 320, 800}, 400, 500, SecondaryKind::Search, 0, {320, 0, 400, 500}},
      {"cards cascade to the right", {0, 0, 320, 800}, 300, 200, SecondaryKind::ContactCard, 2, {420, 100, 300, 200}},
      {"cards cascade to the left", {960, 0, 320, 800}, 300, 200, SecondaryKind::ContactCard, 1, {610, 50, 300, 200}},
      {"no room on either side", {480, 0, 320, 800}, 500, 300, SecondaryKind::Billing, 0, {780, 0, 500, 300}},
      {"a cascade past the bottom", {0, 300, 320, 500}, 300, 400, SecondaryKind::ContactCard, 3, {470, 400, 300, 400}},
      {"wider than the screen", {0, 0, 320, 800}, 2000, 300, SecondaryKind::Billing, 0, {0, 0, 2000, 300}},
  };
  for (const Placement& c : cases) {
    EXPECT_EQ(placeSecondaryWindow(c.frame, screen, c.width, c.height, c.kind, c.shift), c.expected) << c.name;
  }
}

TEST(BillingFunctions, Table) {
  constexpr MovieKind B = MovieKind::Billing;
  const std::string closing = "movie <invoke name=\"flexOnClose\"><arguments><string>vmBilling</string></arguments></invoke>";
  run({
      {B, Host::Billing, req("billingCloseBilling"), "", {closing, "main.post 0x423", "windows.close vmBilling"},
       billingOpen},
      {B, Host::Billing, req("onClose"), "", {closing, "main.post 0x423", "windows.close vmBilling"}, billingOpen},
      {B, Host::Billing, req("onClose"), "", {}},
      {B, Host::Billing, req("transferExportedData", s("QUJD")), "<number>1</number>", {}},
      {B, Host::Billing, req("transferExportedData"), "", {errorBox("Wrong transferExportedData parameter count")}},
      {B, Host::Billing, req("transferExportedData", n("1")), "", {wrongParameter("transferExportedData")}},
      {B, Host::Billing, req("saveExportedData", s("csv")), "", {"main.save csv "}},
      {B, Host::Billing, req("saveExportedData", s("a") + s("b")), "", {errorBox("Wrong saveExportedData parameter count")}},
      {B, Host::Billing, req("saveExportedData", kNull), "", {wrongParameter("saveExportedData")}},
      // The extension goes into a save dialog: no folders, no filter text.
      {B, Host::Billing, req("saveExportedData", s("../csv")), "", {errorBox("Wrong saveExportedData parameter")}},
      {B, Host::Billing, req("saveExportedData", s("csv|*.sh")), "", {errorBox("Wrong saveExportedData parameter")}},
  });
}

TEST(BillingFunctions, ExportedPiecesAreJoinedSavedAndTheBufferEmptied) {
  FakeProgram p;
  onFlashCall(req("transferExportedData", s("QUJD")), MovieKind::Billing, p.context, &p.billingHost);
  onFlashCall(req("transferExportedData", s("REVG")), MovieKind::Billing, p.context, &p.billingHost);
  onFlashCall(req("saveExportedData", s("csv")), MovieKind::Billing, p.context, &p.billingHost);
  EXPECT_EQ(p.log, Log{"main.save csv QUJDREVG"});
  EXPECT_TRUE(p.billingHost.buffer.empty());
}

TEST(ContactCardAndSearchFunctions, Table) {
  constexpr MovieKind C = MovieKind::ContactCard;
  constexpr MovieKind S = MovieKind::Search;
  const Log cardClosing = {
      "movie <invoke name=\"flexOnClose\"><arguments><string>card-17</string></arguments></invoke>", "main.post 0x423",
      "windows.close _CContactCardWnd_card-17"};
  const Log searchClosing = {
      "movie <invoke name=\"flexOnClose\"><arguments><string>vmSearch</string></arguments></invoke>", "main.post 0x423",
      "windows.close vmSearch"};
  run({
      // The card closed is the one of this window, whatever identifier the page names.
      {C, Host::Card, req("cardCloseCard", s("other")), "", cardClosing, card17Open},
      {C, Host::Card, req("cardCloseCard"), "", {errorBox("Wrong cardCloseCard parameter count")}, card17Open},
      {C, Host::Card, req("cardCloseCard", n("1")), "", {wrongParameter("cardCloseCard")}, card17Open},
      {C, Host::Card, req("onClose"), "", cardClosing, card17Open},
      {C, Host::Card, req("onClose", s("x")), "", cardClosing, card17Open},
      {C, Host::Card, req("onClose", n("1")), "", {wrongParameter("cardCloseCard")}, card17Open},
      {C, Host::Card, req("onClose"), "", {}},
      {S, Host::Search, req("searchCloseSearch"), "", searchClosing, searchOpen},
      {S, Host::Search, req("onClose"), "", searchClosing, searchOpen},
      {S, Host::Search, req("onClose"), "", {}},
  });
}

}  // namespace
}  // namespace vx::bridge
