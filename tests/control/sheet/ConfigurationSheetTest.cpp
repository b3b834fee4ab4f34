// The configuration sheet's pages against the parameter groups, with fake adapters, coders,
// devices and configuration callback.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "engineapi/Constants.hpp"
#include "engineapi/Enums.hpp"
#include "engineapi/LocaleText.hpp"
#include "control/sheet/CVXAudioCfg.hpp"
#include "control/sheet/CVXNetworkCfg.hpp"
#include "control/sheet/CVXSIPCfg.hpp"
#include "control/sheet/CVXSIPCfgDlg.hpp"
#include "control/sheet/SheetDefaults.hpp"
#include "locale/Language.hpp"
#include "locale/VXLocale.hpp"
#include "mediaengine/include/VXSSip.h"
#include "platform/ui/SheetAnswers.hpp"
#include "tests/params/ParamsFixture.hpp"
#include "tests/runtime/thread/WaitFor.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;

std::uint32_t ip(const char* dotted) {
  in_addr address{};
  ::inet_pton(AF_INET, dotted, &address);
  return address.s_addr;
}

// What the fakes saw and answer.
struct Fakes {
  // When false, the callback still records the code but answers false and writes nothing, which
  // the status tests expect to show as "Unknown" or as blank network texts.
  bool initialized = true;
  // Written for kCodeRegistrationState only; the status test expects 0 to 3 to map to texts and 7
  // to an empty text.
  std::int32_t registrationState = 2;
  // While this is kUnanswered the callback leaves the NetworkStatus as the sheet passed it; any
  // other kind is written together with fixed local and public addresses.
  std::uint32_t networkKind = NetworkStatus::kUnanswered;
  // Every code the callback received, in order, including calls answered false; tests clear it
  // just before the step whose calls they compare.
  std::vector<int> codes;
  // Each coder handed to preferCoder, -1 included when the default order is chosen.
  std::vector<int> preferred;
  int bandwidthApplied = 0;
  // Returned for any audio group by moduleBits; the audio page builds its summary text from these
  // bits.
  unsigned moduleBits = 0;
  std::vector<std::string> recording = {"Mic A", "Mic B"};
  std::vector<std::string> playback = {"Speakers A"};
  // Adapter 0 appears twice with the same MAC and different addresses, so the list must tell two
  // addresses of one adapter apart; wlan0 has address 0 and is expected as "(Disconnected) wlan0".
  std::vector<AddressEntry> adapters = {
      {0, "eth0", "00:11:22:33:44:55", ip("192.0.2.10"), false},
      {0, "eth0", "00:11:22:33:44:55", ip("192.0.2.11"), false},
      {1, "wlan0", "66:77:88:99:aa:bb", 0, true},
      {2, "eth1", "00:aa:bb:cc:dd:ee", ip("198.51.100.7"), true},
  };
};

// Every lambda captures fakes by reference, so the Fakes must outlive the dialog, and a change to
// it after construction is seen on the dialog's next call, as the tick test relies on.
SheetServices fakeServices(Fakes& fakes) {
  SheetServices services;
  // The code is pushed before initialized is checked, so codes also holds calls that were answered
  // false.
  services.callback = [&fakes](int code, void* data) {
    fakes.codes.push_back(code);
    if (!fakes.initialized) return false;
    if (code == sheet::kCodeRegistrationState) *static_cast<std::int32_t*>(data) = fakes.registrationState;
    // Only a set kind writes the status: kUnanswered leaves it untouched, and the network-status
    // test expects CheckNetwork to stay enabled in that case.
    if (code == sheet::kCodeNetworkStatus && fakes.networkKind != NetworkStatus::kUnanswered) {
      auto* status = static_cast<NetworkStatus*>(data);
      status->kind = fakes.networkKind;
      status->local = HostAddress(ip("192.0.2.10"), 5060);
      status->publicAddress = HostAddress(ip("203.0.113.5"), 5060);
    }
    return true;
  };
  services.addressEntries = [&fakes] { return fakes.adapters; };
  // The list is built from the live network group on each call: ConnectionType 3 (the "LAN" entry)
  // puts G.722 first for three coders, and every other type gives the two G.711 coders.
  services.coders = [] {
    // A slower line leaves out the wide coder, as the engine's bandwidth rule does.
    std::vector<SheetCoder> coders = {{VX_CODER_PCMU, "G.711 u-law"}, {VX_CODER_PCMA, "G.711 A-law"}};
    if (CVXNetworkParam::Instance()->ConnectionType == 3) coders.insert(coders.begin(), {VX_CODER_G722, "G.722"});
    return coders;
  };
  services.applyBandwidth = [&fakes] { ++fakes.bandwidthApplied; };
  services.preferCoder = [&fakes](int coder) { fakes.preferred.push_back(coder); };
  services.recordingDevices = [&fakes] { return fakes.recording; };
  services.playbackDevices = [&fakes] { return fakes.playback; };
  services.moduleBits = [&fakes](const VXAudioParam&) { return fakes.moduleBits; };
  services.configuredAddress = [](const VXNetworkParam&) { return ip("127.0.0.1"); };
  // The real network test runs unless a test swaps in its own function, as the off-thread test
  // does.
  services.networkTest = [](const NetworkTestInput& input) { return RunNetworkTest(input); };
  return services;
}

class SheetTest : public ::testing::Test {
 protected:
  // Each test, and each case that calls this between runs, starts from freshly released groups, so
  // values one test wrote through Instance() do not leak into the next.
  void SetUp() override { test::releaseAllGroups(); }
  void TearDown() override {
    // Scripted answers are cleared too, so a script left by one test cannot drive a later sheet.
    ClearSheetAnswers();
    test::releaseAllGroups();
  }

  // A sheet over the pages listed, every page shown once, so that all of them are saved by Apply.
  std::unique_ptr<CVXSIPCfgDlg> sheet(const char* pages = "1,2,3") {
    // The page list is read when the dialog is built, so it must be stored in the SIP group before
    // construction.
    std::strcpy(CVXSIPParam::Instance()->ConfigurationPages, pages);
    auto made = std::make_unique<CVXSIPCfgDlg>(fakeServices(fakes_));
    // Pages are activated from last to first, so each is shown once and page 0 ends up active; the
    // i-- > 0 form stops at zero without an unsigned wrap, e.g. a count of 3 activates 2, 1, 0.
    for (std::size_t i = made->PageCount(); i-- > 0;) made->Activate(i);
    return made;
  }
  // Finds the first page with that name and returns its named field; if no page has that name it
  // throws a runtime_error naming "page.field", which fails the test.
  static SheetField& field(CVXSIPCfgDlg& dialog, const std::string& page, const std::string& name) {
    for (std::size_t i = 0; i < dialog.PageCount(); ++i) {
      if (dialog.Page(i).name == page) return *dialog.Page(i).Find(name);
    }
    throw std::runtime_error("no field " + page + "." + name);
  }
  // Returns PageCount() when no page has that name.
  static std::size_t pageIndex(CVXSIPCfgDlg& dialog, const std::string& page) {
    for (std::size_t i = 0; i < dialog.PageCount(); ++i) {
      if (dialog.Page(i).name == page) return i;
    }
    return dialog.PageCount();
  }
  // Sets a field as the user would and tells its page.
  static void set(CVXSIPCfgDlg& dialog, const std::string& page, const std::string& name, const std::string& value) {
    // The field is found before the page index, so an unknown page throws before any index is
    // used.
    SheetField& f = field(dialog, page, name);
    std::size_t index = pageIndex(dialog, page);
    // Unchecks every radio on the page before the chosen one is set, as a single radio group
    // would.
    if (f.kind == FieldKind::Radio) {
      for (SheetField& other : dialog.Page(index).fields) {
        if (other.kind == FieldKind::Radio) other.checked = false;
      }
    }
    // Only "1" checks a radio or check box; any other text unchecks it.
    if (f.kind == FieldKind::Radio || f.kind == FieldKind::Check) f.checked = value == "1";
    // A choice takes a list index parsed by stoi, so the value must be numeric.
    if (f.kind == FieldKind::Choice) f.selected = std::stoi(value);
    if (f.kind == FieldKind::Edit || f.kind == FieldKind::Password || f.kind == FieldKind::Number) f.text = value;
    // Changed comes after the field holds its new value, so the dialog's handler reads what was
    // typed or chosen.
    dialog.Changed(index, f.id);
  }
  // Flattens a list into (text, item data) pairs so the whole list can be compared at once.
  static std::vector<std::pair<std::string, std::int64_t>> entries(const SheetField& list) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const ChoiceEntry& entry : list.entries) out.emplace_back(entry.text, entry.data);
    return out;
  }

  test::TempRegistry registry_;
  // Lives as long as the fixture, so it outlives any dialog a test builds; the services capture it
  // by reference.
  Fakes fakes_;
};

// Only the numbers 1 to 3 are kept, in the order listed, with spaces allowed; "x,9,3," gives {3},
// "1,2,3,5,4" drops 5 and 4, and an empty text gives no pages.
TEST_F(SheetTest, ThePageListTakesTheListedPagesInOrderAndPassesOverOtherNumbers) {
  struct Case {
    const char* listed;
    std::vector<std::uint32_t> pages;
  } cases[] = {
      {"1,2,3,5,4", {1, 2, 3}}, {"3", {3}}, {"2, 1", {2, 1}}, {"", {}}, {"x,9,3,", {3}}, {"3,1", {3, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(ListedPages(c.listed), c.pages) << c.listed;
  // Collects the assertion texts shown while it lives; "1,1,2" keeps one 1, giving {1, 2}, and
  // raises exactly one assertion.
  test::ShownAsserts asserts;
  EXPECT_EQ(ListedPages("1,1,2"), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(asserts.texts.size(), 1u) << "a page listed twice is an internal error";
}

// The asked page opens when listed; otherwise the first listed page opens: "3" asked for Network
// opens Audio, "2,3,1" with none asked opens Network, and Video, which has no page, opens SIP.
TEST_F(SheetTest, TheSheetOpensOnTheAskedPageWhenItHasIt) {
  struct Case {
    const char* listed;
    std::int32_t asked;
    const char* opensOn;
  } cases[] = {
      {"1,2,3", CONFIGUREPAGE_NETWORK, "Network"}, {"1,2,3", CONFIGUREPAGE_AUDIO, "Audio"},
      {"3", CONFIGUREPAGE_NETWORK, "Audio"},       {"2,3,1", CONFIGUREPAGE_NONE, "Network"},
      {"1,2,3", CONFIGUREPAGE_VIDEO, "SIP"},       {"3,1", CONFIGUREPAGE_PROTOCOL, "SIP"},
  };
  for (const Case& c : cases) {
    // Each case builds its own dialog after storing its list, since the list is read at
    // construction.
    std::strcpy(CVXSIPParam::Instance()->ConfigurationPages, c.listed);
    CVXSIPCfgDlg dialog(fakeServices(fakes_));
    dialog.SelectPage(c.asked);
    EXPECT_EQ(dialog.Page(dialog.InitialPage()).name, c.opensOn) << c.listed << " " << c.asked;
  }
}

// Port 0 is shown as the automatic port 5060 with the port field disabled, and 5070 as a custom
// port; the proxy field stays hidden even with an address stored.
TEST_F(SheetTest, TheSipPageShowsThePortAndHidesTheProxy) {
  struct Case {
    DWORD port;
    bool custom;
    const char* shown;
  } cases[] = {{0, false, "5060"}, {5070, true, "5070"}};
  for (const Case& c : cases) {
    CVXSIPParam::Instance()->UserAgentPort = c.port;
    std::strcpy(CVXSIPParam::Instance()->ProxyAddress, "proxy.example.test");
    auto dialog = sheet("1");
    EXPECT_EQ(field(*dialog, "SIP", "PortCustom").checked, c.custom);
    EXPECT_EQ(field(*dialog, "SIP", "PortAutomatic").checked, !c.custom);
    EXPECT_EQ(field(*dialog, "SIP", "Port").text, c.shown);
    EXPECT_EQ(field(*dialog, "SIP", "Port").enabled, c.custom);
    EXPECT_FALSE(field(*dialog, "SIP", "ProxyAddress").visible);
    EXPECT_EQ(field(*dialog, "SIP", "Version").text, control::kVersion);
    set(*dialog, "SIP", c.custom ? "PortAutomatic" : "PortCustom", "1");
    // Clicking the other radio goes through Changed, which flips whether the port field is
    // enabled.
    EXPECT_EQ(field(*dialog, "SIP", "Port").enabled, !c.custom) << "the radios enable the port field";
  }
  EXPECT_EQ(field(*sheet("1"), "SIP", "RegistrationPassword").kind, FieldKind::Password);
}

// Each Tick asks the callback exactly once, for the registration state; an answer of false shows
// "Unknown" and an unknown state such as 7 shows an empty text.
TEST_F(SheetTest, TheSipStatusFollowsTheCallbackOnEveryTick) {
  struct Case {
    bool initialized;
    std::int32_t state;
    const char* shown;
  } cases[] = {
      {false, 2, "Unknown"},   {true, 0, "Disconnected"}, {true, 1, "Connecting"},
      {true, 2, "Connected"},  {true, 3, "Error during registration"}, {true, 7, ""},
  };
  auto dialog = sheet("1");
  for (const Case& c : cases) {
    fakes_.initialized = c.initialized;
    fakes_.registrationState = c.state;
    // Cleared per case so exactly the codes of this one tick are compared.
    fakes_.codes.clear();
    dialog->Tick(0);
    EXPECT_EQ(field(*dialog, "SIP", "Status").text, c.shown) << c.state;
    EXPECT_EQ(fakes_.codes, std::vector<int>{sheet::kCodeRegistrationState});
  }
  // The sheet asks to be ticked every 500 ms.
  EXPECT_EQ(dialog->TickIntervalMs(), 500u);
}

// Values typed in are checked before anything is written: a refused one on any page leaves every
// group as it was, the other pages' values included.
TEST_F(SheetTest, RefusedInputsWriteNothingOnAnyPage) {
  struct Case {
    const char* page;
    std::vector<std::pair<const char*, const char*>> typed;
    std::uint32_t message;
  } cases[] = {
      {"SIP", {{"UserAgentURI", ""}}, 96},
      {"SIP", {{"UserAgentURI", "alice@example.test"}}, 96},
      {"SIP", {{"UserAgentURI", "sip:"}}, 96},
      {"SIP", {{"UserAgentURI", "sip:al ice@example.test"}}, 96},
      {"SIP", {{"UserAgentURI", "sip:alice@example.test:99999"}}, 96},
      {"SIP", {{"PortCustom", "1"}, {"Port", "80"}}, 95},
      {"SIP", {{"PortCustom", "1"}, {"Port", "70000"}}, 95},
      {"SIP", {{"PortCustom", "1"}, {"Port", "65536"}}, 95},
      {"SIP", {{"PortCustom", "1"}, {"Port", "12ab"}}, 95},
      {"SIP", {{"PortCustom", "1"}, {"Port", "-1"}}, 95},
      {"SIP", {{"PortCustom", "1"}, {"Port", ""}}, 95},
      {"Network", {{"RtpCustom", "1"}, {"RtpPortMin", "5004"}, {"RtpPortMax", "5004"}}, 56},
      {"Network", {{"RtpCustom", "1"}, {"RtpPortMin", "6000"}, {"RtpPortMax", "5000"}}, 56},
      {"Network", {{"RtpCustom", "1"}, {"RtpPortMin", "1000"}, {"RtpPortMax", "2000"}}, 57},
      {"Network", {{"RtpCustom", "1"}, {"RtpPortMin", "2000"}, {"RtpPortMax", "70000"}}, 57},
      {"Network", {{"RtpCustom", "1"}, {"RtpPortMin", "abc"}, {"RtpPortMax", "6000"}}, 57},
      {"Network", {{"RtpCustom", "1"}, {"RtpPortMin", ""}, {"RtpPortMax", "6000"}}, 57},
  };
  // Each case first changes a value on each of the three pages and then types the refused input,
  // so a partial save would show in any of the groups.
  for (const Case& c : cases) {
    // The groups are not released between cases, so the URI and user are put back before each
    // sheet reads them.
    std::strcpy(CVXSIPParam::Instance()->UserAgentURI, "sip:alice@example.test");
    std::strcpy(CVXSIPParam::Instance()->RegistrationUser, "alice");
    auto dialog = sheet();
    set(*dialog, "SIP", "RegistrationUser", "bob");
    set(*dialog, "Audio", "UseOnlySelected", "1");
    set(*dialog, "Network", "ConnectionType", "0");
    // Port cases check PortCustom first, since the port field is only read when the custom radio
    // is set.
    for (auto [name, value] : c.typed) set(*dialog, c.page, name, value);
    // Cleared so that any callback from the refused Apply, such as a success code, would show.
    fakes_.codes.clear();
    std::optional<SheetRefusal> refusal = dialog->Apply();
    ASSERT_TRUE(refusal) << c.page << " " << c.typed.back().second;
    // The refusal carries the localized message by its id and the index of the page holding the
    // bad input.
    EXPECT_EQ(refusal->message, LocaleString(c.message));
    EXPECT_EQ(dialog->Page(refusal->page).name, c.page);
    EXPECT_STREQ(CVXSIPParam::Instance()->RegistrationUser, "alice") << "the SIP page was half applied";
    EXPECT_EQ(CVXAudioParam::Instance()->UseOnlySelected, 0u) << "the audio page was half applied";
    // The network group is checked through RtpPortMin: its ConnectionType is stored as soon as it
    // is chosen, and only Cancel puts it back.
    EXPECT_EQ(CVXNetworkParam::Instance()->RtpPortMin, 0u);
    EXPECT_TRUE(fakes_.preferred.empty()) << "the coder order changed";
    EXPECT_TRUE(fakes_.codes.empty()) << "a refused apply reported success";
    // Cancel restores the connection type stored at once, so the next case starts from the same
    // group values.
    dialog->Cancel();
  }
}

// The sheet refuses exactly the ranges RTPPortRangeSet refuses.
TEST_F(SheetTest, TheRtpRangeRuleIsTheMembersRule) {
  // The cases sit on the edges: 1023 against 1024, equal bounds, a reversed range and the top port
  // 65535.
  struct Case {
    std::uint32_t low, high;
  } cases[] = {{1024, 1025}, {1023, 2000}, {5004, 5004}, {5004, 65535}, {65534, 65535}, {40000, 30000}};
  for (const Case& c : cases) {
    auto dialog = sheet("2");
    set(*dialog, "Network", "RtpCustom", "1");
    set(*dialog, "Network", "RtpPortMin", std::to_string(c.low));
    set(*dialog, "Network", "RtpPortMax", std::to_string(c.high));
    // No value from Apply means accepted, so !has_value() must agree with
    // control::IsAcceptedRtpPortRange for every pair.
    EXPECT_EQ(!dialog->Apply().has_value(), control::IsAcceptedRtpPortRange(c.low, c.high)) << c.low << "-" << c.high;
  }
}

TEST_F(SheetTest, AnAcceptedApplySavesEveryShownPageAndReportsCodeZero) {
  // An empty stored name selects the preferred-device entry first, so index 2 is the second engine
  // device.
  CVXAudioParam::Instance()->Recording[0] = '\0';
  auto dialog = sheet();
  set(*dialog, "SIP", "UserAgentURI", "sip:bob@example.test  ");
  set(*dialog, "SIP", "UserAgentName", std::string(200, 'n'));
  set(*dialog, "SIP", "RegistrationUser", "bob ");
  set(*dialog, "SIP", "RegistrationPassword", "s3cret");
  set(*dialog, "SIP", "PortCustom", "1");
  set(*dialog, "SIP", "Port", "5070");
  set(*dialog, "Network", "RtpCustom", "1");
  set(*dialog, "Network", "RtpPortMin", "10000");
  set(*dialog, "Network", "RtpPortMax", "10100");
  set(*dialog, "Audio", "UseOnlySelected", "1");
  set(*dialog, "Audio", "Recording", "2");  // "Mic B" after the preferred entry
  // Cleared so only the codes sent by Apply are compared.
  fakes_.codes.clear();
  ASSERT_FALSE(dialog->Apply());
  auto sip = CVXSIPParam::Instance();
  // Trailing spaces are trimmed from the URI and the user, and a 200-character agent name is
  // stored cut to 127 characters.
  EXPECT_STREQ(sip->UserAgentURI, "sip:bob@example.test");
  EXPECT_EQ(std::strlen(sip->UserAgentName), 127u);
  EXPECT_STREQ(sip->RegistrationUser, "bob");
  EXPECT_STREQ(sip->RegistrationPassword, "s3cret");
  EXPECT_EQ(sip->UserAgentPort, 5070u);
  EXPECT_EQ(CVXNetworkParam::Instance()->RtpPortMin, 10000u);
  EXPECT_EQ(CVXNetworkParam::Instance()->RtpPortMax, 10100u);
  EXPECT_STREQ(CVXAudioParam::Instance()->Recording, "Mic B");
  EXPECT_EQ(CVXAudioParam::Instance()->UseOnlySelected, 1u);
  // An accepted Apply sends the callback exactly one code, kCodeApplied.
  EXPECT_EQ(fakes_.codes, std::vector<int>{sheet::kCodeApplied});

  set(*dialog, "SIP", "PortAutomatic", "1");
  set(*dialog, "Network", "RtpAutomatic", "1");
  ASSERT_FALSE(dialog->Apply());
  // The automatic radios store 0 for the SIP port and for both RTP bounds.
  EXPECT_EQ(sip->UserAgentPort, 0u);
  EXPECT_EQ(CVXNetworkParam::Instance()->RtpPortMin, 0u);
  EXPECT_EQ(CVXNetworkParam::Instance()->RtpPortMax, 0u);
}

// Only page 0 (SIP) is activated; the Audio page is listed but never shown, so Apply leaves the
// audio group alone.
TEST_F(SheetTest, APageNeverShownIsNotSaved) {
  std::strcpy(CVXSIPParam::Instance()->ConfigurationPages, "1,3");
  std::strcpy(CVXSIPParam::Instance()->UserAgentURI, "sip:alice@example.test");
  CVXSIPCfgDlg dialog(fakeServices(fakes_));
  dialog.Activate(0);
  // Written after the dialog was built, so a save of the unshown page would overwrite it with the
  // name it read at construction.
  std::strcpy(CVXAudioParam::Instance()->Recording, "Gone mic");
  ASSERT_FALSE(dialog.Apply());
  EXPECT_STREQ(CVXAudioParam::Instance()->Recording, "Gone mic");
}

// With an external address set, the list starts with the preferred entry (-1) and the external one
// (-2); each address then carries its adapter index, the second address of eth0 adding 0x1000000,
// and an adapter with address 0 shows as disconnected.
TEST_F(SheetTest, TheAdapterListHoldsEveryAddressWithItsItemData) {
  CVXNetworkParam::Instance()->AdapterExternalAddress = ip("203.0.113.5");
  auto dialog = sheet("2");
  using Entries = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(entries(field(*dialog, "Network", "Adapter")),
            (Entries{{"<Use Windows preferred adapter>", -1},
                     {"<Use external address (203.0.113.5)>", -2},
                     {"(192.0.2.10) eth0", 0},
                     {"(192.0.2.11) eth0", 0x1000000},
                     {"(Disconnected) wlan0", 1},
                     {"(198.51.100.7) eth1", 2}}));
  // The connection types' item data equal their positions, 0 to 3.
  EXPECT_EQ(entries(field(*dialog, "Network", "ConnectionType")),
            (Entries{{"Modem", 0}, {"Cable, xDSL (128 kbps)", 1}, {"Cable, xDSL (256 kbps)", 2}, {"LAN", 3}}));
}

// An empty MAC selects by address alone (0 for the preferred adapter, the external address for its
// entry); a known MAC with address 0 selects its first address, with a listed address that
// address, with any other address "<Address no longer available>", and an unknown MAC "<Adapter no
// longer available>".
TEST_F(SheetTest, TheConfiguredAdapterIsSelectedOrShownAsGone) {
  struct Case {
    const char* mac;
    const char* name;
    const char* address;
    const char* selected;
  } cases[] = {
      {"", "", "0.0.0.0", "<Use Windows preferred adapter>"},
      {"", "", "203.0.113.5", "<Use external address (203.0.113.5)>"},
      {"00:11:22:33:44:55", "eth0", "0.0.0.0", "(192.0.2.10) eth0"},
      {"00:11:22:33:44:55", "eth0", "192.0.2.11", "(192.0.2.11) eth0"},
      {"00:11:22:33:44:55", "eth0", "192.0.2.99", "<Address no longer available>"},
      {"de:ad:be:ef:00:00", "usb0", "0.0.0.0", "<Adapter no longer available>"},
  };
  for (const Case& c : cases) {
    // Released per case, since each case stores its own adapter before the sheet reads it.
    test::releaseAllGroups();
    auto network = CVXNetworkParam::Instance();
    network->AdapterExternalAddress = ip("203.0.113.5");
    std::strcpy(network->AdapterMac, c.mac);
    std::strcpy(network->AdapterName, c.name);
    network->AdapterAddress = ip(c.address);
    auto dialog = sheet("2");
    const SheetField& list = field(*dialog, "Network", "Adapter");
    // The index must be non-negative before it is used to read the entry.
    ASSERT_GE(list.selected, 0);
    EXPECT_EQ(list.entries[static_cast<std::size_t>(list.selected)].text, c.selected) << c.mac << " " << c.address;
  }
}

TEST_F(SheetTest, ChoosingAnAdapterStoresItByTheRules) {
  struct Case {
    int entry;  // index in the list of the test above
    const char* mac;
    const char* name;
    const char* address;
  } cases[] = {
      {0, "", "", "0.0.0.0"},
      {1, "", "", "203.0.113.5"},
      {3, "00:11:22:33:44:55", "eth0", "192.0.2.11"},
      {5, "00:aa:bb:cc:dd:ee", "eth1", "0.0.0.0"},  // its only address: none is stored
  };
  for (const Case& c : cases) {
    auto network = CVXNetworkParam::Instance();
    network->AdapterExternalAddress = ip("203.0.113.5");
    // A MAC that matches no adapter puts the gone entry first, which shifts every other entry by
    // one; hence the +1 when choosing.
    std::strcpy(network->AdapterMac, "77:77:77:77:77:77");
    auto dialog = sheet("2");
    set(*dialog, "Network", "Adapter", std::to_string(c.entry + 1));  // after "<Adapter no longer available>"
    // Choosing an adapter writes the group at once, before Apply, and Apply keeps what was
    // written.
    EXPECT_STREQ(network->AdapterMac, c.mac) << "stored at once";
    ASSERT_FALSE(dialog->Apply());
    EXPECT_STREQ(network->AdapterMac, c.mac) << c.entry;
    EXPECT_STREQ(network->AdapterName, c.name) << c.entry;
    EXPECT_EQ(network->AdapterAddress, ip(c.address)) << c.entry;
  }
  // The gone entry changes nothing.
  std::strcpy(CVXNetworkParam::Instance()->AdapterMac, "77:77:77:77:77:77");
  // Index 0 is the gone entry here; choosing it leaves the stored MAC unchanged.
  auto dialog = sheet("2");
  set(*dialog, "Network", "Adapter", "0");
  ASSERT_FALSE(dialog->Apply());
  EXPECT_STREQ(CVXNetworkParam::Instance()->AdapterMac, "77:77:77:77:77:77");
}

TEST_F(SheetTest, TheConnectionTypeRefillsTheCodersAndCancelPutsItBack) {
  // Type 3 gives three coders, and "<Default order>" with item data -1 follows them.
  CVXNetworkParam::Instance()->ConnectionType = 3;
  auto dialog = sheet("2");
  using Entries = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(entries(field(*dialog, "Network", "AudioCodec")),
            (Entries{{"G.722", VX_CODER_G722}, {"G.711 u-law", VX_CODER_PCMU}, {"G.711 A-law", VX_CODER_PCMA}, {"<Default order>", -1}}));
  set(*dialog, "Network", "ConnectionType", "0");
  // A new type is stored at once and the coder list is refilled: two coders plus the default
  // entry, with the selection back at 0.
  EXPECT_EQ(CVXNetworkParam::Instance()->ConnectionType, 0u) << "stored at once";
  EXPECT_EQ(field(*dialog, "Network", "AudioCodec").entries.size(), 3u);
  EXPECT_EQ(field(*dialog, "Network", "AudioCodec").selected, 0);
  dialog->Cancel();
  // Cancel puts the type read at construction back; applyBandwidth ran once in all.
  EXPECT_EQ(CVXNetworkParam::Instance()->ConnectionType, 3u) << "a cancelled sheet changed the connection type";
  EXPECT_EQ(fakes_.bandwidthApplied, 1);

  // Type 9 is outside 0 to 3 and selects the last entry, index 3.
  CVXNetworkParam::Instance()->ConnectionType = 9;
  EXPECT_EQ(field(*sheet("2"), "Network", "ConnectionType").selected, 3) << "an unknown type selects the last entry";
}

// With type 0 the list is PCMU, PCMA and the default entry, so entry 2 hands -1 to preferCoder.
TEST_F(SheetTest, TheChosenCoderBecomesThePreferredOne) {
  struct Case {
    int entry;
    int preferred;
  } cases[] = {{1, VX_CODER_PCMA}, {0, VX_CODER_PCMU}, {2, -1}};
  for (const Case& c : cases) {
    CVXNetworkParam::Instance()->ConnectionType = 0;
    auto dialog = sheet("2");
    set(*dialog, "Network", "AudioCodec", std::to_string(c.entry));
    // Cleared after the choice, so only the single call made by Apply is counted.
    fakes_.preferred.clear();
    ASSERT_FALSE(dialog->Apply());
    EXPECT_EQ(fakes_.preferred, std::vector<int>{c.preferred});
  }
}

// The status is read once from the callback when the sheet is built: direct shows the local
// address, static NAT shows "local -> public", an unknown kind shows blanks, and CheckNetwork is
// enabled only when no status was written.
TEST_F(SheetTest, TheNetworkStatusComesFromTheCallback) {
  struct Case {
    bool initialized;
    std::uint32_t kind;
    const char* status;
    const char* details;
    bool checkEnabled;
  } cases[] = {
      {true, NetworkStatus::kDirect, "Full internet access", "192.0.2.10", false},
      {true, NetworkStatus::kStaticNat, "Statically configured NAT", "192.0.2.10 -> 203.0.113.5", false},
      {true, 7, "", "", false},
      {true, NetworkStatus::kUnanswered, "", "", true},
      {false, NetworkStatus::kDirect, "", "", true},
  };
  for (const Case& c : cases) {
    fakes_.initialized = c.initialized;
    fakes_.networkKind = c.kind;
    auto dialog = sheet("2");
    EXPECT_EQ(field(*dialog, "Network", "Status").text, c.status) << c.kind;
    EXPECT_EQ(field(*dialog, "Network", "Details").text, c.details) << c.kind;
    EXPECT_EQ(field(*dialog, "Network", "CheckNetwork").enabled, c.checkEnabled) << c.kind;
    // UseNat and ForceIpRelay are hidden in every case.
    EXPECT_FALSE(field(*dialog, "Network", "UseNat").visible);
    EXPECT_FALSE(field(*dialog, "Network", "ForceIpRelay").visible);
  }
}

// The test may take as long as the system makes it: the sheet's thread never waits for it.
TEST_F(SheetTest, TheNetworkTestRunsOffTheSheetsThread) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::thread::id ranOn;
  SheetServices services = fakeServices(fakes_);
  // The replacement records its thread and blocks until release is set, so Clicked returning while
  // it waits shows the sheet's thread does not wait for it.
  services.networkTest = [&](const NetworkTestInput& input) {
    std::unique_lock lock(mutex);
    ranOn = std::this_thread::get_id();
    released.wait(lock, [&] { return release; });
    return RunNetworkTest(input);
  };
  std::strcpy(CVXSIPParam::Instance()->ConfigurationPages, "2");
  CVXSIPParam::Instance()->UserAgentPort = 0;
  CVXSIPCfgDlg dialog(services);
  std::atomic<int> wakes{0};
  // The wake function is set before the test starts; the worker calls it when a result is ready,
  // and the sheet's thread then calls Collect to show it.
  dialog.SetWake([&] { ++wakes; });
  dialog.Activate(0);
  dialog.Clicked(0, CVXNetworkCfg::kCheckNetwork);  // returns while the test is held
  // The button stays disabled while a test runs, so a second one cannot be started.
  EXPECT_FALSE(field(dialog, "Network", "CheckNetwork").enabled);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  // Waits up to 10 s for the wake, which comes only after the held test returns.
  ASSERT_TRUE(test::waitFor([&] { return wakes.load() > 0; }, 10s));
  // Collect runs on the test's thread and fills Status, Details and the button from the finished
  // result.
  dialog.Collect();
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(field(dialog, "Network", "Status").text, "Full internet access");
  EXPECT_TRUE(field(dialog, "Network", "Details").text.starts_with("127.0.0.1:"));
  EXPECT_TRUE(field(dialog, "Network", "CheckNetwork").enabled);
}

TEST_F(SheetTest, TheNetworkTestReportsATakenPortAndAnUnusableAddress) {
  // A UDP socket bound to loopback with port 0 gets a free port from the system, and getsockname
  // reads it, so the network test has a port known to be taken.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in taken{};
  taken.sin_family = AF_INET;
  taken.sin_addr.s_addr = ip("127.0.0.1");
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&taken), sizeof taken), 0);
  socklen_t length = sizeof taken;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&taken), &length);
  std::uint16_t port = ntohs(taken.sin_port);
  // The input holds the address, the port, a flag and a text; the NAT case below passes true and a
  // public address.
  NetworkTestResult inUse = RunNetworkTest({ip("127.0.0.1"), port, false, ""});
  EXPECT_EQ(inUse.outcome, NetworkTestResult::Outcome::PortInUse);
  EXPECT_EQ(inUse.local, "127.0.0.1:" + std::to_string(port));
  ::close(fd);
  // An address the test cannot bind, and address 0, both give InvalidAdapter.
  EXPECT_EQ(RunNetworkTest({ip("192.0.2.1"), 0, false, ""}).outcome, NetworkTestResult::Outcome::InvalidAdapter);
  EXPECT_EQ(RunNetworkTest({0, 0, false, ""}).outcome, NetworkTestResult::Outcome::InvalidAdapter);
  // With the flag set and a public address, the result is static NAT, and publicSide is that
  // address followed by a port.
  NetworkTestResult nat = RunNetworkTest({ip("127.0.0.1"), 0, true, "203.0.113.5"});
  EXPECT_EQ(nat.kind, NetworkStatus::kStaticNat);
  EXPECT_EQ(nat.publicSide.substr(0, 12), "203.0.113.5:");
}

// The first entry of each list has item data 0x80000000, and each engine device has its index;
// with no playback devices only "<No playback device>" remains.
TEST_F(SheetTest, TheDeviceListsHoldTheEnginesDevicesWithTheirItemData) {
  using Entries = std::vector<std::pair<std::string, std::int64_t>>;
  fakes_.playback.clear();
  // Empty stored names select the first entry of each list.
  CVXAudioParam::Instance()->Recording[0] = '\0';
  CVXAudioParam::Instance()->Playback[0] = '\0';
  auto dialog = sheet("3");
  EXPECT_EQ(entries(field(*dialog, "Audio", "Recording")),
            (Entries{{"<Use Windows preferred device>", 0x80000000}, {"Mic A", 0}, {"Mic B", 1}}));
  EXPECT_EQ(entries(field(*dialog, "Audio", "Playback")), (Entries{{"<No playback device>", 0x80000000}}));
}

// A stored playback name that no device has is shown with item data -1, with a text that depends
// on UseOnlySelected, and Apply keeps the stored name.
TEST_F(SheetTest, AStoredDeviceThatIsGoneIsShownAndKept) {
  struct Case {
    DWORD onlySelected;
    const char* shown;
  } cases[] = {{1, "<Device no longer available>"}, {0, "<Device replaced by Windows preferred>"}};
  for (const Case& c : cases) {
    auto audio = CVXAudioParam::Instance();
    audio->UseOnlySelected = c.onlySelected;
    std::strcpy(audio->Playback, "Old headset");
    std::strcpy(audio->Recording, "mic b");  // a prefix, in another case
    auto dialog = sheet("3");
    const SheetField& playback = field(*dialog, "Audio", "Playback");
    EXPECT_EQ(playback.entries[static_cast<std::size_t>(playback.selected)].text, c.shown);
    EXPECT_EQ(playback.entries[static_cast<std::size_t>(playback.selected)].data, -1);
    const SheetField& recording = field(*dialog, "Audio", "Recording");
    // "mic b" selects "Mic B", so the recording name matches without regard to case.
    EXPECT_EQ(recording.entries[static_cast<std::size_t>(recording.selected)].text, "Mic B");
    set(*dialog, "Audio", "Recording", "0");
    ASSERT_FALSE(dialog->Apply());
    EXPECT_STREQ(audio->Playback, "Old headset");
    // Choosing entry 0 stores an empty recording name.
    EXPECT_STREQ(audio->Recording, "") << "the preferred device is stored as no name";
  }
}

// Headphones, DesktopSpeakers and Telephone store DeviceType 0, 1 and 2; VAD and NR store 1 or 0,
// while AEC and AGC store 1 when checked and 2 when not.
TEST_F(SheetTest, DeviceTypeAndProcessingTakeEffectAtOnceAndShowTheSummary) {
  struct Case {
    const char* name;
    const char* value;
    // A pointer to member lets each case name the DWORD field it checks.
    DWORD VXAudioParam::*field;
    DWORD stored;
  } cases[] = {
      {"Headphones", "1", &VXAudioParam::DeviceType, 0},   {"Telephone", "1", &VXAudioParam::DeviceType, 2},
      {"DesktopSpeakers", "1", &VXAudioParam::DeviceType, 1}, {"UseVAD", "1", &VXAudioParam::UseVAD, 1},
      {"UseVAD", "0", &VXAudioParam::UseVAD, 0},           {"UseNR", "1", &VXAudioParam::UseNR, 1},
      {"UseAEC", "1", &VXAudioParam::UseAEC, 1},           {"UseAEC", "0", &VXAudioParam::UseAEC, 2},
      {"UseAGC", "0", &VXAudioParam::UseAGC, 2},           {"UseAGC", "1", &VXAudioParam::UseAGC, 1},
  };
  auto dialog = sheet("3");
  for (const Case& c : cases) {
    set(*dialog, "Audio", c.name, c.value);
    // Read right after each set, before any Apply, so each value is stored as soon as it is
    // changed.
    EXPECT_EQ(CVXAudioParam::Instance()->Record().*c.field, c.stored) << c.name << "=" << c.value;
  }
  dialog->Cancel();
  // Cancel leaves these values, so UseAGC keeps the 1 from the last case.
  EXPECT_EQ(CVXAudioParam::Instance()->UseAGC, 1u) << "these stay after Cancel";

  // The summary is rebuilt on Changed from moduleBits, so the bits are set before the change; the
  // expected text lists AEC, VAD and NR in that order.
  fakes_.moduleBits = VX_MODULE_NR | VX_MODULE_AEC | VX_MODULE_VAD;
  set(*dialog, "Audio", "UseNR", "1");
  EXPECT_EQ(field(*dialog, "Audio", "Summary").text,
            "Your SIP Orvi Phone SDK Ordane is configured to use Acoustic Echo Canceller (AEC) Voice Activity Detector "
            "(VAD) Noise Reductor (NR).");
  fakes_.moduleBits = 0;
  set(*dialog, "Audio", "UseNR", "0");
  // With no bits the summary is empty.
  EXPECT_EQ(field(*dialog, "Audio", "Summary").text, "");
}

// Scripted answers drive the same pages headless; an answer that would be refused leaves the
// groups as they were and the run ends cancelled.
TEST_F(SheetTest, ScriptedAnswersDriveTheSheetHeadless) {
  std::strcpy(CVXSIPParam::Instance()->UserAgentURI, "sip:alice@example.test");
  struct Case {
    std::vector<std::string> answers;
    SheetOutcome outcome;
    const char* user;
    DWORD rtpMin;
  } cases[] = {
      {{"SIP.RegistrationUser=bob", "OK"}, SheetOutcome::Ok, "bob", 0},
      {{"SIP.RegistrationUser=bob", "Cancel"}, SheetOutcome::Cancelled, "", 0},
      {{"SIP.RegistrationUser=bob", "Network.RtpCustom=1", "Network.RtpPortMin=5004", "Network.RtpPortMax=5004", "OK"},
       SheetOutcome::Cancelled, "", 0},
      {{"SIP.RegistrationUser=bob", "Network.RtpCustom=1", "Network.RtpPortMin=5004", "Network.RtpPortMax=5004", "OK",
        "Network.RtpPortMax=5100", "OK"},
       SheetOutcome::Ok, "bob", 5004},
      {{"SIP.NoSuchField=1", "# a comment", "", "SIP.RegistrationUser=carol", "Apply", "Cancel"}, SheetOutcome::Cancelled,
       "carol", 0},
      {{}, SheetOutcome::Cancelled, "", 0},
  };
  // Each case releases the groups, puts back the URI, zeroes both RTP bounds and loads its own
  // script before building the dialog.
  for (const Case& c : cases) {
    test::releaseAllGroups();
    std::strcpy(CVXSIPParam::Instance()->UserAgentURI, "sip:alice@example.test");
    CVXNetworkParam::Instance()->RtpPortMin = CVXNetworkParam::Instance()->RtpPortMax = 0;
    ClearSheetAnswers();
    ScriptSheetAnswers(c.answers);
    CVXSIPCfgDlg dialog(fakeServices(fakes_));
    // "Page.Field=value" sets a field and "OK" saves and ends Ok; a refused OK does not end the
    // run, since a later fix and OK still succeed. Unknown fields, "#" lines and blank lines are
    // passed over, "Apply" saves without ending, and running out of answers ends Cancelled.
    EXPECT_EQ(RunScriptedSheet(dialog), c.outcome) << (c.answers.empty() ? "" : c.answers.back());
    // After a Cancelled run the user is "" unless an earlier Apply saved it, as with carol.
    EXPECT_STREQ(CVXSIPParam::Instance()->RegistrationUser, c.user);
    EXPECT_EQ(CVXNetworkParam::Instance()->RtpPortMin, c.rtpMin);
  }
}

// Captions are checked in page order for the default list "1,2,3".
TEST_F(SheetTest, EveryPageHasALayoutWithItsWidgetsAndTheLanguagesTexts) {
  auto dialog = sheet();
  const char* english[] = {"SIP", "Network", "Audio"};
  for (std::size_t i = 0; i < dialog->PageCount(); ++i) {
    const SheetPage& page = dialog->Page(i);
    EXPECT_EQ(page.caption, english[i]);
    // A '{' left in a layout is a text that was not filled in.
    EXPECT_EQ(page.layout.find('{'), std::string::npos) << page.name << ": a text left unfilled";
    for (const SheetField& f : page.fields) {
      if (!f.visible) continue;
      // Every visible field must appear in its page's layout as id="c" followed by its id.
      EXPECT_NE(page.layout.find("id=\"c" + std::to_string(f.id) + "\""), std::string::npos) << page.name << "." << f.name;
    }
  }
  EXPECT_NE(dialog->Page(0).layout.find(">Registration<"), std::string::npos);
  // A sheet built after the language changes takes that language's captions, layout texts and
  // button texts.
  ASSERT_EQ(VXLocaleSetLanguage(LANGUAGE_GERMAN), locale::kLocaleSuccess);
  auto german = sheet();
  EXPECT_EQ(german->Page(1).caption, "Netzwerk");
  EXPECT_NE(german->Page(0).layout.find(">Registrierung<"), std::string::npos);
  EXPECT_EQ(german->ButtonTexts().cancel, "Abbrechen");
  EXPECT_EQ(german->ButtonTexts().apply, "Übernehmen");
  ASSERT_EQ(VXLocaleSetLanguage(LANGUAGE_VIETNAMESE), locale::kLocaleSuccess);
  // Vietnamese lacks two of the audio page's texts: they show in English, never blank.
  EXPECT_NE(sheet()->Page(2).layout.find(">Use Voice Activity Detector<"), std::string::npos);
  // English is restored so later tests see English texts.
  VXLocaleSetLanguage(LANGUAGE_ENGLISH);
}

}  // namespace
}  // namespace vx
