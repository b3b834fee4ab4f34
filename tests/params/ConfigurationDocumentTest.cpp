/*
 * Applies OAMPML configuration documents, from a file or from text, and checks what reaches the
 * parameter groups and the registry hive. Only values that differ from their defaults are stored,
 * and SIP values stay in memory. A rejected document changes neither the groups nor the hive.
 * Groups are loaded in a fixed order, and the ConfigurationSteps callbacks receive the parsed
 * document, its billing element and its root.
 */
#include "params/ConfigurationDocument.hpp"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "params/ParameterListing.hpp"
#include "params/StringCrypt.hpp"
#include "tests/params/ParamsFixture.hpp"
#include "tests/runtime/log/LogCapture.hpp"

namespace vx {
namespace {

using namespace test;

// Sorted so that the comparisons do not depend on the order in which storedNames returns the
// names.
template <typename G>
std::vector<std::string> sortedNames(const char* section = nullptr) {
  std::vector<std::string> names = storedNames<G>(section);
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

// The full document applied from its file (false) or from its text (true).
class FullDocumentTest : public ParamsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FullDocumentTest, StoresOnlyWhatDiffersFromTheDefaults) {
  std::string path = dataFile("oampml/full.xml");
  // With GetParam() true the file is first read into a string, so both entry points must store the
  // same result.
  ASSERT_TRUE(GetParam() ? ApplyConfigurationText(readFile(path)) : ApplyConfigurationFile(path.c_str()));

  EXPECT_EQ(sortedNames<CVXLoginParam>(), (Names{"Message", "Server", "Status"}));
  EXPECT_EQ(sortedNames<CVXAudioParam>(), (Names{"Playback", "UseAEC"}));
  EXPECT_EQ(sortedNames<CVXApplicationParam>(), (Names{"VoiceMailNumber"}));
  EXPECT_EQ(sortedNames<CVXHandsetParam>(), (Names{"Pid", "Vid"}));
  EXPECT_EQ(sortedNames<CVXNatParam>(), (Names{"HasNAT", "NATExternalIP"}));
  // Network stores nothing at its top level; its changed values are the two ports in the Rtp
  // section.
  EXPECT_EQ(sortedNames<CVXNetworkParam>(), Names{});
  EXPECT_EQ(sortedNames<CVXNetworkParam>("Rtp"), (Names{"PortMax", "PortMin"}));
  EXPECT_EQ(sortedNames<CVXSystemParam>(), (Names{"LogCryptPwd"}));
  // The SIP group gets no key in the machine hive at all.
  EXPECT_EQ(readFile(registry_.hiveFile("HKEY_LOCAL_MACHINE")).find("Orvi Media\\SIP]"), std::string::npos);

  EXPECT_EQ(storedDword<CVXLoginParam>("Status"), 200u);
  // Server is stored in encrypted form, equal to what EncryptString gives for the document's text.
  EXPECT_EQ(storedString<CVXLoginParam>("Server"), EncryptString("https://provisioning.example.net/login"));
  EXPECT_EQ(storedDword<CVXAudioParam>("UseAEC"), 1u);
  EXPECT_EQ(storedDword<CVXHandsetParam>("Vid"), 16u);
  EXPECT_EQ(storedDword<CVXHandsetParam>("Pid"), 8u);
  EXPECT_EQ(storedDword<CVXNetworkParam>("PortMax", "Rtp"), 20100u);
  // LogCryptPwd is stored even though it is 0, so the document's 0 differs from its default.
  EXPECT_EQ(storedDword<CVXSystemParam>("LogCryptPwd"), 0u);

  auto sip = CVXSIPParam::Instance();
  EXPECT_EQ(std::string(sip->UserAgentURI), "sip:alice@example.net");
  EXPECT_EQ(std::string(sip->RegistrationPassword), "s3cret");
  EXPECT_EQ(sip->RegisterInterval, 1800u);

  // What the groups hold now survives a reload, except the SIP values kept in memory.
  std::vector<std::string> applied = ListParameters();
  // Releasing every group and listing again loads them back from storage. The lists are compared
  // line by line, and lines starting with "SIP." are skipped because that group is not stored.
  releaseAllGroups();
  std::vector<std::string> reloaded = ListParameters();
  ASSERT_EQ(reloaded.size(), applied.size());
  for (std::size_t i = 0; i < applied.size(); ++i) {
    if (applied[i].rfind("SIP.", 0) != 0) {
      EXPECT_EQ(reloaded[i], applied[i]);
    }
  }
  // The reloaded SIP group is back at 3600, not the 1800 that the document applied.
  EXPECT_EQ(CVXSIPParam::Instance()->RegisterInterval, 3600u);
}

INSTANTIATE_TEST_SUITE_P(FromFileAndText, FullDocumentTest, ::testing::Bool());

class ConfigurationDocumentTest : public ParamsTest {
 protected:
  // Values that a document must not disturb unless it names them.
  void presetOtherGroups() {
    // UseAEC is saved to the registry, while UserAgentName is set only in memory, so both kinds of
    // storage are checked for being left alone.
    CVXAudioParam::Instance()->UseAEC = 1;
    CVXAudioParam::Instance()->SaveAll();
    std::strcpy(CVXSIPParam::Instance()->UserAgentName, "Kept");
  }
};

TEST_F(ConfigurationDocumentTest, DocumentWithoutParametersChangesOnlyTheLogin) {
  presetOtherGroups();
  std::vector<std::string> before = ListParameters();
  ASSERT_TRUE(ApplyConfigurationFile(dataFile("oampml/no-parameters.xml").c_str()));

  std::vector<std::string> after = ListParameters();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Only lines starting with "Login." may differ; the document still sets Status to 401 and the
    // message text.
    if (after[i].rfind("Login.", 0) != 0) {
      EXPECT_EQ(after[i], before[i]);
    }
  }
  EXPECT_EQ(CVXLoginParam::Instance()->Status, 401u);
  EXPECT_EQ(std::string(CVXLoginParam::Instance()->Message), "Wrong password");
  EXPECT_EQ(storedDword<CVXAudioParam>("UseAEC"), 1u);
}

TEST_F(ConfigurationDocumentTest, RejectedDocumentsChangeNothing) {
  std::string deep;
  // 200000 nested <a> make 600000 bytes, and the "<OAMPML>" prefix brings the size the log must
  // report to 600008.
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  struct Case {
    const char* what;
    std::function<bool()> apply;
    std::string logged;
  };
  std::string malformed = dataFile("oampml/malformed.xml");
  std::string missing = dataFile("oampml/missing.xml");
  // A failed file is logged with its path and failed text with its size. The oversized case is
  // 2097152 spaces plus 17 bytes of root tags, giving 2097169.
  const Case cases[] = {
      {"wrong root", [] { return ApplyConfigurationFile(dataFile("oampml/bad-root.xml").c_str()); },
       "Invalid XML response format"},
      {"wrong root as text", [] { return ApplyConfigurationText(readFile(dataFile("oampml/bad-root.xml"))); },
       "Invalid XML response format"},
      {"cut short", [&] { return ApplyConfigurationFile(malformed.c_str()); },
       "Error during XML decoding, file(" + malformed + ")"},
      {"no such file", [&] { return ApplyConfigurationFile(missing.c_str()); },
       "Error during XML decoding, file(" + missing + ")"},
      {"empty text", [] { return ApplyConfigurationText(""); }, "Error during XML decoding, size(0)"},
      {"not XML", [] { return ApplyConfigurationText("Status=200"); }, "Error during XML decoding, size(10)"},
      {"nested too deep", [&] { return ApplyConfigurationText("<OAMPML>" + deep); },
       "Error during XML decoding, size(" + std::to_string(deep.size() + 8) + ")"},
      {"too big", [] { return ApplyConfigurationText("<OAMPML>" + std::string(2 << 20, ' ') + "</OAMPML>"); },
       "Error during XML decoding, size(" + std::to_string((2 << 20) + 17) + ")"},
  };
  presetOtherGroups();
  std::vector<std::string> before = ListParameters();
  // Snapshots taken after presetOtherGroups. Every case must leave both the listing and the hive
  // file byte for byte as they were.
  std::string hive = readFile(registry_.hiveFile("HKEY_LOCAL_MACHINE"));
  for (const Case& c : cases) {
    LogCapture log(2);
    EXPECT_FALSE(c.apply()) << c.what;
    EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.what << "\n" << log.text();
    EXPECT_EQ(ListParameters(), before) << c.what;
    EXPECT_EQ(readFile(registry_.hiveFile("HKEY_LOCAL_MACHINE")), hive) << c.what;
  }
}

TEST_F(ConfigurationDocumentTest, GroupsAreAppliedInTheirFixedOrder) {
  LogCapture log(2);
  ASSERT_TRUE(ApplyConfigurationFile(dataFile("oampml/full.xml").c_str()));
  std::string text = log.text();
  const char* order[] = {"VXLoginParam", "VXSIPParam",     "VXAudioParam",   "VXApplicationParam",
                         "SVXHandsetParam", "VXNatParam", "VXNetworkParam", "VXSystemParam"};
  // Each heading is searched from where the previous one was found, so a group logged before its
  // place fails the check. The handset group's log name is SVXHandsetParam.
  std::size_t at = 0;
  for (const char* group : order) {
    std::size_t found = text.find(std::string("Loading ") + group + " parameters from CVXStorageXml...", at);
    ASSERT_NE(found, std::string::npos) << group << " missing or out of order";
    at = found;
  }
}

TEST_F(ConfigurationDocumentTest, HandsOverTheStepsThatBelongElsewhere) {
  struct Seen {
    int parsed = 0;
    std::vector<std::string> billing;
    std::vector<std::string> finished;
  } seen;
  // Each callback records what it receives, and billing tolerates a null element.
  ConfigurationSteps steps;
  steps.parsed = [&](const TiXmlDocument&) { ++seen.parsed; };
  steps.billing = [&](const TiXmlElement* billing) {
    const TiXmlElement* currency = billing ? billing->FirstChildElement("Currency") : nullptr;
    seen.billing.push_back(currency && currency->GetText() ? currency->GetText() : "(none)");
  };
  steps.finish = [&](const TiXmlElement* root) { seen.finished.push_back(root->Value()); };

  EXPECT_TRUE(ApplyConfigurationFile(dataFile("oampml/full.xml").c_str(), steps));
  EXPECT_TRUE(ApplyConfigurationText("<OAMPML><Parameters/></OAMPML>", steps));
  EXPECT_TRUE(ApplyConfigurationFile(dataFile("oampml/no-parameters.xml").c_str(), steps));
  EXPECT_FALSE(ApplyConfigurationFile(dataFile("oampml/bad-root.xml").c_str(), steps));
  EXPECT_FALSE(ApplyConfigurationFile(dataFile("oampml/malformed.xml").c_str(), steps));

  // Four documents parsed; only the file cut short failed to parse.
  EXPECT_EQ(seen.parsed, 4);  // every document that parsed, the wrong root included
  // billing ran for the full document, which has a Currency, and for the empty Parameters element,
  // but not for the document without parameters.
  EXPECT_EQ(seen.billing, (std::vector<std::string>{"EUR", "(none)"}));
  // finish ran only for the three accepted documents, never after a rejection.
  EXPECT_EQ(seen.finished, (std::vector<std::string>{"OAMPML", "OAMPML", "OAMPML"}));
}

}  // namespace
}  // namespace vx
