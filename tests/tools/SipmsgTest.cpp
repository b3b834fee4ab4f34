// sipmsg as a user runs it: exit codes, hostile input, the encoding fixed point, and decode
// showing the fields the engine read from each header.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>

#include "tests/support/RunTool.hpp"

namespace {

using vx::test::ToolRun;

// Sends standard error to /dev/null, so output holds only what the command writes to standard
// output.
ToolRun run(const std::string& command) { return vx::test::runTool(command, "2>/dev/null"); }

const std::string kTool = SIPMSG_PATH;
const std::string kData = VX_TEST_DATA_DIR;

// Exit codes: 0 when a message was read, 2 when the input is not one, 1 for a bad command or a
// file that cannot be read.
TEST(SipmsgTest, ExitCodesSayMessageNoMessageOrUsage) {
  ToolRun r = run(kTool + " decode " + kData + "/sip/invite.sip");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.output.starts_with("start-line: INVITE ")) << r.output;
  EXPECT_EQ(run("printf 'not sip at all\\r\\n\\r\\n' | " + kTool + " decode -").exitCode, 2);
  EXPECT_EQ(run(kTool).exitCode, 1);
  EXPECT_EQ(run(kTool + " transmogrify -").exitCode, 1);
  EXPECT_EQ(run(kTool + " decode /nonexistent/file").exitCode, 1);
}

// A megabyte is refused by the size check before any parsing, so this stays under the limit:
// about 60 KB of header lines with real names and random values after a valid start line, which
// the header parsers all read. The tool reads and writes every header and ends normally.
TEST(SipmsgTest, RandomHeaderValuesAfterAValidStartLineEndWithoutACrash) {
  const char* names[] = {"Via", "To", "From", "Contact", "CSeq", "Call-ID", "Content-Type", "Retry-After", "Route",
                         "Record-Route", "WWW-Authenticate", "Authorization", "Date", "Expires", "Replaces",
                         "Subscription-State", "Refer-To", "Warning", "Session-Expires", "Allow", "X-Other"};
  struct Case {
    const char* startLine;
    std::uint32_t seed;
  } cases[] = {{"INVITE sip:bob@biloxi.example.com SIP/2.0\r\n", 7}, {"SIP/2.0 200 OK\r\n", 11}};
  for (const Case& c : cases) {
    std::string path = ::testing::TempDir() + "/random" + std::to_string(c.seed) + ".sip";
    int lines = 0;
    {
      std::mt19937 random(c.seed);
      std::string text = c.startLine;
      // Stops once the text reaches 60000 bytes, so it can end up to 221 bytes past that: 18 for
      // the longest name, 2, 199 and 2.
      while (text.size() < 60000) {
        text += names[random() % std::size(names)];
        text += ": ";
        // Each value is 0 to 199 random bytes; CR and LF become spaces so every written line stays
        // one header line and lines counts them exactly.
        for (std::uint32_t n = random() % 200; n > 0; --n) {
          char byte = static_cast<char>(random());
          text += byte == '\r' || byte == '\n' ? ' ' : byte;
        }
        text += "\r\n";
        ++lines;
      }
      // The extra CRLF is the blank line that ends the head, with no body after it.
      std::ofstream(path, std::ios::binary) << text << "\r\n";
    }
    ToolRun decoded = run(kTool + " decode " + path);
    ASSERT_EQ(decoded.exitCode, 0) << c.startLine;
    std::size_t headers = 0;
    // Counts the header lines; ++at moves past each match so the next find starts after it.
    for (std::size_t at = 0; (at = decoded.output.find("\nheader: ", at)) != std::string::npos; ++at) ++headers;
    // More than half must come back as headers, for example over 150 of 300 lines written.
    EXPECT_GT(headers, static_cast<std::size_t>(lines) / 2) << "the header lines were not read as headers";
    EXPECT_EQ(run(kTool + " roundtrip " + path).exitCode, 0) << c.startLine;
  }
  // Random bytes with no start line must be refused with 2, not end in a crash.
  EXPECT_EQ(run("head -c 60000 /dev/urandom | " + kTool + " decode -").exitCode, 2);
}

TEST(SipmsgTest, RoundtripIsAFixedPointAfterOnePass) {
  for (const char* fixture : {"invite.sip", "ringing.sip", "compact_folded.sip", "notify_pidf.sip"}) {
    ToolRun once = run(kTool + " roundtrip " + kData + "/sip/" + fixture);
    ASSERT_EQ(once.exitCode, 0) << fixture;
    // The second pass reads the first pass's output from a pipe; equal outputs mean the encoding
    // no longer changes after one pass, while the fixture itself may differ from it.
    ToolRun twice = run(kTool + " roundtrip " + kData + "/sip/" + fixture + " | " + kTool + " roundtrip -");
    EXPECT_EQ(twice.exitCode, 0) << fixture;
    EXPECT_EQ(twice.output, once.output) << fixture;
  }
}

TEST(SipmsgTest, DecodePrintsTheFieldsReadFromEachHeader) {
  ToolRun result = run(kTool + " decode " + kData + "/sip/every_header.sip");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // Fragments are searched anywhere in the output; field lines follow their header line with two
  // leading spaces.
  const char* expected[] = {
      "header: 50 v: SIP/2.0/UDP pc33.atlanta.example.com;branch=z9hG4bKnashds8;x-proxy=1;received=192.0.2.1\n"
      "  protocol: SIP/2.0\n  transport: UDP\n  host: pc33.atlanta.example.com\n  received: 192.0.2.1\n"
      "  branch: z9hG4bKnashds8\n  param: x-proxy=1\n",
      "header: 47 t: \"Bob \\\"B\\\" Brown\" <sip:bob@biloxi.example.com>\n"
      "  display-name: Bob \"B\" Brown\n  url: sip:bob@biloxi.example.com\n",
      "  param: tag=1928301774\n",
      "header: 53 x: 1800;refresher=uac\n  delta: 1800\n  refresher: uac\n",
      "  scheme: Digest\n  param: username=\"alice\"\n",
      "header: 57 X-Custom: kept as it is\nbody:",  // unknown headers have no fields
  };
  for (const char* text : expected) EXPECT_NE(result.output.find(text), std::string::npos) << text << result.output;
}

// The inputs are the digest example of RFC 2617, and the expected line is the response value it
// gives.
TEST(SipmsgTest, DigestPrintsTheResponseOfRfc2617Example) {
  ToolRun r = run(kTool +
                  " digest --user Mufasa --realm testrealm@host.com --password 'Circle Of Life'"
                  " --nonce dcd98b7102dd2f0e8b11d0f600bfb0c093 --cnonce 0a4f113b --nc 00000001 --qop auth"
                  " --method GET --uri /dir/index.html");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "6629fae49393a05397450978507c4ef1\n");
  // An option without its value and an unknown option are both usage errors.
  EXPECT_EQ(run(kTool + " digest --user").exitCode, 1);
  EXPECT_EQ(run(kTool + " digest --colour blue").exitCode, 1);
}

TEST(SipmsgTest, SdpWritesTheSessionBackOrSaysThereIsNone) {
  const std::string example = kData + "/sdp/rfc4566_example.sdp";
  // cmp succeeds only when the written session equals the file byte for byte, so same is echoed
  // only then.
  ToolRun r = run(kTool + " sdp " + example + " | cmp - " + example + " && echo same");
  EXPECT_EQ(r.output, "same\n");
  // This text is not read as a session, which gives 2; a missing file gives 1.
  EXPECT_EQ(run("printf 'v=1\\ns=x\\nt=0 0\\n' | " + kTool + " sdp -").exitCode, 2);
  EXPECT_EQ(run(kTool + " sdp /nonexistent/file").exitCode, 1);
}

TEST(SipmsgTest, DeriveWritesTheAckCancelOrByeOfAnInviteAndItsResponse) {
  const std::string invite = " --request " + kData + "/sip/dialog_invite.sip";
  const std::string ok = " --response " + kData + "/sip/dialog_200.sip";
  ToolRun ack = run(kTool + " derive ack" + invite + ok);
  ASSERT_EQ(ack.exitCode, 0) << ack.output;
  for (const char* line : {"ACK sip:bob@192.0.2.4:5062 SIP/2.0\r\n",
                           "\r\nTo: \"Bob\" <sip:bob@biloxi.example.com>;tag=8321234356\r\n",
                           "\r\nCSeq: 31862 ACK\r\n",
                           "\r\nRoute: <sip:p1.atlanta.example.com;lr>,<sip:p2.biloxi.example.com;lr>\r\n"}) {
    EXPECT_NE(ack.output.find(line), std::string::npos) << line << ack.output;
  }
  // The ACK of a 2xx is a new transaction: a Via of its own with a new branch.
  const std::regex newVia("\r\nVia: SIP/2\\.0/UDP 192\\.0\\.2\\.10:5060;rport;branch=(z9hG4bK[0-9a-f]{8})\r\n");
  std::smatch via;
  ASSERT_TRUE(std::regex_search(ack.output, via, newVia)) << ack.output;
  // z9hG4bK74bf9 is the INVITE's branch, seen in the non-2xx case below; the 2xx ACK must not
  // reuse it.
  EXPECT_NE(via[1].str(), "z9hG4bK74bf9");

  // The ACK of a non-2xx belongs to the INVITE transaction: the INVITE's branch, Request-URI and
  // Route, and no route set of its own.
  ToolRun busyAck = run(kTool + " derive ack" + invite + " --response " + kData + "/sip/dialog_486.sip");
  ASSERT_EQ(busyAck.exitCode, 0) << busyAck.output;
  EXPECT_TRUE(busyAck.output.starts_with("ACK sip:bob@biloxi.example.com SIP/2.0\r\n")) << busyAck.output;
  for (const char* line : {"\r\nVia: SIP/2.0/UDP 192.0.2.10:5060;rport;branch=z9hG4bK74bf9\r\n",
                           "\r\nTo: \"Bob\" <sip:bob@biloxi.example.com>;tag=a6c85cf\r\n",
                           "\r\nRoute: <sip:outbound.atlanta.example.com;lr>\r\n"}) {
    EXPECT_NE(busyAck.output.find(line), std::string::npos) << line << busyAck.output;
  }
  // The first and last Route positions match only when exactly one Route line exists; the loop
  // above already showed there is one.
  EXPECT_EQ(busyAck.output.find("\r\nRoute:"), busyAck.output.rfind("\r\nRoute:")) << busyAck.output;

  // CANCEL goes to the INVITE's Request-URI.
  ToolRun cancel = run(kTool + " derive cancel" + invite);
  EXPECT_EQ(cancel.exitCode, 0);
  EXPECT_TRUE(cancel.output.starts_with("CANCEL sip:bob@biloxi.example.com SIP/2.0\r\n")) << cancel.output;
  ToolRun calledBye = run(kTool + " derive bye" + invite);
  EXPECT_EQ(calledBye.exitCode, 0);
  EXPECT_TRUE(calledBye.output.starts_with("BYE sip:alice@192.0.2.10:5060 SIP/2.0\r\n")) << calledBye.output;
  ToolRun callerBye = run(kTool + " derive bye" + ok);
  EXPECT_EQ(callerBye.exitCode, 0);
  EXPECT_TRUE(callerBye.output.starts_with("BYE sip:bob@192.0.2.4:5062 SIP/2.0\r\n")) << callerBye.output;

  // A response where the INVITE belongs, or a message missing: no message; a missing file or
  // option: usage.
  EXPECT_EQ(run(kTool + " derive ack --request " + kData + "/sip/dialog_486.sip" + ok).exitCode, 2);
  EXPECT_EQ(run("printf 'junk' | " + kTool + " derive cancel --request -").exitCode, 2);
  // ack without --response, bye with neither message, an unreadable file and an unknown kind such
  // as prack are usage errors, 1.
  EXPECT_EQ(run(kTool + " derive ack" + invite).exitCode, 1);
  EXPECT_EQ(run(kTool + " derive bye").exitCode, 1);
  EXPECT_EQ(run(kTool + " derive ack --request /nonexistent/file" + ok).exitCode, 1);
  EXPECT_EQ(run(kTool + " derive prack" + invite).exitCode, 1);
}

}  // namespace
