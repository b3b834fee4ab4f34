/*
 * Checks the text listing of parameter groups, where each line reads "Group.Key=value". A group is
 * chosen by its document name, and the name must match a whole group name. Only password values
 * are hidden. The command-line tool is run as a child process, and its output and exit status are
 * read back.
 */
#include "params/ParameterListing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/params/ParamsFixture.hpp"

namespace vx {
namespace {

using namespace test;

class ParameterListingTest : public ParamsTest {};

TEST_F(ParameterListingTest, ListsOneGroupByItsDocumentName) {
  std::vector<std::string> network = ListParameters("network");
  // The group has ten rows, listed in row order; a sectioned row carries its section in its key,
  // as in "Network.Rtp.Tos".
  ASSERT_EQ(network.size(), 10u);
  EXPECT_EQ(network.front(), "Network.ConnectionType=2");
  EXPECT_EQ(network.back(), "Network.Rtp.Tos=0");
  EXPECT_EQ(ListParameters("App").front(), "App.UrlLogo=");
  // An unknown group and a bare prefix of a known group's name both give an empty list.
  EXPECT_TRUE(ListParameters("Billing").empty());
  EXPECT_TRUE(ListParameters("Net").empty());
}

TEST_F(ParameterListingTest, MasksPasswordsOnly) {
  auto sip = CVXSIPParam::Instance();
  // The values are copied straight into the singletons' character fields, so the listing reads
  // what the groups hold right now.
  std::strcpy(sip->RegistrationPassword, "hunter2");
  std::strcpy(sip->RegistrationUser, "alice");
  std::strcpy(CVXLoginParam::Instance()->Server, "https://prov.example.net");
  std::vector<std::string> lines = ListParameters();
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("SIP.RegistrationPassword=********"));
  // An empty password stays empty rather than showing asterisks.
  EXPECT_TRUE(has("SIP.RegistrationPassword2="));
  EXPECT_TRUE(has("SIP.RegistrationUser=alice"));
  EXPECT_TRUE(has("Login.Server=https://prov.example.net"));
  // The plain password must appear nowhere, not even inside another line.
  for (const std::string& line : lines) EXPECT_EQ(line.find("hunter2"), std::string::npos);
}

// The command-line tool applies a document before it lists, in one process.
TEST_F(ParameterListingTest, ToolAppliesADocumentAndListsAGroup) {
  std::string command = std::string(VX_PARAMS_TOOL) + " --config " + dataFile("oampml/full.xml") + " SIP";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  std::array<char, 4096> chunk;
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) output.append(chunk.data(), n);
  // release() hands the stream to pclose here, so the deleter does not close it a second time;
  // zero means the tool exited normally.
  EXPECT_EQ(::pclose(pipe.release()), 0);

  EXPECT_NE(output.find("SIP.UserAgentURI=sip:alice@example.net\n"), std::string::npos) << output;
  EXPECT_NE(output.find("SIP.RegisterInterval=1800\n"), std::string::npos);
  EXPECT_NE(output.find("SIP.RegistrationPassword=********\n"), std::string::npos);
  EXPECT_EQ(output.find("s3cret"), std::string::npos);
  // Only the SIP group was asked for, so no Login line may appear.
  EXPECT_EQ(output.find("Login."), std::string::npos);
  // The other groups were saved by the tool into this test's registry.
  EXPECT_EQ(storedDword<CVXHandsetParam>("Vid"), 16u);

  std::string rejected = std::string(VX_PARAMS_TOOL) + " --config " + dataFile("oampml/bad-root.xml") + " 2>/dev/null";
  int status = std::system(rejected.c_str());
  // system() returns a wait status, so the exit code is decoded; a document with a bad root must
  // give exit code 1.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

}  // namespace
}  // namespace vx
