/*
 * Tests the control's lifecycle and dispatch surface: the version properties, QueryInterface and
 * its reference counts, and the destroyed and not-initialized errors. It also covers message boxes
 * for failures unless the silent flag is set, Initialize's retries through the configuration
 * sheet, Configure with scripted sheet answers, and masking of secrets in the trace. The rest
 * covers dispatch argument checks, the lifetime of shared parameter groups, the logo cache path
 * and SetConfiguration. Message boxes are captured by ShownBoxes, sheet runs by SheetScript or
 * scripted answers, and failing user agents by FailingAttempts. Each is installed through a global
 * hook that the test clears again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "control/ax/ConfigurationSheet.hpp"
#include "control/ax/Logo.hpp"
#include "params/CVXApplicationParam.hpp"
#include "params/CVXAudioParam.hpp"
#include "params/CVXSIPParam.hpp"
#include "platform/ui/MessageBox.hpp"
#include "platform/ui/SheetAnswers.hpp"
#include "tests/control/ax/ControlFixture.hpp"
#include "tests/runtime/log/LogCapture.hpp"

namespace vx::test {
namespace {

// Texts that ErrorString must give for ERROR_DESTROYED and ERROR_NOTINITIALISED.
constexpr const char* kDestroyedText = "The object is destroyed. No methods can be invoked.";
constexpr const char* kNotInitializedText = "A successful Initialize call must occur before using this function.";

// Captures every message box while alive, answering IDOK. The destructor removes the hook, so an
// instance must not outlive the scope whose boxes it collects.
struct ShownBoxes {
  std::vector<std::pair<std::string, std::string>> boxes;  // text, caption
  ShownBoxes() {
    SetMessageBoxBackend([this](HWND, const std::string& text, const std::string& caption, UINT) {
      boxes.emplace_back(text, caption);
      return IDOK;
    });
  }
  ~ShownBoxes() { SetMessageBoxBackend(nullptr); }
};

TEST_F(ControlTest, VersionAndVersionNumber) {
  Variant version, number;
  EXPECT_EQ(invoke("Version", DISPATCH_PROPERTYGET, {}, &version), S_OK);
  EXPECT_EQ(invoke("VersionNumber", DISPATCH_PROPERTYGET, {}, &number), S_OK);
  // Both properties come back as strings; the version number is compared as a decimal string, not
  // an integer.
  EXPECT_EQ(version, Variant::String("VXPhoneSIP W32 5.05.69 OD"));
  EXPECT_EQ(number, Variant::String("84231424"));
}

// Every interface the control implements answers through QueryInterface with the pointer of that
// interface, each counted; IVXBaseAx is the dispatch interface, and others are refused.
TEST_F(ControlTest, QueryInterfaceAnswersForEachInterfaceAndCountsIt) {
  struct Case {
    const IID* iid;
    void* expected;
  };
  const Case cases[] = {
      {&IID_IUnknown, static_cast<IDispatch*>(control_)},
      {&IID_IDispatch, static_cast<IDispatch*>(control_)},
      {&IID_IVXBaseAx, static_cast<IDispatch*>(control_)},
      {&IID_IConnectionPointContainer, static_cast<IConnectionPointContainer*>(control_)},
      {&IID_IConnectionPoint, static_cast<IConnectionPoint*>(control_)},
      {&IID_IProvideTypeInfo, static_cast<IProvideTypeInfo*>(control_)},
      {&IID_IVXDiagnostics, static_cast<IVXDiagnostics*>(control_)},
  };
  for (const Case& c : cases) {
    void* object = nullptr;
    ASSERT_EQ(control_->QueryInterface(*c.iid, &object), S_OK) << formatGuid(*c.iid);
    EXPECT_EQ(object, c.expected) << formatGuid(*c.iid);
    // QueryInterface added one reference, so Release returning 1 shows the count is back to the
    // fixture's single reference.
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<IDispatch*>(control_))->Release(), 1u);
  }
  // object starts non-null so the test can see the refused QueryInterface set it to null.
  void* object = &object;
  EXPECT_EQ(control_->QueryInterface(IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

// After Destroy, each listed member returns E_FAIL with ERROR_DESTROYED and its text. Destroy
// itself keeps succeeding and resets the error to ERROR_NONE.
TEST_F(ControlTest, AfterDestroyEveryMemberFailsAndDestroyStillSucceeds) {
  EXPECT_EQ(invoke("Destroy", DISPATCH_METHOD), S_OK);
  struct Case {
    const char* name;
    WORD kind;
    std::vector<Variant> args;
  };
  const Case cases[] = {
      {"Initialize", DISPATCH_METHOD, {Variant::I4(0)}},
      {"Uninitialize", DISPATCH_METHOD, {}},
      {"Configure", DISPATCH_METHOD, {Variant::I4(1), Variant::String("title")}},
      {"Version", DISPATCH_PROPERTYGET, {}},
      {"VersionNumber", DISPATCH_PROPERTYGET, {}},
      {"GetNumLines", DISPATCH_METHOD, {}},
      {"Call", DISPATCH_METHOD, {Variant::I4(0), Variant::String("100"), Variant::I4(0), Variant::I4(1)}},
      {"Answer", DISPATCH_METHOD, {Variant::I4(0), Variant::I4(1)}},
      {"Drop", DISPATCH_METHOD, {Variant::I4(0), Variant::I4(0), Variant::String("")}},
      {"CallState", DISPATCH_PROPERTYGET, {Variant::I4(0)}},
      {"LoginName", DISPATCH_PROPERTYPUT, {Variant::String("alice")}},
      {"LoginPassword", DISPATCH_PROPERTYGET, {}},
  };
  // Installed so that any box a failing member shows is captured rather than displayed.
  ShownBoxes shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(invoke(c.name, c.kind, c.args), E_FAIL);
    EXPECT_EQ(error(), ERROR_DESTROYED);
    EXPECT_EQ(errorString(), kDestroyedText);
  }
  EXPECT_EQ(invoke("Destroy", DISPATCH_METHOD), S_OK);
  EXPECT_EQ(error(), ERROR_NONE) << "Destroy resets the error";
  EXPECT_EQ(invoke("Destroy", DISPATCH_METHOD), S_OK);
}

// Reading Error and ErrorString leaves the error in place; an ordinary member call such as Version
// clears it.
TEST_F(ControlTest, ErrorAndErrorStringDoNotResetTheError) {
  EXPECT_EQ(invoke("CallState", DISPATCH_PROPERTYGET, {Variant::I4(0)}), E_FAIL);
  EXPECT_EQ(error(), ERROR_NOTINITIALISED);
  EXPECT_EQ(error(), ERROR_NOTINITIALISED);
  EXPECT_EQ(errorString(), kNotInitializedText);
  Variant version;
  invoke("Version", DISPATCH_PROPERTYGET, {}, &version);
  EXPECT_EQ(error(), ERROR_NONE) << "a member call resets the error";
}

// Before Initialize, Call, Answer and Drop fail, and each shows the not-initialized text in a box
// whose caption ends with the member's name. After Initialize with INITFLAG_SILENT, Drop with code
// 399 fails as ERROR_INVALIDVALUE without a box, while code 486 succeeds.
TEST_F(ControlTest, FailedCallAnswerAndDropShowTheErrorUnlessSilent) {
  ShownBoxes shown;
  EXPECT_EQ(invoke("Call", DISPATCH_METHOD, {Variant::I4(0), Variant::String("100"), Variant::I4(0), Variant::I4(1)}),
            E_FAIL);
  EXPECT_EQ(invoke("Answer", DISPATCH_METHOD, {Variant::I4(0), Variant::I4(1)}), E_FAIL);
  EXPECT_EQ(invoke("Drop", DISPATCH_METHOD, {Variant::I4(0), Variant::I4(0), Variant::String("")}), E_FAIL);
  ASSERT_EQ(shown.boxes.size(), 3u);
  EXPECT_EQ(shown.boxes[0], std::make_pair(std::string(kNotInitializedText), std::string("SIP Orvi Phone SDK Ordane Call")));
  EXPECT_EQ(shown.boxes[1].second, "SIP Orvi Phone SDK Ordane Answer");
  EXPECT_EQ(shown.boxes[2].second, "SIP Orvi Phone SDK Ordane Drop");

  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(INITFLAG_SILENT)}), S_OK);
  EXPECT_EQ(invoke("Drop", DISPATCH_METHOD, {Variant::I4(0), Variant::I4(399), Variant::String("")}), E_FAIL);
  EXPECT_EQ(error(), ERROR_INVALIDVALUE);
  EXPECT_EQ(shown.boxes.size(), 3u) << "a silent control showed a box";
  EXPECT_EQ(invoke("Drop", DISPATCH_METHOD, {Variant::I4(0), Variant::I4(486), Variant::String("")}), S_OK);
}

TEST_F(ControlTest, CallMembersReachTheLinesCallByTheirDispatchIds) {
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(INITFLAG_SILENT)}), S_OK);
  struct Case {
    DISPID id;
    const char* name;
  };
  // The dispatch ids these line members must keep; hosts may call them by id.
  for (const Case& c : {Case{0x8, "Dial"}, Case{0x7a, "Ring"}, Case{0x2b, "DisconnectReasonCode"},
                        Case{0x2d, "DisconnectReason"}, Case{0xc1, "DisplayName"}}) {
    DISPID id = 0;
    ASSERT_EQ(control_->GetIDsOfNames(c.name, &id), S_OK) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  EXPECT_EQ(invoke("Dial", DISPATCH_METHOD, {Variant::I4(0), Variant::String("12#")}), S_OK);
  EXPECT_EQ(invoke("Ring", DISPATCH_METHOD, {Variant::I4(1), Variant::I4(1)}), S_OK);
  EXPECT_EQ(invoke("DisplayName", DISPATCH_PROPERTYPUT, {Variant::I4(0), Variant::String("Alice")}), S_OK);
  auto& ua = *FakeUserAgent::current;
  // Checks that each call reached the fake, in any order.
  EXPECT_NE(std::find(ua.log.begin(), ua.log.end(), "Dial(0,12#)"), ua.log.end());
  EXPECT_NE(std::find(ua.log.begin(), ua.log.end(), "Ring(1,1)"), ua.log.end());
  EXPECT_NE(std::find(ua.log.begin(), ua.log.end(), "DisplayName(0,Alice)"), ua.log.end());
  Variant code, reason;
  EXPECT_EQ(invoke("DisconnectReasonCode", DISPATCH_PROPERTYGET, {Variant::I4(0)}, &code), S_OK);
  EXPECT_EQ(invoke("DisconnectReason", DISPATCH_PROPERTYGET, {Variant::I4(0)}, &reason), S_OK);
  EXPECT_EQ(code, Variant::I4(486));
  EXPECT_EQ(reason, Variant::String("Busy Here"));
}

// The signal and no-ring flags reach the fake, and GetNumLines gives the fake's two lines.
TEST_F(ControlTest, InitializeSizesTheLineTablesAndPassesTheSwitches) {
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(INITFLAG_SIGNALS | INITFLAG_NORING)}), S_OK);
  auto& ua = *FakeUserAgent::current;
  EXPECT_TRUE(ua.signals);
  EXPECT_TRUE(ua.noRing);
  Variant lines;
  invoke("GetNumLines", DISPATCH_METHOD, {}, &lines);
  EXPECT_EQ(lines, Variant::I4(2));

  // Initialize again restarts the engine with a new user agent.
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  // The second Initialize made a new fake through the factory. After Uninitialize, CallState fails
  // as not-initialized again.
  EXPECT_NE(FakeUserAgent::current.get(), &ua);
  EXPECT_EQ(invoke("Uninitialize", DISPATCH_METHOD), S_OK);
  EXPECT_EQ(invoke("CallState", DISPATCH_PROPERTYGET, {Variant::I4(0)}), E_FAIL);
  EXPECT_EQ(error(), ERROR_NOTINITIALISED);
}

// Plays the sheet runner: counts runs and answers Ok until cancelAfter runs have passed, then
// Cancelled. For example, cancelAfter 1 gives Ok, then Cancelled.
struct SheetScript {
  static inline int shown = 0;
  static inline int cancelAfter = 0;
  static SheetResult run(std::int32_t, const std::string&) {
    return ++shown > cancelAfter ? SheetResult::Cancelled : SheetResult::Ok;
  }
};

// Each Initialize attempt makes a new user agent; the first `failures` of them fail.
struct FailingAttempts {
  static inline int failures = 0;
  static inline int attempts = 0;
  static inline tConfigurePage page = CONFIGUREPAGE_NONE;
  // The first `failures` agents get failuresBeforeSuccess 1, so each fails its one Initialize
  // call; later agents succeed at once. attempts counts the agents made.
  static std::shared_ptr<IVXUserAgent> create(IVXSIPNotify* notify) {
    auto ua = std::static_pointer_cast<FakeUserAgent>(FakeUserAgent::Create(notify));
    ua->failuresBeforeSuccess = ++attempts <= failures ? 1 : 0;
    ua->failurePage = page;
    return ua;
  }
};

TEST_F(ControlTest, FailingInitializeRetriesThroughTheSheetAndStopsWhenThereIsNothingToConfigure) {
  struct Case {
    const char* what;
    int failures;
    tConfigurePage page;
    int cancelAfter;
    HRESULT result;
    int attempts;
    int sheets;
  };
  // Case two: attempts one and two fail, each with a box and an Ok sheet, and attempt three
  // succeeds, giving 3 attempts and 2 sheets. Case three: the second sheet is cancelled after
  // attempt two, so E_FAIL. Case one offers no page, so one box and no retry.
  const Case cases[] = {
      {"no page: one box, no retry", 5, CONFIGUREPAGE_NONE, 99, E_FAIL, 1, 0},
      {"page offered, user fixes it twice", 2, CONFIGUREPAGE_PROTOCOL, 99, S_OK, 3, 2},
      {"page offered, user cancels", 5, CONFIGUREPAGE_NETWORK, 1, E_FAIL, 2, 2},
  };
  SetConfigurationSheetRunner(SheetScript::run);
  CVXSIP::SetUserAgentFactory(FailingAttempts::create);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SheetScript::shown = 0;
    SheetScript::cancelAfter = c.cancelAfter;
    FailingAttempts::failures = c.failures;
    FailingAttempts::attempts = 0;
    FailingAttempts::page = c.page;
    ShownBoxes shown;
    EXPECT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), c.result);
    EXPECT_EQ(FailingAttempts::attempts, c.attempts);
    EXPECT_EQ(SheetScript::shown, c.sheets);
    // One box per failed attempt, which is min(attempts, failures).
    ASSERT_EQ(shown.boxes.size(), static_cast<size_t>(std::min(c.attempts, c.failures)));
    EXPECT_EQ(shown.boxes[0], std::make_pair(std::string("bad address"),
                                             std::string("SIP Orvi Phone SDK Ordane Initialization")));
  }
  // Restores the default runner; TearDown resets the factory.
  SetConfigurationSheetRunner(nullptr);
}

// The control's own sheet, answered headless: Configure saves what the pages accept and asks the
// control for live state through its callback, which fails while the control is not initialized.
// The password typed in reaches the parameter but never the log.
TEST_F(ControlTest, ConfigureRunsTheSheetThroughTheCallbackAndKeepsThePasswordOutOfTheLog) {
  std::strcpy(CVXSIPParam::Instance()->ConfigurationPages, "1");  // the SIP page alone: no media engine
  // Captures the trace for the checks below.
  LogCapture log(2);
  // A mistyped answer is reported without its value: it may be a password too.
  ScriptSheetAnswers({"SIP.UserAgentURI=sip:alice@example.test", "SIP.RegistrationPassword pw-s3cr3t",
                      "SIP.RegistrationPassword=pw-s3cr3t", "OK"});
  EXPECT_EQ(invoke("Configure", DISPATCH_METHOD, {Variant::I4(CONFIGUREPAGE_PROTOCOL), Variant::String("")}), S_OK);
  Variant uri;
  EXPECT_EQ(invoke("SIPUserAgentURI", DISPATCH_PROPERTYGET, {}, &uri), S_OK);
  EXPECT_EQ(uri, Variant::String("sip:alice@example.test"));
  EXPECT_STREQ(CVXSIPParam::Instance()->RegistrationPassword, "pw-s3cr3t");
  std::string text = log.text();
  EXPECT_EQ(text.find("pw-s3cr3t"), std::string::npos) << text;
  // The callback was asked with 2 during the status tick and told 0 when the sheet was accepted.
  // It fails because the control is not initialized.
  EXPECT_NE(text.find("->CVXSIP::CfgCallBack(2 "), std::string::npos) << "the status tick asked the control\n" << text;
  EXPECT_NE(text.find("->CVXSIP::CfgCallBack(0 "), std::string::npos) << "the accepted sheet told the control\n" << text;
  EXPECT_NE(text.find("<-CVXSIP::CfgCallBack() failed"), std::string::npos) << text;
  EXPECT_NE(text.find("a sheet answer is not PAGE.FIELD=VALUE"), std::string::npos) << text;

  // A refused URI: nothing saved, the sheet cancelled once the answers run out.
  ScriptSheetAnswers({"SIP.UserAgentURI=bob@", "SIP.RegistrationPassword=other", "OK"});
  // The refused URI keeps the sheet from being accepted, and once the answers run out it is
  // cancelled. Configure returns E_ABORT, and both the URI and the password keep the values saved
  // above.
  EXPECT_EQ(invoke("Configure", DISPATCH_METHOD, {Variant::I4(CONFIGUREPAGE_PROTOCOL), Variant::String("")}), E_ABORT);
  EXPECT_STREQ(CVXSIPParam::Instance()->UserAgentURI, "sip:alice@example.test");
  EXPECT_STREQ(CVXSIPParam::Instance()->RegistrationPassword, "pw-s3cr3t");
  // Drops any answers left over so a later sheet does not consume them.
  ClearSheetAnswers();
}

// Initialize offers the page the user agent names; the user's fix on the real sheet is what the
// next attempt starts with.
TEST_F(ControlTest, InitializeRetriesWithWhatTheUserFixedOnTheSheet) {
  std::strcpy(CVXSIPParam::Instance()->ConfigurationPages, "1");
  CVXSIP::SetUserAgentFactory(FailingAttempts::create);
  FailingAttempts::failures = 1;
  FailingAttempts::attempts = 0;
  FailingAttempts::page = CONFIGUREPAGE_PROTOCOL;
  ShownBoxes shown;
  // The sheet offered after the first failed attempt consumes these answers. The second attempt
  // then succeeds with the fixed URI, and no answers remain.
  ScriptSheetAnswers({"SIP.UserAgentURI=sip:fixed@example.test", "OK"});
  EXPECT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  EXPECT_EQ(FailingAttempts::attempts, 2);
  EXPECT_STREQ(CVXSIPParam::Instance()->UserAgentURI, "sip:fixed@example.test");
  EXPECT_FALSE(HasSheetAnswers());
}

// The password put through the property reads back whole. The trace names the member but never
// shows the value.
TEST_F(ControlTest, PasswordsNeverReachTheTrace) {
  LogCapture log(2);
  EXPECT_EQ(invoke("LoginPassword", DISPATCH_PROPERTYPUT, {Variant::String("s3cr3t-pw")}), S_OK);
  Variant password;
  EXPECT_EQ(invoke("LoginPassword", DISPATCH_PROPERTYGET, {}, &password), S_OK);
  EXPECT_EQ(password, Variant::String("s3cr3t-pw"));
  std::string text = log.text();
  EXPECT_NE(text.find("LoginPassword"), std::string::npos) << "no trace lines at all";
  EXPECT_EQ(text.find("s3cr3t-pw"), std::string::npos) << text;
}

// The trace lines come from the dispatch table: a line member names its line with the class,
// and members marked secret (a configuration document carries passwords) show a mask.
TEST_F(ControlTest, TraceLinesNameTheLineAndMaskSecretMembers) {
  LogCapture log(2);
  // SetConfiguration is marked secret, so its whole argument shows as a mask, and the password
  // inside never reaches the trace.
  invoke("SetConfiguration", DISPATCH_METHOD, {Variant::String("<OAMPML><Password>hunter2</Password></OAMPML>")});
  invoke("Drop", DISPATCH_METHOD, {Variant::I4(1), Variant::I4(486), Variant::String("Busy Here")});
  invoke("LoginName", DISPATCH_PROPERTYPUT, {Variant::String("alice")});
  std::string text = log.text();
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  // "->" lines show a call with its arguments and "<-" lines show its return. Drop names its line
  // as "(1)" and fails with 0x80004005 because the control is not initialized; members without a
  // line show "<T>".
  for (const char* line : {"-> TVXBaseAx<T>::SetConfiguration(********)", "-> TVXBaseAx(1)::Drop(486, Busy Here)",
                           "<- TVXBaseAx(1)::Drop() return 0x80004005", "-> TVXBaseAx<T>::LoginName(alice)",
                           "<- TVXBaseAx<T>::LoginName() return 0x0"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// Names resolve regardless of case. A string where member 1 expects a number gives
// DISP_E_TYPEMISMATCH, and no arguments give DISP_E_BADPARAMCOUNT. A property put on member 0x57
// gives DISP_E_MEMBERNOTFOUND.
TEST_F(ControlTest, DispatchRefusesUnknownMembersAndBadArguments) {
  DISPID dispid = 0;
  EXPECT_EQ(control_->GetIDsOfNames("NoSuchMember", &dispid), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(control_->GetIDsOfNames("versionnumber", &dispid), S_OK);
  EXPECT_EQ(dispid, 0x8b);
  std::vector<Variant> args{Variant::String("not a number")};
  EXPECT_EQ(control_->Invoke(0x1, DISPATCH_METHOD, args, nullptr), DISP_E_TYPEMISMATCH);
  std::vector<Variant> none;
  EXPECT_EQ(control_->Invoke(0x1, DISPATCH_METHOD, none, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(control_->Invoke(0x57, DISPATCH_PROPERTYPUT, none, nullptr), DISP_E_MEMBERNOTFOUND);
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

// All controls share the audio parameter group. A marker written in it survives the first
// control's Destroy and is gone once the second and last control is destroyed and released.
TEST_F(ControlTest, ParameterGroupsLiveUntilTheLastControlGoes) {
  CVXSIP* second = new CVXSIP;
  std::snprintf(CVXAudioParam::Instance()->Playback, sizeof(VXAudioParam::Playback), "%s", "unsaved marker");
  EXPECT_EQ(invoke("Destroy", DISPATCH_METHOD), S_OK);
  EXPECT_STREQ(CVXAudioParam::Instance()->Playback, "unsaved marker") << "released while a control still lives";
  second->Destroy();
  second->Release();
  EXPECT_STRNE(CVXAudioParam::Instance()->Playback, "unsaved marker") << "not released with the last control";
}

TEST_F(ControlTest, InitializeRecordsTheCachedLogo) {
  // XDG_DATA_HOME points into the test's folder, so the logo's cache path is built under it from
  // the URL's file name.
  std::string data = registry_.dir() + "/data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  std::snprintf(CVXApplicationParam::Instance()->UrlLogo, sizeof(VXApplicationParam::UrlLogo), "%s",
                "https://portal.example.com/brand/logo-blue.png");
  std::string expected = data + "/OrviMedia/softphone/logo-blue.png";
  std::filesystem::create_directories(data + "/OrviMedia/softphone");
  std::ofstream(expected) << "cached";  // a cached logo is used without asking the server
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  // Initialize stores the cached file's full path in LogoName.
  EXPECT_EQ(std::string(CVXApplicationParam::Instance()->LogoName), expected);
  EXPECT_TRUE(std::filesystem::is_directory(data + "/OrviMedia/softphone"));
  // Clears the URL and the variable so later tests find no logo to fetch.
  CVXApplicationParam::Instance()->UrlLogo[0] = '\0';
  ::unsetenv("XDG_DATA_HOME");
}

// The cached name is the URL's last path part. An empty last part or ".." falls back to logo.bmp,
// so the path stays in the cache folder.
TEST(LogoTest, CacheFileNameStaysInsideTheCacheFolder) {
  ::setenv("XDG_DATA_HOME", "/data", 1);
  struct Case {
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://portal.example.com/img/brand.bmp", "/data/OrviMedia/softphone/brand.bmp"},
      {"brand.bmp", "/data/OrviMedia/softphone/brand.bmp"},
      {"https://portal.example.com/img/", "/data/OrviMedia/softphone/logo.bmp"},
      {"https://portal.example.com/img/..", "/data/OrviMedia/softphone/logo.bmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogoCachePath(c.url), c.expected) << c.url;
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

// A good document sets the SIP URI before Initialize. A null string, a wrong root and a document
// that does not parse each fail with ERROR_INVALIDVALUE and change nothing. After Initialize, the
// same good document is refused with ERROR_INITIALISED.
TEST_F(ControlTest, SetConfigurationAppliesADocumentOnlyBeforeInitialize) {
  const char* document = "<OAMPML><Parameters><SIP><UserAgentURI>sip:bob@example.net</UserAgentURI></SIP>"
                         "</Parameters></OAMPML>";
  EXPECT_EQ(invoke("SetConfiguration", DISPATCH_METHOD, {Variant::String(document)}), S_OK);
  EXPECT_STREQ(CVXSIPParam::Instance()->UserAgentURI, "sip:bob@example.net");

  struct Case {
    Variant text;
    const char* why;
  };
  const Case bad[] = {{Variant::String(std::nullopt), "null"},
                      {Variant::String("<OAMP/>"), "wrong root"},
                      {Variant::String("<OAMPML><Parameters>"), "does not parse"}};
  for (const Case& c : bad) {
    EXPECT_EQ(invoke("SetConfiguration", DISPATCH_METHOD, {c.text}), E_FAIL) << c.why;
    EXPECT_EQ(error(), ERROR_INVALIDVALUE) << c.why;
    EXPECT_EQ(errorString(), "The supplied values are invalid.") << c.why;
  }
  EXPECT_STREQ(CVXSIPParam::Instance()->UserAgentURI, "sip:bob@example.net") << "a bad document changed something";

  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  EXPECT_EQ(invoke("SetConfiguration", DISPATCH_METHOD, {Variant::String(document)}), E_FAIL);
  EXPECT_EQ(error(), ERROR_INITIALISED);
}

}  // namespace
}  // namespace vx::test
