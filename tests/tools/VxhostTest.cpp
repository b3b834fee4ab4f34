// The control as a user meets it: registered by vxregsvr, created by ProgID through the
// registry and driven by vxhost.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "tests/support/HttpTestServer.hpp"
#include "tests/support/RunTool.hpp"
#include "tests/support/TempRegistry.hpp"
#include "tests/tools/HostProcess.hpp"

namespace {

using vx::test::ToolRun;

// "2>&1" merges standard error into the output, so the checks also see error messages.
ToolRun run(const std::string& command) { return vx::test::runTool(command, "2>&1"); }

// An unreadable file gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kRegsvr = VXREGSVR_PATH;
const std::string kHost = VXHOST_PATH;
const std::string kControl = VXSIPAX_PATH;

class VxhostTest : public ::testing::Test {
 protected:
  // Every test starts with the control registered into the fixture's temporary registry.
  void SetUp() override { ASSERT_EQ(run(kRegsvr + " " + kControl).exitCode, 0); }
  vx::test::TempRegistry registry_;
};

TEST_F(VxhostTest, RegistrationWritesTheClassesHiveAndUnregistrationEmptiesIt) {
  // The hive is read as text with CRLF line endings, as the checks expect.
  std::string hive = readFile(registry_.hiveFile("HKEY_CLASSES_ROOT"));
  // The InprocServer32 default value starts with "/", an absolute path to the library.
  EXPECT_NE(hive.find("[HKEY_CLASSES_ROOT\\CLSID\\{4E2A9D31-7B06-4C5F-A1E8-93D0B62F5C17}\\InprocServer32]\r\n@=\"/"),
            std::string::npos);
  EXPECT_NE(hive.find("libVXSipAx.so\"\r\n\"ThreadingModel\"=\"Apartment\""), std::string::npos);
  // CurVer ties the version-independent ProgID to the versioned one.
  EXPECT_NE(hive.find("[HKEY_CLASSES_ROOT\\VXSIPAx.VXSIP\\CurVer]\r\n@=\"VXSIPAx.VXSIP.1\""), std::string::npos);

  ASSERT_EQ(run(kRegsvr + " /u " + kControl).exitCode, 0);
  hive = readFile(registry_.hiveFile("HKEY_CLASSES_ROOT"));
  // After /u no trace of the class id or the ProgID remains.
  EXPECT_EQ(hive.find("4E2A9D31"), std::string::npos) << hive;
  EXPECT_EQ(hive.find("VXSIPAx"), std::string::npos) << hive;
  // Exit code 3: the control could not be created.
  EXPECT_EQ(run(kHost + " -e 'get Version'").exitCode, 3) << "created without registration";
}

TEST_F(VxhostTest, CreatesTheControlByProgIdAndReadsItsVersion) {
  // The commands run in order, each printing "Name = value".
  ToolRun r = run(kHost + " -e 'get Version' -e 'get VersionNumber'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "Version = VXPhoneSIP W32 5.05.69 OD\nVersionNumber = 84231424\n");

  // --clsid creates the control by class id instead of ProgID.
  r = run(kHost + " --clsid {4E2A9D31-7B06-4C5F-A1E8-93D0B62F5C17} -e 'get Version'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Exit code 1 means a command failed, 2 a wait timed out, 3 the script or its options could not
// run.
TEST_F(VxhostTest, ExitCodesTellFailuresFromTimeOuts) {
  // After Destroy every call fails; the try'd failure is printed and skipped, the next failure
  // stops the script, so the last get Version never runs.
  ToolRun r = run(kHost + " -e 'call Destroy' -e 'try get Version' -e 'get VersionNumber' -e 'get Version'");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Version failed: 0x80004005 ERROR_DESTROYED (128): The object is destroyed. No methods "
                          "can be invoked.\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(r.output.ends_with("VersionNumber failed: 0x80004005 ERROR_DESTROYED (128): The object is destroyed. "
                                 "No methods can be invoked.\n"))
      << "a failure did not stop the script: " << r.output;

  // No call happens, so the wait with a limit of 1 times out.
  r = run(kHost + " -e 'wait OnCallStateChanged LineNo=0 1'");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_EQ(run(kHost + " --script /nonexistent").exitCode, 3);
  EXPECT_EQ(run(kHost + " -e 'frobnicate'").exitCode, 3);
  // The call options check their values before anything is created.
  const char* badOptions[] = {" --auto-answer soon", " --auto-answer -5", " --audio speakers",
                              " --play in.wav", " --audio null --record out.wav"};
  // Each bad option set ends with 3 before the control is created.
  for (const char* options : badOptions) EXPECT_EQ(run(kHost + options + " -e 'get Version'").exitCode, 3) << options;
  // A valid combination of the same options runs.
  EXPECT_EQ(run(kHost + " --audio null --auto-answer 0 --auto-drop -e 'get Version'").exitCode, 0);
}

// The names of the media configuration files vxhost once left in `folder`.
std::set<std::string> mediaFiles(const std::string& folder) {
  // Only file names starting with vxhost-media- count.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("vxhost-media-")) names.insert(name);
  }
  return names;
}

TEST_F(VxhostTest, MediaConfigurationLeavesNoFileBehindOnAnyExit) {
  // mkdtemp replaces the Xs with a unique suffix and creates the folder, or returns null.
  char made[] = "/tmp/vxhost-tmpdir-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string folder = made;
  // /tmp too: the file once went there whatever TMPDIR said.
  const std::set<std::string> before = mediaFiles("/tmp");
  const std::string host = "TMPDIR=" + folder + " " + kHost + " --audio null";
  EXPECT_EQ(run(host + " -e 'get Version'").exitCode, 0);
  // A failed expect (1) and an unknown command (3) are two more exit paths to check.
  EXPECT_EQ(run(host + " -e 'expect get Version = none'").exitCode, 1);
  EXPECT_EQ(run(host + " -e 'frobnicate'").exitCode, 3);
  {
    // Not even while it runs, so neither a signal nor a crash can leave one.
    ::setenv("TMPDIR", folder.c_str(), 1);
    // TMPDIR is set only for this construction, so the running host sees it and later runs do not.
    vx::test::HostProcess running(kHost, {"--audio", "file", "--play", "/nonexistent.wav", "--script", "-"});
    ::unsetenv("TMPDIR");
    running.send("get Version\n");
    // The folder is checked only after the host has answered a command.
    ASSERT_NE(running.waitForOutput("Version = ", std::chrono::seconds(10)), std::string::npos) << running.output();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(mediaFiles("/tmp"), before);
    running.signal(SIGTERM);
    // A host ended by SIGTERM reports 128 plus the signal number.
    EXPECT_EQ(running.waitForExit(std::chrono::seconds(10)), 128 + SIGTERM);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_EQ(mediaFiles("/tmp"), before);
  // remove succeeds only on the folder left empty.
  std::filesystem::remove(folder);
}

TEST_F(VxhostTest, ScriptsComeFromStandardInput) {
  // The comment and the blank line print nothing, so the output is the Version line alone and the
  // exit code is 0.
  ToolRun r = run("printf '# a comment\\n\\nget Version\\nsleep 10\\n' | " + kHost + " --script -");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "Version = VXPhoneSIP W32 5.05.69 OD\n");
}

}  // namespace

namespace {

const std::string kData = VX_TEST_DATA_DIR;

TEST_F(VxhostTest, ConfigDocumentReachesTheControlsParametersWithPasswordsMasked) {
  // --config loads an OAMPML document into the control before the script runs.
  ToolRun r = run(kHost + " --config " + kData + "/oampml/full.xml -e 'params SIP'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("SIP.UserAgentURI=sip:alice@example.net\n"), std::string::npos) << r.output;
  // The password is printed masked, never in clear.
  EXPECT_NE(r.output.find("SIP.RegistrationPassword=********\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("s3cret"), std::string::npos) << "a password was printed";

  // A document with the wrong root element fails SetConfigurationFile and the run ends with 1.
  r = run(kHost + " --config " + kData + "/oampml/bad-root.xml -e 'get Version'");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("SetConfigurationFile failed: 0x80004005 ERROR_INVALIDVALUE (114): The supplied "
                          "configuration file is invalid"),
            std::string::npos)
      << r.output;

  r = run(kHost + " -e 'params NoSuchGroup'");
  EXPECT_EQ(r.exitCode, 1);
  // An unknown group lists the groups that exist.
  EXPECT_NE(r.output.find("params: no group NoSuchGroup (groups: "), std::string::npos) << r.output;
}

}  // namespace

namespace {

using vx::test::HttpReply;
using vx::test::HttpTestServer;

// The provisioning login as a user starts it from the command line: the server's verdict comes
// back as the control's error code and text.
TEST_F(VxhostTest, SetServerThenInitializeShowsTheLoginOutcome) {
  vx::test::ClearProxyEnvironment();
  struct Case {
    std::optional<HttpReply> reply;  // none: nothing listens
    int exitCode;
    const char* output;
  };
  // Two server verdicts and one unreachable server; only the 401 reply carries a Message, which
  // becomes the error text.
  const Case cases[] = {
      {HttpReply::Ok("<OAMPML><Login><Status>401</Status><Message>Wrong password</Message></Login></OAMPML>"), 1,
       "Initialize failed: 0x80004005 ERROR_INVALIDLOGINORPASSWORD (124): Wrong password\n"},
      {HttpReply::Ok("<OAMPML><Login><Status>503</Status></Login></OAMPML>"), 1,
       "Initialize failed: 0x80004005 ERROR_OAMPSERVERERROR (125): Authentication server error.\n"},
      {std::nullopt, 1,
       "Initialize failed: 0x80004005 ERROR_OAMPSERVERDOWN (126): The authentication server cannot be reached.\n"},
  };
  for (const Case& c : cases) {
    HttpTestServer server;
    if (c.reply) server.Answer(*c.reply);
    // Without a reply, the URL points at a port nothing listens on.
    std::string url = c.reply ? server.Url("/p") : "http://127.0.0.1:" + std::to_string(vx::test::ClosedPort()) + "/p";
    ToolRun r = run(kHost + " --set Login.Server=" + url +
                    " -e 'put LoginName \"a b&c\"' -e 'put LoginPassword p+w' -e 'call Initialize 0'");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    // SetConfiguration ok comes from --set and precedes the script's lines.
    EXPECT_EQ(r.output, std::string("SetConfiguration ok\nLoginName ok\nLoginPassword ok\n") + c.output);
    // Without a server there is no request to inspect.
    if (!c.reply) continue;
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string body = server.Requests()[0].body;
    // The body starts with fixed fields, 44 characters, before the rest.
    EXPECT_EQ(body.substr(0, 44), "_sType=100&_ulPdtId=183&_ulVerId=84231424&_s") << body;
    // The name "a b&c" is sent as a%20b%26c and "p+w" as p%2bw.
    EXPECT_NE(body.find("&_sLogin=a%20b%26c&_sPwd=p%2bw"), std::string::npos) << body;
  }
  // --set with no "=value" is a usage error.
  ToolRun r = run(kHost + " --set Login.Server");
  EXPECT_EQ(r.exitCode, 3) << r.output;
}

}  // namespace

namespace {

// Headless, the sheet takes its answers from a file: one run per Configure, up to OK or Cancel. A
// value the sheet refuses writes nothing, even what other answers of that run set; a display in
// the environment changes nothing once answers are given.
TEST_F(VxhostTest, SheetAnswersDriveTheConfigurationSheetHeadless) {
  std::string answers = registry_.dir() + "/answers.txt";
  // First run: a new user and an RTP range, then OK, which the sheet refuses, so Cancel ends it;
  // the second run sets a name and password and confirms.
  std::ofstream(answers) << "# first sheet: refused, then cancelled\n"
                            "SIP.RegistrationUser=mallory\nNetwork.RtpCustom=1\nNetwork.RtpPortMin=1000\n"
                            "Network.RtpPortMax=2000\nOK\nCancel\n"
                            "# second sheet\nSIP.RegistrationUser=bob\nSIP.RegistrationPassword=s3cret\nOK\n";
  // The pages list the media engine's devices and coders, which starts the engine: what GLib,
  // GStreamer and the sound server's client keep for the life of the process is not ours to free.
  const std::string engine = "LSAN_OPTIONS=suppressions=" + kData + "/../mediaengine/lsan.supp ";
  // DISPLAY=:99 checks that a display in the environment changes nothing once answers are given.
  ToolRun r = run(engine + "DISPLAY=:99 " + kHost + " --audio null --sheet-answers " + answers +
                  " --set SIP.UserAgentURI=sip:alice@example.test --set SIP.RegistrationUser=alice"
                  " -e 'try call Configure 1 \"\"' -e 'params SIP' -e 'call Configure 2 \"\"' -e 'params SIP'"
                  " -e 'call RTPPortRangeGet'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Later searches start at these positions, so each params output is taken after its own
  // Configure.
  std::size_t cancelled = r.output.find("Configure failed");
  std::size_t accepted = r.output.find("Configure ok");
  ASSERT_NE(cancelled, std::string::npos) << r.output;
  ASSERT_NE(accepted, std::string::npos) << r.output;
  EXPECT_NE(r.output.find("SIP.RegistrationUser=alice\n", cancelled), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("SIP.RegistrationUser=bob\n", accepted), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("s3cret"), std::string::npos) << "the password was shown: " << r.output;
  // 0,0 shows the refused run's RTP range was not written.
  EXPECT_NE(r.output.find("\nRTPPortRangeGet = 0,0\n"), std::string::npos) << "the refused range was written: " << r.output;
  // A missing answers file is rejected with 3.
  EXPECT_EQ(run(kHost + " --sheet-answers /nonexistent/answers -e 'get Version'").exitCode, 3);
}

}  // namespace
