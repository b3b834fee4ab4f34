// sipmsg send and options against sipp and against a peer that never answers.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RunTool.hpp"
#include "tests/transport/LoopbackPorts.hpp"
#include "tests/transport/support/Sipp.hpp"

namespace vx {
namespace {

// Joins the tool's path and the arguments with one space into the command line runTool runs.
std::string sipmsg(const std::string& arguments) { return std::string(SIPMSG_PATH) + " " + arguments; }

TEST(SipmsgNetwork, OptionsAndSendPrintTheAnswerOfASippServer) {
  std::uint16_t sippPort = 0;
  // startSipp writes the port its server listens on into sippPort, which the target address below
  // uses.
  auto sipp = test::startSipp({"uas_options.xml", "", 2, 10, {}}, sippPort);
  std::string target = "127.0.0.1:" + std::to_string(sippPort);

  test::ToolRun ping = test::runTool(sipmsg("options sip:ping@" + target + " --timeout 20"));
  EXPECT_EQ(ping.exitCode, 0) << ping.output;
  // Success shows as the line received response followed by the status line as received, with its
  // CRLF.
  EXPECT_NE(ping.output.find("received response\nSIP/2.0 200 OK\r\n"), std::string::npos) << ping.output;

  // The file's Via says TCP; sipmsg sends over UDP, and says so in the Via it sends.
  test::ToolRun send = test::runTool(sipmsg(std::string("send ") + VX_TEST_DATA_DIR + "/sip/options_ping.sip --to " +
                                            target + " --timeout 20"));
  EXPECT_EQ(send.exitCode, 0) << send.output;
  EXPECT_NE(send.output.find("Call-ID: sipmsg-send-1@127.0.0.1\r\n"), std::string::npos) << send.output;
  EXPECT_NE(send.output.find("Via: SIP/2.0/UDP "), std::string::npos) << send.output;
  // sipp must itself end with 0 once both requests were answered.
  EXPECT_EQ(test::waitSipp(*sipp).exitCode, 0);
}

TEST(SipmsgNetwork, ASilentPeerGivesTheLocal408AfterTheLastCopy) {
  // Port 0 asks for any free port; the holder keeps it taken, but nothing there answers.
  test::PortHolder silent("127.0.0.1", 0);
  test::ToolRun ping = test::runTool(sipmsg("options sip:ping@127.0.0.1:" + std::to_string(silent.port()) + " --timeout 30"));
  // Exit code 2 with a 408 the tool made itself, labelled local response rather than received.
  EXPECT_EQ(ping.exitCode, 2) << ping.output;
  EXPECT_NE(ping.output.find("local response\nSIP/2.0 408 Request Timeout\r\n"), std::string::npos) << ping.output;
}

TEST(SipmsgNetwork, BadArgumentsPrintTheUsage) {
  // Each set lacks a value or gives a malformed one, and every one must give exit code 1.
  for (const char* arguments : {"send", "send x.sip --to", "options", "options sip:a@b --timeout x", "options not-a-uri"}) {
    test::ToolRun run = test::runTool(sipmsg(arguments));
    EXPECT_EQ(run.exitCode, 1) << arguments << "\n" << run.output;
  }
}

}  // namespace
}  // namespace vx
