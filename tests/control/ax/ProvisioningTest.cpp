// The provisioning login, the documents' banner and upgrade offer, and the logo cache, driven
// through the control against the test HTTP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "control/ax/CVXOAMP.hpp"
#include "engineapi/LocaleText.hpp"
#include "control/ax/Logo.hpp"
#include "params/CVXApplicationParam.hpp"
#include "params/CVXLoginParam.hpp"
#include "params/CVXSIPParam.hpp"
#include "platform/ui/MessageBox.hpp"
#include "platform/ui/ShellOpen.hpp"
#include "tests/control/ax/ControlFixture.hpp"
#include "tests/support/HttpTestServer.hpp"

namespace vx::test {
namespace {

// One message box that the recording backend received; the backend answers with boxAnswer_.
struct ShownBox {
  std::string text;
  std::string caption;
  UINT flags;
};

// A file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// extra is placed after </Login> inside the root element, where the banner and upgrade tests put
// their <Banner> or <System> parts.
std::string loginReply(const std::string& status, const std::string& message, const std::string& extra = "") {
  return "<OAMPML><Login><Status>" + status + "</Status><Message>" + message + "</Message></Login>" + extra +
         "</OAMPML>";
}

// A control whose message boxes and shell opens are recorded, with the login group, the logo
// cache and the proxies of the environment set up for a loopback server.
class ProvisioningTest : public ControlTest {
 protected:
  // Proxy variables are cleared so requests go straight to the loopback server. XDG_DATA_HOME
  // points under the registry's directory, where the logo tests expect the cache. Message boxes
  // answer boxAnswer_, and shell opens are recorded and report success.
  void SetUp() override {
    ControlTest::SetUp();
    ClearProxyEnvironment();
    dataDir_ = registry_.dir() + "/data";
    ::setenv("XDG_DATA_HOME", dataDir_.c_str(), 1);
    SetMessageBoxBackend([this](HWND, const std::string& text, const std::string& caption, UINT flags) {
      boxes_.push_back({text, caption, flags});
      return boxAnswer_;
    });
    SetShellOpenBackend([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
  }
  // The backends and the environment are undone in reverse order before the base TearDown, and the
  // three groups are released after it.
  void TearDown() override {
    SetShellOpenBackend(nullptr);
    SetMessageBoxBackend(nullptr);
    ::unsetenv("XDG_DATA_HOME");
    ControlTest::TearDown();
    CVXLoginParam::Release();
    CVXApplicationParam::Release();
    CVXSIPParam::Release();
  }

  // Writes the login group directly, without the dispatch interface. snprintf truncates to the
  // buffer and always terminates it. An empty url is used later to mean that no login server is
  // set.
  void setServer(const std::string& url, bool ignoreCertificateErrors = false) {
    auto login = CVXLoginParam::Instance();
    std::snprintf(login->Server, sizeof login->Server, "%s", url.c_str());
    login->IgnoreCertificateErrors = ignoreCertificateErrors ? 1 : 0;
  }
  void setLogin(const std::string& name, const std::string& password) {
    ASSERT_EQ(invoke("LoginName", DISPATCH_PROPERTYPUT, {Variant::String(name)}), S_OK);
    ASSERT_EQ(invoke("LoginPassword", DISPATCH_PROPERTYPUT, {Variant::String(password)}), S_OK);
  }
  HRESULT initialize(std::int32_t flags = INITFLAG_NONE) {
    return invoke("Initialize", DISPATCH_METHOD, {Variant::I4(flags)});
  }
  // Reads 0 when no agent exists, so resetting FakeUserAgent::current gives each case a fresh
  // count.
  int userAgentStarts() { return FakeUserAgent::current ? FakeUserAgent::current->initializeCalls : 0; }

  std::string dataDir_;
  std::vector<ShownBox> boxes_;
  int boxAnswer_ = IDNO;
  std::vector<std::string> opened_;
};

TEST_F(ProvisioningTest, LoginPostsTheFormFieldsInOrderAndEncoded) {
  struct Case {
    const char* path;
    const char* name;
    const char* password;
    std::int32_t flags;
    const char* body;  // a pattern; the local address varies
  };
  // Space, & and + become %20, %26 and %2b. An empty password drops _sPwd, and an empty name drops
  // both fields. INITFLAG_RELOGIN makes _sType 200. A query on the path moves to the front of the
  // body while the request line keeps only /p. Regex metacharacters in the patterns are escaped,
  // and ~ is expected as %7e.
  const Case cases[] = {
      {"/p", "a b&c", "p+w", INITFLAG_NONE,
       "_sType=100&_ulPdtId=183&_ulVerId=84231424&_sIP=[0-9.]+&_sLogin=a%20b%26c&_sPwd=p%2bw"},
      {"/p", "jo\xe9", "", INITFLAG_RELOGIN, "_sType=200&_ulPdtId=183&_ulVerId=84231424&_sIP=[0-9.]+&_sLogin=jo%e9"},
      {"/p", "", "", INITFLAG_NONE, "_sType=100&_ulPdtId=183&_ulVerId=84231424&_sIP=[0-9.]+"},
      {"/p?site=7", "x", "$-_.!*'(),~", INITFLAG_NONE,
       "site=7&_sType=100&_ulPdtId=183&_ulVerId=84231424&_sIP=[0-9.]+&_sLogin=x&_sPwd=\\$-_\\.!\\*'\\(\\),%7e"},
  };
  for (const Case& c : cases) {
    // A new server for each case, so Requests() holds only this case's POST.
    HttpTestServer server;
    server.Answer(HttpReply::Ok(loginReply("200", "")));
    setServer(server.Url(c.path));
    setLogin(c.name, c.password);
    EXPECT_EQ(initialize(c.flags), S_OK) << c.body;
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].RequestLine(), "POST /p HTTP/1.0");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(std::regex_match(requests[0].body, std::regex(c.body))) << requests[0].body;
  }
}

TEST_F(ProvisioningTest, VerdictsOfTheExchangeAndOfTheServer) {
  struct Case {
    const char* name;
    std::optional<HttpReply> reply;  // none: nothing listens
    HRESULT result;
    std::int32_t error;
    std::string errorString;
  };
  // The text every transport and document failure must report. The ASSERT at 435 keeps an empty
  // lookup from matching the empty errorString of the accepted cases.
  const std::string serverDown = LocaleString(146);
  HttpReply noLength = HttpReply::Ok(loginReply("200", ""));
  noLength.sendLength = false;
  // Text from the server replaces the locale text for 401 and 503. A 299 status is accepted like
  // 200, and a reply sent without a length is still read in full.
  const Case cases[] = {
      {"HTTP 500", HttpReply::Status(500, "Internal Server Error"), E_FAIL, ERROR_OAMPSERVERDOWN, serverDown},
      {"closed port", std::nullopt, E_FAIL, ERROR_OAMPSERVERDOWN, serverDown},
      {"empty body", HttpReply::Ok(""), E_FAIL, ERROR_OAMPSERVERDOWN, serverDown},
      {"not XML", HttpReply::Ok("Welcome!"), E_FAIL, ERROR_OAMPSERVERDOWN, serverDown},
      {"wrong root", HttpReply::Ok("<OAMP/>"), E_FAIL, ERROR_OAMPSERVERDOWN, serverDown},
      {"401 with text", HttpReply::Ok(loginReply("401", "Account locked")), E_FAIL, ERROR_INVALIDLOGINORPASSWORD,
       "Account locked"},
      {"401 bare", HttpReply::Ok(loginReply("401", "")), E_FAIL, ERROR_INVALIDLOGINORPASSWORD, LocaleString(147)},
      {"503 bare", HttpReply::Ok(loginReply("503", "")), E_FAIL, ERROR_OAMPSERVERERROR, LocaleString(145)},
      {"503 with text", HttpReply::Ok(loginReply("503", "Maintenance")), E_FAIL, ERROR_OAMPSERVERERROR,
       "Maintenance"},
      {"accepted", HttpReply::Ok(loginReply("299", "")), S_OK, ERROR_NONE, ""},
      {"accepted, no length", noLength, S_OK, ERROR_NONE, ""},
  };
  ASSERT_NE(serverDown, "");
  for (const Case& c : cases) {
    FakeUserAgent::current.reset();
    HttpTestServer server;
    if (c.reply) server.Answer(*c.reply);
    // With no reply the URL points at a closed port, so the connection itself fails.
    setServer(c.reply ? server.Url("/login") : "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/login");
    EXPECT_EQ(initialize(), c.result) << c.name;
    EXPECT_EQ(error(), c.error) << c.name;
    EXPECT_EQ(errorString(), c.errorString) << c.name;
    EXPECT_EQ(userAgentStarts(), c.result == S_OK ? 1 : 0) << c.name << ": the engine starts only after a login";
  }
}

// Two replies are queued, one for each Initialize below.
TEST_F(ProvisioningTest, ServerMessageOfAnAcceptedLoginIsShownUnlessSilent) {
  HttpTestServer server;
  setServer(server.Url("/login"));
  server.Answer(HttpReply::Ok(loginReply("200", "3 new voice messages")));
  server.Answer(HttpReply::Ok(loginReply("200", "3 new voice messages")));

  EXPECT_EQ(initialize(INITFLAG_SILENT), S_OK);
  EXPECT_TRUE(boxes_.empty()) << "a silent Initialize shows nothing";

  EXPECT_EQ(initialize(), S_OK);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "Information");
  EXPECT_EQ(boxes_[0].text, "3 new voice messages");
  EXPECT_EQ(boxes_[0].flags, MB_OK | MB_ICONWARNING);
}

TEST_F(ProvisioningTest, BannerOfEveryDocumentReachesTheUserHive) {
  struct Case {
    const char* banner;
    const char* link;
    const char* width;
    const char* height;
  };
  // A Size that does not parse saves an empty link, width and height, the same as a document with
  // no banner.
  const Case cases[] = {
      {"<Banner><Uri>http://ads.example.net/b</Uri><Size>468,60</Size></Banner>", "http://ads.example.net/b", "468",
       "60"},
      {"<Banner><Size>x468,60</Size></Banner>", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    HttpTestServer server;
    server.Answer(HttpReply::Ok(loginReply("200", "", c.banner)));
    setServer(server.Url("/login"));
    ASSERT_EQ(initialize(), S_OK) << c.banner;
    CVXApplicationParam::Release();  // read back what was saved, not what is in memory
    const VXApplicationParam& app = *CVXApplicationParam::Instance();
    EXPECT_STREQ(app.BannerLink, c.link) << c.banner;
    EXPECT_STREQ(app.BannerWidth, c.width) << c.banner;
    EXPECT_STREQ(app.BannerHeight, c.height) << c.banner;
    if (c.width == std::string("468")) {
      // Checks the saved hive file itself, not only the group re-read from it.
      EXPECT_NE(readAll(registry_.hiveFile("HKEY_CURRENT_USER")).find("\"BannerWidth\"=\"468\""), std::string::npos);
    }
  }
}

TEST_F(ProvisioningTest, UpgradeOfferIsShownAndARequiredOneStopsTheStart) {
  struct Case {
    const char* type;
    const char* url;
    int answer;
    HRESULT result;
    std::uint32_t text;
    UINT icon;
    bool opened;
  };
  // The type is matched case by case: only "Required" stops the start with E_FAIL and sets
  // ForcedUpgrade, while "required" acts like "Optional". The URL is opened only on Yes, and the
  // file URL is not opened even then.
  const Case cases[] = {
      {"Required", "https://example.net/setup.bin", IDYES, E_FAIL, 106, MB_ICONERROR, true},
      {"Required", "https://example.net/setup.bin", IDNO, E_FAIL, 106, MB_ICONERROR, false},
      {"required", "https://example.net/setup.bin", IDYES, S_OK, 105, MB_ICONINFORMATION, true},
      {"Optional", "http://example.net/setup.bin", IDNO, S_OK, 105, MB_ICONINFORMATION, false},
      {"Optional", "file:///bin/sh", IDYES, S_OK, 105, MB_ICONINFORMATION, false},
  };
  ASSERT_NE(LocaleString(131), "");
  ASSERT_NE(LocaleString(105), LocaleString(106));
  for (const Case& c : cases) {
    HttpTestServer server;
    std::string upgrade = std::string("<System><Upgrade><Type>") + c.type + "</Type><Uri>" + c.url +
                          "</Uri><Comment>Faster</Comment></Upgrade></System>";
    server.Answer(HttpReply::Ok(loginReply("200", "", upgrade)));
    setServer(server.Url("/login"));
    boxes_.clear();
    opened_.clear();
    FakeUserAgent::current.reset();
    boxAnswer_ = c.answer;
    EXPECT_EQ(initialize(), c.result) << c.type << " " << c.answer;
    EXPECT_EQ(CVXSIPParam::Instance()->ForcedUpgrade, c.result == S_OK ? 0u : 1u) << c.type;
    ASSERT_FALSE(boxes_.empty()) << c.type;
    EXPECT_EQ(boxes_[0].caption, LocaleString(131));
    EXPECT_EQ(boxes_[0].text, LocaleString(c.text));
    EXPECT_EQ(boxes_[0].flags, MB_YESNO | c.icon);
    EXPECT_EQ(opened_, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
    EXPECT_EQ(userAgentStarts(), c.result == S_OK ? 1 : 0);
  }
}

// A silent Initialize still fails on a required offer and sets the error text, but shows no box.
TEST_F(ProvisioningTest, UpgradeOfferStaysUntilADocumentWithoutOneAndSilenceHidesIt) {
  HttpTestServer server;
  setServer(server.Url("/login"));
  server.Answer(HttpReply::Ok(
      loginReply("200", "", "<System><Upgrade><Type>Required</Type><Uri>http://u/</Uri></Upgrade></System>")));
  EXPECT_EQ(initialize(INITFLAG_SILENT), E_FAIL);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_NE(errorString(), "");

  auto upgradePrompts = [&] {
    return std::count_if(boxes_.begin(), boxes_.end(), [](const ShownBox& box) { return box.caption == LocaleString(131); });
  };
  // With no server nothing is fetched, so the offer from the previous document still stops the
  // start and is now shown.
  setServer("");  // no login: the offer of the last document is shown again
  EXPECT_EQ(initialize(), E_FAIL);
  EXPECT_EQ(upgradePrompts(), 1);

  // A document without an upgrade clears the offer, so this Initialize succeeds and shows no
  // further prompt.
  EXPECT_EQ(invoke("SetConfiguration", DISPATCH_METHOD, {Variant::String("<OAMPML/>")}), S_OK);
  EXPECT_EQ(initialize(), S_OK);
  EXPECT_EQ(upgradePrompts(), 1);
}

// Certificate checks happen before anything is sent, which is why the first try must leave
// Requests() empty.
TEST_F(ProvisioningTest, SelfSignedServerIsRefusedUnlessTheGroupAllowsIt) {
  HttpTestServer server(HttpTestServer::Scheme::Https);
  server.Answer(HttpReply::Ok(loginReply("200", "")));
  setServer(server.Url("/login"));
  setLogin("alice", "secret");
  EXPECT_EQ(initialize(), E_FAIL);
  EXPECT_EQ(error(), ERROR_OAMPSERVERDOWN);
  EXPECT_TRUE(server.Requests().empty()) << "the password went to an unverified server";

  // Allowing certificate errors in the login group lets the same POST through, password included.
  setServer(server.Url("/login"), true);
  EXPECT_EQ(initialize(), S_OK);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].body.find("_sPwd=secret"), std::string::npos);
}

// Traces the request count: the 404 is 1 and brand.bmp is 2. The repeat uses the cached file, so
// it stays 2. A URL ending in / is saved as logo.bmp and makes 3. A name containing backslashes is
// not fetched, so it stays 3 and LogoName keeps logo.bmp. No ".part" file may remain in the cache.
TEST_F(ProvisioningTest, LogoIsCachedOnlyFromASuccessfulAnswer) {
  const std::string cache = dataDir_ + "/OrviMedia/softphone/";
  auto setLogo = [](const std::string& url) {
    std::snprintf(CVXApplicationParam::Instance()->UrlLogo, sizeof(VXApplicationParam::UrlLogo), "%s", url.c_str());
  };
  HttpTestServer server;

  server.Answer(HttpReply::Status(404, "Not Found"));
  setLogo(server.Url("/img/missing.png"));
  EXPECT_EQ(initialize(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(cache + "missing.png")) << "an error page became the logo";
  // A failed download leaves LogoName as "<None>".
  EXPECT_STREQ(CVXApplicationParam::Instance()->LogoName, "<None>");

  server.Answer(HttpReply::Ok("BMpicture"));
  setLogo(server.Url("/img/brand.bmp"));
  EXPECT_EQ(initialize(), S_OK);
  EXPECT_EQ(readAll(cache + "brand.bmp"), "BMpicture");
  EXPECT_EQ(CVXApplicationParam::Instance()->LogoName, cache + "brand.bmp");
  EXPECT_EQ(server.Requests().back().RequestLine(), "GET /img/brand.bmp HTTP/1.0");

  EXPECT_EQ(initialize(), S_OK);
  EXPECT_EQ(server.Requests().size(), 2u) << "a cached logo is not fetched again";

  server.Answer(HttpReply::Ok("default"));
  setLogo(server.Url("/img/"));
  EXPECT_EQ(initialize(), S_OK);
  EXPECT_EQ(readAll(cache + "logo.bmp"), "default");

  setLogo(server.Url("/img/..\\..\\evil.bmp"));
  EXPECT_EQ(initialize(), S_OK);
  EXPECT_EQ(server.Requests().size(), 3u) << "a name with a path separator is not fetched";
  EXPECT_EQ(CVXApplicationParam::Instance()->LogoName, cache + "logo.bmp");
  for (const auto& entry : std::filesystem::directory_iterator(cache)) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << "a partial file stayed";
  }
}

// The plain HTTP fetch fills the cache. The self-signed HTTPS one is refused before any request,
// and the earlier file and name are kept.
TEST_F(ProvisioningTest, LogoFromAnUnverifiedServerIsRefusedAndTheCachedOneKept) {
  const std::string cache = dataDir_ + "/OrviMedia/softphone/";
  auto setLogo = [](const std::string& url) {
    std::snprintf(CVXApplicationParam::Instance()->UrlLogo, sizeof(VXApplicationParam::UrlLogo), "%s", url.c_str());
  };
  HttpTestServer plain;
  plain.Answer(HttpReply::Ok("BMtrusted"));
  setLogo(plain.Url("/img/brand.bmp"));
  EXPECT_EQ(initialize(), S_OK);
  ASSERT_EQ(CVXApplicationParam::Instance()->LogoName, cache + "brand.bmp");

  HttpTestServer selfSigned(HttpTestServer::Scheme::Https);
  selfSigned.Answer(HttpReply::Ok("BMforged"));
  setLogo(selfSigned.Url("/img/other.bmp"));
  EXPECT_EQ(initialize(), S_OK);
  EXPECT_TRUE(selfSigned.Requests().empty()) << "the request reached a server whose certificate was not checked";
  EXPECT_FALSE(std::filesystem::exists(cache + "other.bmp"));
  EXPECT_EQ(CVXApplicationParam::Instance()->LogoName, cache + "brand.bmp");
  EXPECT_EQ(readAll(cache + "brand.bmp"), "BMtrusted");

  // The login group's choice holds for the logo as for the login.
  setServer("", true);
  // Only IgnoreCertificateErrors is set and no login server, so the login is skipped and the logo
  // fetch now goes through.
  EXPECT_EQ(initialize(), S_OK);
  EXPECT_EQ(readAll(cache + "other.bmp"), "BMforged");
  EXPECT_EQ(CVXApplicationParam::Instance()->LogoName, cache + "other.bmp");
}

// Escapes use lower-case hex, a NUL byte is escaped like any other, and letters, digits and
// $-_.!*'(), pass through unchanged.
TEST(FormEncodeTest, EveryByteOutsideTheSafeSetIsEscapedInLowerCase) {
  EXPECT_EQ(FormEncode("a b&c=d+e%f\xe9\x01/?#~"), "a%20b%26c%3dd%2be%25f%e9%01%2f%3f%23%7e");
  EXPECT_EQ(FormEncode(std::string("\0x", 2)), "%00x");
  EXPECT_EQ(FormEncode("AZaz09$-_.!*'(),"), "AZaz09$-_.!*'(),");
}

}  // namespace
}  // namespace vx::test
