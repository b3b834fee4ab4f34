// vxhost as a console: names checked before anything waits, checks and help, scripts fed line
// by line, and the interactive prompt on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "tests/support/RunTool.hpp"
#include "tests/support/TempRegistry.hpp"
#include "tests/tools/HostProcess.hpp"
#include "tools/vxhost/HostSession.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using vx::test::HostProcess;
using vx::test::ToolRun;

// Each path comes from a macro set at build time; SetUp registers the control at kControl with the
// tool at kRegsvr, and every test then runs the host at kHost.
const std::string kRegsvr = VXREGSVR_PATH;
const std::string kHost = VXHOST_PATH;
const std::string kControl = VXSIPAX_PATH;
// Bounds each wait for output or exit in the HostProcess tests, so a host that hangs fails the
// test instead of blocking it.
constexpr milliseconds kDeadline = seconds(10);

// The "2>&1" joins standard error to standard output, so the expected outputs below hold error
// lines and results in the order the host wrote them.
ToolRun run(const std::string& command) { return vx::test::runTool(command, "2>&1"); }

class VxhostConsoleTest : public ::testing::Test {
 protected:
  // registry_ is constructed before SetUp runs, so the control is registered into the test's own
  // temporary registry; a nonzero exit stops the test here.
  void SetUp() override { ASSERT_EQ(run(kRegsvr + " " + kControl).exitCode, 0); }
  vx::test::TempRegistry registry_;
};

TEST_F(VxhostConsoleTest, UnknownNamesAreRefusedAtOnceWithTheClosestNames) {
  struct Case {
    const char* command;
    const char* output;
  };
  // Every wait here would last 30 s if the name were not checked first.
  const Case cases[] = {
      {"get Vesion", "error: no member Vesion (did you mean Version?)\n"},
      {"call initialise 0", "error: no member initialise (did you mean Initialize?)\n"},
      {"wait OnCalStateChanged 30", "error: no event OnCalStateChanged (did you mean OnCallStateChanged?)\n"},
      {"wait OnCallStateChanged LinNo=0 30", "error: OnCallStateChanged has no parameter LinNo (did you mean LineNo?)\n"},
      {"wait OnCallStateChanged LineNo=0 30 unless dwCalState=CALLSTATE_IDLE",
       "error: OnCallStateChanged has no parameter dwCalState (did you mean dwCallState?)\n"},
      {"wait OnCallStateChanged LineNo 30", "error: LineNo is not PARAM=VALUE (wait EVENT [PARAM=VALUE...] SECONDS)\n"},
      {"wait OnCallStateChanged soon", "error: wait OnCallStateChanged needs SECONDS last (a number, may have decimals)\n"},
      {"wait OnCallStateChanged -1", "error: wait OnCallStateChanged needs SECONDS last (a number, may have decimals)\n"},
      {"wait OnCallStateChanged 30 as 1x", "error: 1x cannot name an event (letters, digits and _)\n"},
      {"gte Version", "error: no command gte (did you mean get?)\n"},
      {"get CallState $call.LineNo", "error: no event kept as call (wait ... as call keeps one)\n"},
      {"call Version", "error: Version cannot be used with call (see help Version)\n"},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    // Each bad command is followed by 'get Version'; an output holding only the error line shows
    // that the host stopped at the first refused command and never ran the second.
    ToolRun r = run(kHost + " -e '" + c.command + "' -e 'get Version'");
    // Exit code 3 marks a refused command; the tests below use 2 for a timed-out wait and 1 for a
    // failed expect or an unless that fired.
    EXPECT_EQ(r.exitCode, 3) << c.command << "\n" << r.output;
    EXPECT_EQ(r.output, c.output) << c.command;
    // Ten seconds is well under the 30 s that most cases ask to wait, so passing shows that the
    // command was checked before any wait began.
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(10)) << c.command << " waited";
  }
}

TEST_F(VxhostConsoleTest, WaitSecondsMayHaveDecimals) {
  auto start = std::chrono::steady_clock::now();
  ToolRun r = run(kHost + " -e 'wait OnCallStateChanged LineNo=0 0.3'");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_EQ(r.output, "wait OnCallStateChanged: timed out after 0.3 s\n");
  // At least 300 ms shows that 0.3 was honoured and not cut to zero; under 5 s shows that it was
  // not taken as a much longer wait.
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, seconds(5));
}

TEST_F(VxhostConsoleTest, ExpectChecksWhatAPropertyReads) {
  // The first expect matches and prints the value. With try, the failing Version check prints its
  // message and the run goes on. The third expect fails without try and ends the run with exit 1,
  // so the last get Version never prints.
  ToolRun r = run(kHost + " -e 'expect get VersionNumber = 84231424' -e 'try expect get Version = 5.05'"
                          " -e 'expect get VersionNumber = 1' -e 'get Version'");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output,
            "VersionNumber = 84231424\n"
            "Version = VXPhoneSIP W32 5.05.69 OD\n"
            "expect Version: reads \"VXPhoneSIP W32 5.05.69 OD\", expected 5.05\n"
            "VersionNumber = 84231424\n"
            "expect VersionNumber: reads 84231424, expected 1\n");
  // An expect with no "= VALUE" part is refused as a malformed command.
  EXPECT_EQ(run(kHost + " -e 'expect get Version'").exitCode, 3);
}

TEST_F(VxhostConsoleTest, HelpListsMembersAndEventsWithTheirParameters) {
  ToolRun r = run(kHost + " -e help");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Members show each argument's type, and its name where the control's type information has it.
  for (const char* line : {"\n  Call +call long( \\w+)?, text( \\w+)?, long( \\w+)?, long( \\w+)?\n",
                           "\n  Initialize +call long( \\w+)?\n", "\n  LoginName +get \\| put text( \\w+)?\n",
                           "\n  OnCallStateChanged\\(LineNo, dwCallState: tCallStates\\)\n",
                           "\n  OnCallerId\\(LineNo, szName, szAddress, szIP\\)\n", "\n  OnNetworkChanged\\(bReInit\\)\n"}) {
    // Each "( \w+)?" accepts an argument type with or without a parameter name after it.
    EXPECT_TRUE(std::regex_search(r.output, std::regex(line))) << line << r.output;
  }
  // help takes an event, a member named in another case ("callstate" finds CallState), and an
  // enumeration type, which lists its values with their numbers.
  r = run(kHost + " -e 'help OnRegistrationStateChanged' -e 'help callstate' -e 'help tRegistrationStates'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(std::regex_match(
      r.output, std::regex("OnRegistrationStateChanged\\(dwRegistrationState: tRegistrationStates\\)\n"
                           "CallState +get long( \\w+)?\n"
                           "REGISTRATIONSTATE_NOTREGISTERED = 0\nREGISTRATIONSTATE_REGISTERING = 1\n"
                           "REGISTRATIONSTATE_REGISTERED = 2\n")))
      << r.output;
  r = run(kHost + " -e 'help OnCallerID'");
  EXPECT_EQ(r.exitCode, 3);
  // OnCallerID differs from OnCallerId only in case and is still refused, with exit 3; the
  // suggestion list can name more than one close match.
  EXPECT_EQ(r.output, "error: no member or event OnCallerID (did you mean OnCallerId, OnCalledId?)\n");
}

// An address parameter is a number in network order; --set takes it in dotted form too.
TEST_F(VxhostConsoleTest, SetTakesAddressParametersInDottedForm) {
  ToolRun r = run(kHost + " --set Network.AdapterAddress=127.0.0.2 --set NAT.NATMask=255.255.255.0"
                          " --set Network.AdapterExternalAddress=16777343 --set SIP.UserAgentName=10.0.0.1"
                          " -e 'params Network' -e 'params NAT' -e 'params SIP'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char* line : {"Network.AdapterAddress=33554559\n", "Network.AdapterExternalAddress=16777343\n",
                           "NAT.NATMask=16777215\n", "SIP.UserAgentName=10.0.0.1\n"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
  }
}

// Of two values for one key the last wins, as on any command line; an emptied key stays empty.
TEST_F(VxhostConsoleTest, LastSetOfAKeyWins) {
  // RegistrationUser is set and then emptied; the later empty value wins and prints as
  // "SIP.RegistrationUser=", not alice.
  ToolRun r = run(kHost + " --set SIP.RegistrationUser=alice --set SIP.UserAgentName=Alice"
                          " --set SIP.RegistrationUser= --set SIP.UserAgentName=Bob -e 'params SIP'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("SIP.RegistrationUser=\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("SIP.UserAgentName=Bob\n"), std::string::npos) << r.output;
}

// The members come from the control's type information, with their parameter names; the rows of
// one property share an entry.
TEST(VxhostMembers, ComeFromTypeInformation) {
  const vx::MemberParamInfo line[] = {{"LineNo", vx::VT_I4}};
  const vx::MemberParamInfo level[] = {{"lLevel", vx::VT_I4}};
  const vx::MemberTypeInfo members[] = {{0x9, "CallState", vx::DISPATCH_PROPERTYGET, line, 1},
                                        {0x30, "LevelMicro", vx::DISPATCH_PROPERTYGET, nullptr, 0},
                                        {0x30, "LevelMicro", vx::DISPATCH_PROPERTYPUT, level, 1}};
  // Only the member table of three rows is filled in; the other fields of vx::TypeInfo are left
  // null or zero.
  vx::TypeInfo info{nullptr, 0, nullptr, nullptr, 0, members, 3};
  std::vector<vx::host::MemberEntry> entries;
  vx::host::AddTypeInfoMembers(info, entries);
  // Three rows become two entries: the get row and the put row of LevelMicro share id 0x30 and one
  // name, and merge.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "CallState");
  ASSERT_TRUE(entries[0].get && !entries[0].put && !entries[0].call);
  ASSERT_EQ(entries[0].get->size(), 1u);
  EXPECT_EQ((*entries[0].get)[0].name, "LineNo");
  ASSERT_TRUE(entries[1].get && entries[1].put);
  // A get row with no parameters still yields a get list, only an empty one, so "has a getter" and
  // "takes arguments" stay separate questions.
  EXPECT_TRUE(entries[1].get->empty());
  EXPECT_EQ((*entries[1].put)[0].name, "lLevel");

  vx::TypeInfo eventsOnly{nullptr, 0, nullptr, nullptr, 0};
  // A null member table with a count of 0 appends nothing to the entries already there.
  vx::host::AddTypeInfoMembers(eventsOnly, entries);
  EXPECT_EQ(entries.size(), 2u) << "type information without members adds none";
}

TEST(VxhostEventValues, AreQuotedWhereTheyCouldBeReadWrong) {
  struct Case {
    std::string value;
    std::string shown;
  };
  // Per these cases, a comma, parentheses, a quote, a backslash or a tab brings quotes, while '@',
  // ':', ';' and '=' of a SIP URI stay bare; inside quotes, '"' and '\' are escaped and the tab is
  // kept as it is.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"sip:alice@example.test;user=phone", "sip:alice@example.test;user=phone"},
      {"Doe, John", "\"Doe, John\""},
      {"desk (2)", "\"desk (2)\""},
      {"a)b", "\"a)b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vx::host::QuoteValue(c.value), c.shown) << c.value;
    // An empty value is shown as nothing, so only non-empty values are checked for a round trip.
    if (c.value.empty()) continue;
    // Read back as a command word, a shown value is the value again.
    std::vector<std::string> words = vx::host::SplitWords("x=" + c.shown + " next");
    ASSERT_EQ(words.size(), 2u) << c.shown;
    EXPECT_EQ(words[0], "x=" + c.value);
  }
  EXPECT_EQ(vx::host::QuoteValue("two\nlines"), "\"two\\nlines\"") << "an event stays on one line";
}

// A harness gets each answer before it sends the next line: nothing waits for the end of input.
TEST_F(VxhostConsoleTest, ScriptFromStandardInputRunsEachLineAsItComes) {
  // "--script -" reads commands from standard input; the test writes them in pieces to show that
  // each piece is answered before the next one is sent.
  HostProcess host(kHost, {"--script", "-"});
  host.send("get Version\n");
  std::size_t at = host.waitForOutput("Version = VXPhoneSIP W32 5.05.69 OD\n", kDeadline);
  ASSERT_NE(at, std::string::npos) << host.output();
  host.send("try get Vesion\nexpect get VersionNumber = 84231424\n");
  // Passing `at` starts the search after the first answer, so text that came earlier cannot match.
  ASSERT_NE(host.waitForOutput("VersionNumber = 84231424\n", kDeadline, at), std::string::npos) << host.output();
  // Without try, the misspelled get ends the script with exit 3, so the get Version after it
  // prints nothing, as the full output shows.
  host.send("get VersionNumbr\nget Version\n");
  EXPECT_EQ(host.waitForExit(kDeadline), 3) << host.output();
  EXPECT_EQ(host.output(),
            "Version = VXPhoneSIP W32 5.05.69 OD\n"
            "error: no member Vesion (did you mean Version?)\n"
            "VersionNumber = 84231424\n"
            "error: no member VersionNumbr (did you mean VersionNumber?)\n");
}

// A person at a terminal: completion of commands, members, events and parameters, line editing,
// history, help, and Ctrl-D to leave.
TEST_F(VxhostConsoleTest, ThePromptCompletesEditsAndRemembers) {
  // The third argument runs the host on a pseudo-terminal, which is why its lines end in "\r\n"
  // and a prompt appears.
  HostProcess host(kHost, {}, true);
  std::size_t at = host.waitForOutput("vxhost> ", kDeadline);
  ASSERT_NE(at, std::string::npos) << host.output();
  // The Tab completes "Vers" to Version before Enter sends the line.
  host.send("get Vers\t\n");
  at = host.waitForOutput("Version = VXPhoneSIP W32 5.05.69 OD\r\n", kDeadline, at);
  ASSERT_NE(at, std::string::npos) << "member name completed: " << host.output();
  at = host.waitForOutput("vxhost> ", kDeadline, at);
  ASSERT_NE(at, std::string::npos) << "the prompt comes back: " << host.output();
  // No newline is sent: the test watches the completed rest of the name being echoed, with a space
  // after it.
  host.send("wait OnCallSt\t");
  at = host.waitForOutput("ateChanged ", kDeadline, at);
  ASSERT_NE(at, std::string::npos) << "event name completed: " << host.output();
  host.send("LineN\t");
  at = host.waitForOutput("o=", kDeadline, at);
  ASSERT_NE(at, std::string::npos) << "parameter completed with its =: " << host.output();
  // Tab also completes enumeration values after "PARAM=", here CALLSTATE_CONN to
  // CALLSTATE_CONNECTED.
  host.send("0 dwCallState=CALLSTATE_CONN\t");
  at = host.waitForOutput("ECTED ", kDeadline, at);
  ASSERT_NE(at, std::string::npos) << "enumeration value completed: " << host.output();
  // Ctrl-U empties the line; the arrow up brings back the last command.
  host.send("\x15\x1b[A\n");
  at = host.waitForOutput("Version = VXPhoneSIP W32 5.05.69 OD\r\n", kDeadline, at);
  ASSERT_NE(at, std::string::npos) << "history: " << host.output();
  // The prefix OnCallerI fits only OnCallerId and not OnCalledId, so a single Tab completes it.
  host.send("help OnCallerI\t\n");
  at = host.waitForOutput("OnCallerId(LineNo, szName, szAddress, szIP)\r\n", kDeadline, at);
  ASSERT_NE(at, std::string::npos) << host.output();
  host.send("get Vesion\n");
  // The error is followed straight by a new prompt, so at the terminal a refused command does not
  // end the session as it does in a script.
  at = host.waitForOutput("error: no member Vesion (did you mean Version?)\r\nvxhost> ", kDeadline, at);
  ASSERT_NE(at, std::string::npos) << "a failure does not end the session: " << host.output();
  // Ctrl-D (0x04) at an empty prompt leaves with exit 0.
  host.send("\x04");
  EXPECT_EQ(host.waitForExit(kDeadline), 0) << host.output();
}

}  // namespace
