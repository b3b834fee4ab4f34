// The configuration sheet on a display: vxhost opens it with `call Configure`, and the test uses
// it through the accessibility tree and the keyboard, as a person would. Runs under Xvfb in a
// private D-Bus session (label gui); skipped without a display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/RunTool.hpp"
#include "tests/support/TempRegistry.hpp"
#include "tests/tools/HostProcess.hpp"
#include "tests/ua/support/KamailioServer.hpp"

namespace {

using std::chrono::seconds;

// The paths come from build macros; kUi runs the Python helper that reads and drives the sheet
// through the accessibility tree, with a subcommand (wait-dialog, tab, type, press, alert, read,
// names) as its first argument.
const std::string kRegsvr = VXREGSVR_PATH;
const std::string kHost = VXHOST_PATH;
const std::string kControl = VXSIPAX_PATH;
const std::string kUi = std::string("/usr/bin/python3 ") + SHEET_UI_PATH;
const std::string kArtifacts = VX_ARTIFACTS_DIR;

// Single quotes keep a title with spaces, such as the German window title, one shell word.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

vx::test::ToolRun ui(const std::string& arguments) { return vx::test::runTool(kUi + " " + arguments); }

// Reads the file as raw bytes; a file that cannot be opened gives an empty string, which
// screenshots() never counts as a settled capture.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class SheetOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping before the registration makes a run without a display a skipped test, not a failed
    // one.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
    // The control is registered for every test so vxhost can create it; registry_ is built with
    // the fixture, before SetUp runs.
    ASSERT_EQ(vx::test::runTool(kRegsvr + " " + kControl).exitCode, 0);
  }

  // A vxhost taking commands line by line, with these extra arguments.
  std::unique_ptr<vx::test::HostProcess> host(std::vector<std::string> extra) {
    // Each host gets a user agent URI, because the SIP page refuses to close without one, and
    // "--script -" makes it read the commands that send() writes.
    std::vector<std::string> args = {"--set", "SIP.UserAgentURI=sip:alice@example.test", "--script", "-"};
    // The test's extra arguments are put in front of the fixed ones.
    args.insert(args.begin(), extra.begin(), extra.end());
    return std::make_unique<vx::test::HostProcess>(kHost, args);
  }

  // Opens the sheet on `page` and waits until it shows; its X window id.
  std::string openSheet(vx::test::HostProcess& phone, int page, const std::string& title) {
    // `try`: a cancelled sheet fails the member, and the script goes on.
    phone.send("try call Configure " + std::to_string(page) + " \"\"\n");
    // A missing dialog is only an EXPECT failure, reported with the host's output so far, and the
    // test goes on.
    vx::test::ToolRun shown = ui("wait-dialog " + shellQuoted(title) + " 20");
    EXPECT_EQ(shown.exitCode, 0) << shown.output << phone.output();
    // --sync blocks until a window with this name exists; head -1 keeps the first when several
    // match, and the next line cuts its id at the newline.
    vx::test::ToolRun window = vx::test::runTool("xdotool search --sync --name " + shellQuoted(title) + " | head -1");
    std::string id = window.output.substr(0, window.output.find('\n'));
    // The sheet gets the focus so the keys the helper types land in it.
    vx::test::runTool("xdotool windowfocus --sync " + id);
    return id;
  }

  // Each page as a picture once its drawing has settled: two captures in a row alike.
  void screenshots(const std::string& window, const std::vector<std::string>& tabs, const std::string& language) {
    std::filesystem::create_directories(kArtifacts);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      ASSERT_EQ(ui("tab " + shellQuoted(tabs[i])).exitCode, 0) << tabs[i];
      // The second German tab gives kArtifacts/de-2-Netzwerk.png; numbering from 1 keeps the files
      // in tab order.
      std::string path = kArtifacts + "/" + language + "-" + std::to_string(i + 1) + "-" + tabs[i] + ".png";
      std::string previous;
      // Each try captures over the same file and compares with the previous capture, so at least
      // two captures are taken, and waitFor repeats until two match or 10 seconds pass.
      bool settled = vx::test::waitFor(
          [&] {
            vx::test::runTool("import -window " + window + " " + shellQuoted(path));
            std::string now = fileBytes(path);
            bool same = !now.empty() && now == previous;
            previous = now;
            return same;
          },
          std::chrono::seconds(10));
      // An unsettled page is reported, but the remaining tabs still get their pictures.
      EXPECT_TRUE(settled) << path;
    }
  }

  vx::test::TempRegistry registry_;
};

TEST_F(SheetOnDisplay, ANewRegistrationUserTypedAndConfirmedIsTheControlsParameter) {
  // Both the user and the password are preset so the sheet opens showing stored values.
  auto phone = host({"--set", "SIP.RegistrationUser=alice", "--set", "SIP.RegistrationPassword=s3cret"});
  std::string window = openSheet(*phone, 1, "Configuration");
  // The password is there, but never readable, not even to assistive technology.
  EXPECT_EQ(ui("role Registration Password:").output, "password text\n");
  vx::test::ToolRun password = ui("read Registration Password:");
  EXPECT_EQ(password.output.find("s3cret"), std::string::npos) << password.output;
  // Six mask characters, one for each character of the six-letter stored password.
  EXPECT_EQ(password.output, "\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\n") << "one mask a character of the stored password";

  ASSERT_EQ(ui("type Registration Name: bob").exitCode, 0);  // focus selects "alice": typing replaces it
  ASSERT_EQ(ui("press OK").exitCode, 0);
  // waitForOutput returns npos when the text has not appeared within the limit.
  ASSERT_NE(phone->waitForOutput("Configure ok\n", seconds(10)), std::string::npos) << phone->output();
  phone->send("params SIP\n");
  // params SIP prints the group, one Name=value line per parameter, after the confirmed sheet.
  EXPECT_NE(phone->waitForOutput("SIP.RegistrationUser=bob\n", seconds(10)), std::string::npos) << phone->output();
  // Neither the sheet nor params may have put the stored password in the host's output.
  EXPECT_EQ(phone->output().find("s3cret"), std::string::npos) << "the password was shown";
}

// A refused value keeps the user on the sheet with the page's message, and nothing is written:
// not the refused value, nor what was typed on the way.
TEST_F(SheetOnDisplay, ARefusedUriIsExplainedAndNothingIsWritten) {
  auto phone = host({"--set", "SIP.RegistrationUser=alice"});
  openSheet(*phone, 1, "Configuration");
  ASSERT_EQ(ui("type Registration Name: bob").exitCode, 0);
  // Emptying the URI makes the SIP page invalid.
  ASSERT_EQ(ui("clear " + shellQuoted("User Agent") + " URI:").exitCode, 0);
  // Leaving the page is refused with its message, as OK is.
  EXPECT_EQ(ui("tab Network").exitCode, 3);
  vx::test::ToolRun leave = ui("alert 10");
  EXPECT_NE(leave.output.find("You must provide the user agent URI"), std::string::npos) << leave.output;
  // The user is still on the SIP page after the refusal.
  EXPECT_EQ(ui("selected").output, "SIP\n");
  ASSERT_EQ(ui("press OK").exitCode, 0);
  vx::test::ToolRun alert = ui("alert 10");
  EXPECT_EQ(alert.exitCode, 0);
  EXPECT_NE(alert.output.find("You must provide the user agent URI"), std::string::npos) << alert.output;
  EXPECT_EQ(ui("wait-dialog Configuration 5").exitCode, 0) << "the sheet stays open";
  ASSERT_EQ(ui("press Cancel").exitCode, 0);
  // Cancel makes Configure fail; the try prefix keeps the script going so params runs next.
  ASSERT_NE(phone->waitForOutput("Configure failed", seconds(10)), std::string::npos) << phone->output();
  phone->send("params SIP\n");
  // The earlier typed name was not written.
  EXPECT_NE(phone->waitForOutput("SIP.RegistrationUser=alice\n", seconds(10)), std::string::npos) << phone->output();
  EXPECT_NE(phone->output().find("SIP.UserAgentURI=sip:alice@example.test\n"), std::string::npos) << phone->output();
}

TEST_F(SheetOnDisplay, TheSipPageShowsTheRegistrationAgainstARealRegistrar) {
  vx::test::KamailioServer kamailio({});
  ASSERT_TRUE(kamailio.ready()) << kamailio.log();
  auto phone = host({"--service-host", kamailio.hostPort(), "--set", "SIP.RegistrationUser=alice", "--set",
                     "SIP.RegistrationPassword=secret", "--set", "Network.AdapterAddress=127.0.0.2"});
  // Initialize starts the registration; the script waits for the registered state before the sheet
  // opens.
  phone->send("call Initialize 0\nwait OnRegistrationStateChanged dwRegistrationState=REGISTRATIONSTATE_REGISTERED 10\n");
  // The trailing parenthesis matches the end of the event line.
  ASSERT_NE(phone->waitForOutput("dwRegistrationState=REGISTRATIONSTATE_REGISTERED)\n", seconds(15)), std::string::npos)
      << phone->output() << kamailio.log();
  openSheet(*phone, 1, "Configuration");
  // wait-read polls the status field until it reads Connected or the limit of 10 passes.
  vx::test::ToolRun status = ui("wait-read Registration Status: Connected 10");
  EXPECT_EQ(status.exitCode, 0) << status.output;

  // While the sheet is open the control's events still reach the host: a call comes in.
  std::vector<std::string> contacts = kamailio.bindings("alice", "example.test");
  ASSERT_EQ(contacts.size(), 1u) << kamailio.log();
  std::smatch port;
  // The capture group takes the port of the phone's contact, where the INVITE is sent directly.
  ASSERT_TRUE(std::regex_search(contacts[0], port, std::regex("@127\\.0\\.0\\.2:([0-9]+)"))) << contacts[0];
  vx::test::RawSipPeer caller("127.0.0.3", nullptr);
  // A minimal INVITE built by hand, sent to the phone without passing through the registrar.
  std::string invite = "INVITE sip:alice@127.0.0.2:" + port[1].str() + " SIP/2.0\r\nVia: SIP/2.0/UDP " + caller.address() +
                       ";branch=z9hG4bKsheet\r\nFrom: <sip:john@127.0.0.3>;tag=s1\r\nTo: <sip:alice@example.test>\r\n"
                       "Call-ID: sheet@127.0.0.3\r\nCSeq: 1 INVITE\r\nContact: <sip:john@" + caller.address() +
                       ">\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
  caller.sendTo("127.0.0.2", static_cast<std::uint16_t>(std::stoi(port[1].str())), invite);
  // The caller-id event shows the incoming call reached the host while the sheet was open.
  EXPECT_NE(phone->waitForOutput(" ms event OnCallerId(LineNo=0", seconds(10)), std::string::npos) << phone->output();
  // No "Configure " line yet: the sheet has not returned.
  EXPECT_EQ(phone->output().find("Configure "), std::string::npos) << "the sheet closed: " << phone->output();
  EXPECT_EQ(ui("wait-dialog Configuration 1").exitCode, 0) << "the sheet is still open";
  ASSERT_EQ(ui("press Cancel").exitCode, 0);
  EXPECT_NE(phone->waitForOutput("Configure failed", seconds(10)), std::string::npos) << phone->output();
  // Uninitialize after the sheet closes so the phone leaves the registrar before the test ends.
  phone->send("call Uninitialize\n");
  EXPECT_NE(phone->waitForOutput("Uninitialize ok\n", seconds(10)), std::string::npos) << phone->output();
}

TEST_F(SheetOnDisplay, EachPageInEnglishAndGermanAsPictures) {
  struct Case {
    const char* language;
    int number;
    const char* title;
    std::vector<std::string> tabs;
    std::vector<std::string> labels;
  } cases[] = {
      {"en", 0, "SIP Orvi Phone SDK Ordane Configuration", {"SIP", "Network", "Audio"},
       {"Registration", "Signaling Port", "Internet Connection", "RTP Ports", "Sound devices", "Cancel", "Apply"}},
      {"de", 3, "SIP Orvi Phone SDK Ordane Konfiguration", {"SIP", "Netzwerk", "Audio"},
       {"Registrierung", "Signalisierungsport", "Internetverbindung", "RTP-Ports", "Audiogeräte", "Abbrechen",
        "Übernehmen"}},
  };
  for (const Case& c : cases) {
    auto phone = host({});
    // The case's number is written to the Language property before the sheet opens, so the sheet
    // comes up in that language.
    phone->send("put Language " + std::to_string(c.number) + "\n");
    std::string window = openSheet(*phone, 1, c.title);
    std::string names = ui("names").output;
    // Each label must appear as a whole line of the helper's names output.
    for (const std::string& label : c.labels) EXPECT_NE(names.find(label + "\n"), std::string::npos) << label << "\n" << names;
    screenshots(window, c.tabs, c.language);
    // OK closes the sheet; the host is destroyed at the end of the iteration, so each language
    // starts from a fresh one.
    ASSERT_EQ(ui("press OK").exitCode, 0);
    EXPECT_NE(phone->waitForOutput("Configure ok\n", seconds(10)), std::string::npos) << phone->output();
  }
}

}  // namespace
