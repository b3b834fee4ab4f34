/*
 * Exercises the parameter groups end to end: their default listing, the capacity of text fields,
 * which storage each group uses, and saving, reloading and resetting through the registry hive. It
 * also covers sectioned keys, the encrypted Server value, masked passwords in the log, and the
 * assertions raised for read-only groups and unknown keys. Further tests cover the assertion mode
 * taken from the system group, and groups read on other threads while they are released. Expected
 * lists come from data files read by dataLines, and values are changed either on a group instance
 * or by importing an element built from the group's own rows.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "params/CVXStorageXml.hpp"
#include "params/ConfigurationDocument.hpp"
#include "params/ParameterListing.hpp"
#include "params/StringCrypt.hpp"
#include "runtime/log/Assert.hpp"
#include "tests/params/ParamsFixture.hpp"
#include "tests/runtime/log/LogCapture.hpp"

namespace vx {
namespace {

using namespace test;

// Returns the lines of a data file, skipping empty lines and lines that start with '#', so the
// files can carry comments.
std::vector<std::string> dataLines(const std::string& name) {
  std::ifstream in(dataFile(name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

template <std::size_t N>
void setText(char (&field)[N], const std::string& text) {
  // The text plus its terminator must fit, so "Alice Example" (13 characters) needs at least 14
  // bytes. A failed ASSERT only returns from this helper; the test goes on with the field
  // unchanged.
  ASSERT_LT(text.size(), N);
  std::memcpy(field, text.c_str(), text.size() + 1);
}

// An element that gives every parameter of a group a value other than its default.
template <typename G>
std::unique_ptr<TiXmlElement> elementWithEveryValueChanged() {
  // The element is named after the group. Numeric rows get their default plus 7 and text rows get
  // "v" followed by the key, so every listed line must change. A sectioned row goes into a child
  // element named after its section, created on first use and then reused for the section's other
  // keys.
  auto element = std::make_unique<TiXmlElement>(G::kTraits.element);
  for (const auto& parameter : G::Instance()->Parameters()) {
    TiXmlElement* parent = element.get();
    if (!parameter->Section().empty()) {
      parent = element->FirstChildElement(parameter->Section().c_str());
      if (!parent) parent = element->LinkEndChild(new TiXmlElement(parameter->Section().c_str()))->ToElement();
    }
    std::string value;
    // Rows are told apart by their dynamic type: anything that is not a CVXArchiveParameterULong
    // gets a text value.
    if (auto* number = dynamic_cast<const CVXArchiveParameterULong*>(parameter.get())) {
      value = std::to_string(number->Default() + 7);
    } else {
      value = "v" + parameter->Key();
    }
    // InsertEndChild copies the key element with its text, so these locals may go out of scope.
    TiXmlElement key(parameter->Key().c_str());
    key.InsertEndChild(TiXmlText(value.c_str()));
    parent->InsertEndChild(key);
  }
  return element;
}

template <typename G>
std::vector<std::string> defaultLines() {
  std::vector<std::string> lines;
  for (const std::string& line : dataLines("params/defaults.txt")) {
    // Keeps, in file order, the default lines whose name starts with the group's element followed
    // by a dot.
    if (line.rfind(std::string(G::kTraits.element) + ".", 0) == 0) lines.push_back(line);
  }
  return lines;
}

class GroupDefaultsTest : public ParamsTest {};

TEST_F(GroupDefaultsTest, EveryKeyHasItsDefaultInOrder) {
  // The listing of every group must equal params/defaults.txt line for line, order included.
  EXPECT_EQ(ListParameters(), dataLines("params/defaults.txt"));
}

TEST_F(GroupDefaultsTest, TextsAreCutToTheirCapacity) {
  // Each row is a dotted Group.Key name, a space and the field's capacity in bytes. After 5000
  // characters are applied, capacity - 1 must remain, because the terminator takes the last byte.
  for (const std::string& row : dataLines("params/capacities.txt")) {
    std::string name = row.substr(0, row.find(' '));
    std::size_t capacity = std::stoul(row.substr(row.find(' ') + 1));
    std::string group = name.substr(0, name.find('.'));
    std::string key = name.substr(name.find('.') + 1);
    std::string element = "<" + key + ">" + std::string(5000, 'w') + "</" + key + ">";
    // Login sits directly under the root, and the other groups sit under <Parameters>.
    std::string document = group == "Login" ? "<OAMPML><Login>" + element + "</Login></OAMPML>"
                                            : "<OAMPML><Parameters><" + group + ">" + element + "</" + group +
                                                  "></Parameters></OAMPML>";
    ASSERT_TRUE(ApplyConfigurationText(document)) << name;
    std::string expected = name + "=" + std::string(capacity - 1, 'w');
    auto lines = ListParameters(group);
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << name;
  }
  // The two SIP passwords are checked on their own: 300 characters are cut to 127.
  ASSERT_TRUE(ApplyConfigurationText("<OAMPML><Parameters><SIP><RegistrationPassword>" + std::string(300, 'p') +
                                     "</RegistrationPassword><RegistrationPassword2>" + std::string(300, 'p') +
                                     "</RegistrationPassword2></SIP></Parameters></OAMPML>"));
  EXPECT_EQ(std::strlen(CVXSIPParam::Instance()->RegistrationPassword), 127u);
  EXPECT_EQ(std::strlen(CVXSIPParam::Instance()->RegistrationPassword2), 127u);
}

TEST_F(GroupDefaultsTest, HandsetIsLeftToAnotherServiceThatOwnsIt) {
  // With the probe reporting that another service owns the handset, Enable starts at 0, yet saving
  // it still writes 1 to the registry.
  CVXHandsetParam::SetForeignServiceProbe([] { return true; });
  auto handset = CVXHandsetParam::Instance();
  EXPECT_EQ(handset->Enable, 0u);
  handset->Enable = 1;
  handset->Save("Enable");
  EXPECT_EQ(storedDword<CVXHandsetParam>("Enable"), 1u);
}

// Every group kept in the registry saves, reloads and resets each of its keys.
template <typename G>
class RegistryGroupTest : public ParamsTest {};

using RegistryGroups = ::testing::Types<CVXApplicationParam, CVXSystemParam, CVXNatParam, CVXNetworkParam,
                                        CVXHandsetParam, CVXAudioParam, CVXLoginParam>;
// Every group backed by the registry runs the same test. SIP is not among them because it is kept
// in memory.
TYPED_TEST_SUITE(RegistryGroupTest, RegistryGroups);

TYPED_TEST(RegistryGroupTest, SavesReloadsAndResetsEveryKey) {
  using G = TypeParam;
  const char* group = G::kTraits.element;
  const std::vector<std::string> defaults = defaultLines<G>();
  // Before anything changes, the group lists its defaults and uses the registry storage.
  ASSERT_EQ(ListParameters(group), defaults);
  EXPECT_EQ(G::Instance()->Storage().Name(), std::string("CVXStorageRegistry"));

  auto element = elementWithEveryValueChanged<G>();
  G::Instance()->Import(element.get());
  const std::vector<std::string> changed = ListParameters(group);
  ASSERT_EQ(changed.size(), defaults.size());
  // Every listed line must differ from its default after the import.
  for (std::size_t i = 0; i < changed.size(); ++i) EXPECT_NE(changed[i], defaults[i]);

  std::size_t sectionValues = 0;
  for (const auto& parameter : G::Instance()->Parameters()) sectionValues += !parameter->Section().empty();
  // Every changed value is stored once. The top-level names plus the Rtp section names, counted
  // only when the group has sectioned rows, add up to the number of parameters.
  EXPECT_EQ(storedNames<G>().size() + (sectionValues ? storedNames<G>("Rtp").size() : 0), defaults.size());

  // The next listing loads the released group again from the hive and must show the imported
  // values.
  G::Release();
  EXPECT_EQ(ListParameters(group), changed);

  // ResetAll restores the defaults and removes every stored name. Releasing again shows that
  // nothing is left in the hive to load.
  G::Instance()->ResetAll();
  EXPECT_EQ(ListParameters(group), defaults);
  EXPECT_TRUE(storedNames<G>().empty());
  EXPECT_TRUE(storedNames<G>("Rtp").empty());
  G::Release();
  EXPECT_EQ(ListParameters(group), defaults);
}

class SipGroupTest : public ParamsTest {};

TEST_F(SipGroupTest, ValuesLiveInMemoryOnly) {
  // SIP uses the dummy storage, so imports and saves change the instance only. UseRPort reads 8,
  // its default of 1 plus 7.
  auto element = elementWithEveryValueChanged<CVXSIPParam>();
  auto sip = CVXSIPParam::Instance();
  EXPECT_EQ(sip->Storage().Name(), std::string("CVXStorageDummy"));
  sip->Import(element.get());
  setText(sip->UserAgentName, "Alice Example");
  sip->Save("UserAgentName");
  sip->SaveAll();
  EXPECT_EQ(std::string(sip->UserAgentName), "Alice Example");
  EXPECT_EQ(sip->UseRPort, 8u);

  // Neither hive gets a SIP key, the name set in memory, or an imported value such as
  // "vUserAgentURI".
  for (const char* hive : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"}) {
    std::string text = readFile(registry_.hiveFile(hive));
    EXPECT_EQ(text.find("Orvi Media\\SIP]"), std::string::npos) << hive;
    EXPECT_EQ(text.find("Alice"), std::string::npos) << hive;
    EXPECT_EQ(text.find("vUserAgentURI"), std::string::npos) << hive;
  }
  // With nothing stored, releasing brings the group back to its defaults.
  CVXSIPParam::Release();
  EXPECT_EQ(ListParameters("SIP"), defaultLines<CVXSIPParam>());
}

TEST_F(SipGroupTest, RegistrySwitchSelectsTheStorageAtCreation) {
  // UseRegistry decides the storage when the instance is created, so it is called before
  // Instance().
  CVXSIPParam::UseRegistry(true);
  auto sip = CVXSIPParam::Instance();
  EXPECT_EQ(sip->Storage().Name(), std::string("CVXStorageRegistry"));
  sip->RegisterInterval = 600;
  sip->Save("RegisterInterval");
  EXPECT_EQ(storedDword<CVXSIPParam>("RegisterInterval"), 600u);

  CVXNatParam::UseRegistry(false);
  auto nat = CVXNatParam::Instance();
  EXPECT_EQ(nat->Storage().Name(), std::string("CVXStorageDummy"));
  nat->HasNAT = 1;
  nat->SaveAll();
  // Switching back while the instance exists changes nothing until Release. The new instance then
  // reads the registry, where the dummy save left no HasNAT.
  CVXNatParam::UseRegistry(true);
  CVXNatParam::Release();
  EXPECT_EQ(CVXNatParam::Instance()->HasNAT, 0u);
  EXPECT_EQ(storedDword<CVXNatParam>("HasNAT"), std::nullopt);
}

class RegistryStorageTest : public ParamsTest {};

// Saving or resetting a whole group replaces the hive file once, not once per value.
TEST_F(RegistryStorageTest, AWholeGroupIsWrittenInOneReplacementOfTheHive) {
  auto network = CVXNetworkParam::Instance();
  // Values are set without saving, so the only hive writes come from SaveAll and ResetAll below.
  network->Tos = 5;
  network->ConnectionType = 6;
  std::string hive = "HKEY_LOCAL_MACHINE.reg";
  // IN_MOVED_TO reports files renamed into the registry directory. The descriptor is nonblocking,
  // so the drain below stops once the queue is empty.
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(::inotify_add_watch(fd, registry_.dir().c_str(), IN_MOVED_TO), 0);
  // Counts the queued events that name the machine hive file. Each record is sizeof(inotify_event)
  // plus its name length, and a zero length means there is no name to compare.
  auto replacements = [&] {
    int seen = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        seen += event->len && hive == event->name;
        p += sizeof(inotify_event) + event->len;
      }
    }
    return seen;
  };
  network->SaveAll();
  // Two changed values lead to one replacement, and ResetAll removing both leads to one more.
  EXPECT_EQ(replacements(), 1);
  EXPECT_EQ(storedDword<CVXNetworkParam>("Tos"), 5u);
  EXPECT_EQ(storedDword<CVXNetworkParam>("ConnectionType"), 6u);
  network->ResetAll();
  EXPECT_EQ(replacements(), 1);
  EXPECT_EQ(storedDword<CVXNetworkParam>("Tos"), std::nullopt);
  ::close(fd);
}

TEST_F(RegistryStorageTest, AValueSetBackToItsDefaultLeavesTheHive) {
  // Saving a value equal to its default removes it from the hive instead of storing it. Tos
  // defaults to 0 and AlphaRed to "177".
  auto network = CVXNetworkParam::Instance();
  network->Tos = 5;
  network->Save("Tos");
  EXPECT_EQ(storedDword<CVXNetworkParam>("Tos"), 5u);
  network->Tos = 0;
  network->Save("Tos");
  EXPECT_EQ(storedDword<CVXNetworkParam>("Tos"), std::nullopt);

  auto app = CVXApplicationParam::Instance();
  setText(app->AlphaRed, "12");
  app->Save("AlphaRed");
  EXPECT_EQ(storedString<CVXApplicationParam>("AlphaRed"), "12");
  setText(app->AlphaRed, "177");
  app->Save("AlphaRed");
  EXPECT_EQ(storedString<CVXApplicationParam>("AlphaRed"), std::nullopt);
  // AlphaRed lives in the current-user hive and Tos in the machine hive; neither name is left in
  // its file.
  EXPECT_EQ(readFile(registry_.hiveFile("HKEY_CURRENT_USER")).find("AlphaRed"), std::string::npos);
  EXPECT_EQ(readFile(registry_.hiveFile("HKEY_LOCAL_MACHINE")).find("\"Tos\""), std::string::npos);
}

TEST_F(RegistryStorageTest, LoadingAValueEqualToItsDefaultRemovesIt) {
  // Values are stored before the instances exist, so the first Instance() loads them. Status 400
  // and AlphaGreen "194" equal their defaults and are deleted while loading, while AlphaBlue "1"
  // is kept.
  storeDword<CVXLoginParam>("Status", 400);
  storeString<CVXApplicationParam>("AlphaGreen", "194");
  storeString<CVXApplicationParam>("AlphaBlue", "1");
  EXPECT_EQ(CVXLoginParam::Instance()->Status, 400u);
  EXPECT_EQ(std::string(CVXApplicationParam::Instance()->AlphaBlue), "1");
  EXPECT_EQ(storedDword<CVXLoginParam>("Status"), std::nullopt);
  EXPECT_EQ(storedString<CVXApplicationParam>("AlphaGreen"), std::nullopt);
  EXPECT_EQ(storedString<CVXApplicationParam>("AlphaBlue"), "1");
}

TEST_F(RegistryStorageTest, MistypedAndOverlongValuesGiveTheDefault) {
  // Status stored as text and AlphaRed stored as a number both load their defaults. The
  // 40-character address leaves its field empty, while a DWORD NATMask reads 0xFF.
  storeString<CVXLoginParam>("Status", "200");
  storeDword<CVXApplicationParam>("AlphaRed", 7);
  storeString<CVXNatParam>("NATExternalIP", std::string(40, '1'));
  storeDword<CVXNatParam>("NATMask", 0xFF);
  EXPECT_EQ(CVXLoginParam::Instance()->Status, 400u);
  EXPECT_EQ(std::string(CVXApplicationParam::Instance()->AlphaRed), "177");
  EXPECT_EQ(std::string(CVXNatParam::Instance()->NATExternalIP), "");
  EXPECT_EQ(CVXNatParam::Instance()->NATMask, 0xFFu);
}

TEST_F(RegistryStorageTest, SectionsKeepTheirOwnValues) {
  // Network has one Tos at top level, held in Tos, and one under Rtp, held in RtpTos. Each save
  // and reset touches only the one it names, and a reset both restores the field's default of 0
  // and removes the stored value.
  auto network = CVXNetworkParam::Instance();
  network->Tos = 1;
  network->RtpTos = 2;
  network->Save("Tos");  // the first "Tos" is the one without a section
  EXPECT_EQ(storedDword<CVXNetworkParam>("Tos"), 1u);
  EXPECT_EQ(storedDword<CVXNetworkParam>("Tos", "Rtp"), std::nullopt);
  network->Save("Rtp", "Tos");
  EXPECT_EQ(storedDword<CVXNetworkParam>("Tos", "Rtp"), 2u);

  network->Reset("Rtp", "Tos");
  EXPECT_EQ(network->RtpTos, 0u);
  EXPECT_EQ(network->Tos, 1u);
  EXPECT_EQ(storedDword<CVXNetworkParam>("Tos", "Rtp"), std::nullopt);
  network->Reset("Tos");
  EXPECT_EQ(network->Tos, 0u);
  EXPECT_EQ(storedDword<CVXNetworkParam>("Tos"), std::nullopt);
}

// A field names its parameter: the key, section included, comes from the group's row for it.
TEST_F(RegistryStorageTest, AFieldIsSavedUnderTheKeyOfItsRow) {
  // SaveField finds the row from the member pointer, so RtpTos is stored as Tos in the Rtp
  // section. The top-level Tos stays unstored until its own field is saved.
  auto network = CVXNetworkParam::Instance();
  network->Tos = 3;
  network->RtpTos = 4;
  // Only the first character is set; the stored text "e" shows that the byte after it was already
  // zero.
  network->AdapterName[0] = 'e';
  network->SaveField(&VXNetworkParam::RtpTos);
  EXPECT_EQ(storedDword<CVXNetworkParam>("Tos", "Rtp"), 4u);
  EXPECT_EQ(storedDword<CVXNetworkParam>("Tos"), std::nullopt);
  network->SaveField(&VXNetworkParam::Tos);
  EXPECT_EQ(storedDword<CVXNetworkParam>("Tos"), 3u);
  network->SaveField(&VXNetworkParam::AdapterName);
  EXPECT_EQ(storedString<CVXNetworkParam>("AdapterName"), "e");
  std::vector<std::string> names = storedNames<CVXNetworkParam>();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"AdapterName", "Tos"}));
}

class CryptedServerTest : public ParamsTest {};

TEST_F(CryptedServerTest, RoundTripsEveryLengthUpTo127) {
  // Lengths 0 to 127 cycle through a 40-character alphabet. The stored form must equal
  // EncryptString of the text, and an empty Server stores nothing. After a release, the reloaded
  // Server must be the original text again.
  for (std::size_t length = 0; length <= 127; ++length) {
    std::string server;
    for (std::size_t i = 0; i < length; ++i) server += "abcdefghijklmnopqrstuvwxyz0123456789.-/:"[i % 40];
    auto login = CVXLoginParam::Instance();
    setText(login->Server, server);
    login->Save("Server");
    if (length == 0) {
      EXPECT_EQ(storedString<CVXLoginParam>("Server"), std::nullopt);
    } else {
      EXPECT_EQ(storedString<CVXLoginParam>("Server"), EncryptString(server)) << length;
    }
    CVXLoginParam::Release();
    EXPECT_EQ(std::string(CVXLoginParam::Instance()->Server), server) << "length " << length;
  }
}

TEST_F(CryptedServerTest, HostileStoredFormsStayInsideTheField) {
  // Sixteen blocks without a zero byte: everything that fits is kept, and the text ends.
  std::string full = EncryptString(std::string(128, 'q')).substr(0, 256);
  // The stored form is cut to 256 characters, and loading keeps the 127 characters that fit the
  // field.
  storeString<CVXLoginParam>("Server", full);
  EXPECT_EQ(std::string(CVXLoginParam::Instance()->Server), std::string(127, 'q'));

  CVXLoginParam::Release();
  storeString<CVXLoginParam>("Server", std::string(300, 'A'));  // longer than any stored form
  EXPECT_EQ(std::string(CVXLoginParam::Instance()->Server), "");

  CVXLoginParam::Release();
  // Text that is not a valid stored form also loads as an empty Server.
  storeString<CVXLoginParam>("Server", "not hex");
  EXPECT_EQ(std::string(CVXLoginParam::Instance()->Server), "");
}

class SecretsTest : public ParamsTest {};

TEST_F(SecretsTest, PasswordsNeverReachTheLogInClear) {
  // SIP uses the registry here, so saving, reloading and applying a document all log the
  // passwords.
  LogCapture log(2);
  CVXSIPParam::UseRegistry(true);
  auto sip = CVXSIPParam::Instance();
  setText(sip->RegistrationPassword, "hunter2-secret");
  sip->Save("RegistrationPassword");
  sip->SaveAll();
  CVXSIPParam::Release();
  EXPECT_EQ(std::string(CVXSIPParam::Instance()->RegistrationPassword), "hunter2-secret");
  ASSERT_TRUE(ApplyConfigurationText(
      "<OAMPML><Parameters><SIP><RegistrationPassword2>other-secret</RegistrationPassword2></SIP></Parameters>"
      "</OAMPML>"));

  std::string text = log.text();
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("other-secret"), std::string::npos);
  // The log keeps the key, an arrow and the type, but shows eight asterisks in place of each saved
  // or loaded password.
  EXPECT_NE(text.find("RegistrationPassword -> (String) ********"), std::string::npos);
  EXPECT_NE(text.find("RegistrationPassword <- (String) ********"), std::string::npos);
  EXPECT_NE(text.find("RegistrationPassword2 <- (String) ********"), std::string::npos);
}

class GroupAssertTest : public ParamsTest {};

TEST_F(GroupAssertTest, ReadOnlyGroupsAndUnknownKeysRaiseAssertions) {
  struct Case {
    const char* what;
    bool readOnly;
    void (*action)(CVXNetworkParam&);
    const char* source;
    int line;
  };
  // Read-only cases expect the assertion at the write or reset site. Unknown keys and wrong
  // sections run writable and assert at positions of their own. SaveField(&RtpTos) is expected at
  // the same VXArchiveT position as Save(section, key).
  const Case cases[] = {
      {"SaveAll", true, [](CVXNetworkParam& g) { g.SaveAll(); }, "VXArchiveT", 122},
      {"Save(key)", true, [](CVXNetworkParam& g) { g.Save("Tos"); }, "VXArchiveT", 145},
      {"Save(unknown)", false, [](CVXNetworkParam& g) { g.Save("Nope"); }, "VXArchiveT", 152},
      {"Save(section, key)", true, [](CVXNetworkParam& g) { g.Save("Rtp", "Tos"); }, "VXArchiveT", 162},
      {"Save(wrong section)", false, [](CVXNetworkParam& g) { g.Save("Udp", "Tos"); }, "VXArchiveT", 169},
      {"SaveField", true, [](CVXNetworkParam& g) { g.SaveField(&VXNetworkParam::RtpTos); }, "VXArchiveT", 162},
      {"ResetAll", true, [](CVXNetworkParam& g) { g.ResetAll(); }, "VXArchiveT", 179},
      {"Reset(key)", true, [](CVXNetworkParam& g) { g.Reset("Tos"); }, "VXArchiveT", 195},
      {"Reset(unknown)", false, [](CVXNetworkParam& g) { g.Reset("Nope"); }, "VXArchiveT", 202},
      {"Reset(section, key)", true, [](CVXNetworkParam& g) { g.Reset("Rtp", "Tos"); }, "VXArchiveT", 213},
      {"Reset(wrong section)", false, [](CVXNetworkParam& g) { g.Reset("Udp", "Tos"); }, "VXArchiveT", 221},
  };
  auto network = CVXNetworkParam::Instance();
  network->Tos = 9;
  network->RtpTos = 9;
  for (const Case& c : cases) {
    ShownAsserts shown;
    network->SetReadOnly(c.readOnly);
    c.action(*network);
    // Read-only is cleared after each action, so the next case starts writable.
    network->SetReadOnly(false);
    ASSERT_EQ(shown.texts.size(), 1u) << c.what;
    EXPECT_NE(shown.texts[0].find(std::string("File : ") + c.source + "\n"), std::string::npos) << c.what;
    EXPECT_NE(shown.texts[0].find("Line : " + std::to_string(c.line) + "\n"), std::string::npos) << c.what;
  }
  // Nothing was written or reset while the group was read only.
  EXPECT_TRUE(storedNames<CVXNetworkParam>().empty());
  // Neither field was reset by any case, so both still hold the 9 they were given.
  EXPECT_EQ(network->Tos, 9u);
  EXPECT_EQ(network->RtpTos, 9u);
}

TEST_F(GroupAssertTest, AssertModeComesFromTheSystemGroupEachTimeItLoads) {
  struct Case {
    DWORD mode;
    std::size_t shown;
  };
  // Each mode is stored, then the system group is released and loaded again, and one assertion is
  // raised. Silent and log-only modes show nothing, and the dialog mode shows one text.
  for (Case c : {Case{kAssertSilent, 0}, Case{kAssertDialog, 1}, Case{kAssertLogOnly, 0}, Case{kAssertDialog, 1}}) {
    storeDword<CVXSystemParam>("AssertMode", c.mode);
    CVXSystemParam::Release();
    CVXSystemParam::Instance();
    ShownAsserts shown;
    Assert("Test.cpp", 1, nullptr);
    EXPECT_EQ(shown.texts.size(), c.shown) << "AssertMode " << c.mode;
  }
  // Storing log-only without a reload changes nothing. Reset on the live group then applies the
  // default, which shows the dialog.
  storeDword<CVXSystemParam>("AssertMode", kAssertLogOnly);
  CVXSystemParam::Instance()->Reset("AssertMode");
  {
    ShownAsserts shown;
    Assert("Test.cpp", 2, nullptr);
    EXPECT_EQ(shown.texts.size(), 1u) << "a reset gives the default, the dialog";
  }
  // An assertion neither needs nor brings back a released group: the runtime keeps the mode.
  storeDword<CVXSystemParam>("AssertMode", kAssertSilent);
  CVXSystemParam::Release();
  ShownAsserts shown;
  Assert("Test.cpp", 3, nullptr);
  EXPECT_EQ(shown.texts.size(), 1u);
  // Restores the dialog mode in the runtime so later tests do not inherit what this test set.
  SetAssertMode(kAssertDialog);
}

// Engine threads read a group while the host releases and reloads it (the last control going
// and the next one coming): every reader keeps the group it got alive.
TEST_F(GroupAssertTest, AGroupReadOnOtherThreadsOutlivesItsRelease) {
  // The stored silent mode is applied each time the system group reloads below, so the readers'
  // assertions are not shown.
  storeDword<CVXSystemParam>("AssertMode", kAssertSilent);
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    // Each pass takes a fresh handle from Instance(), checks two fields for sane values and raises
    // an assertion, which uses the mode the runtime holds.
    readers.emplace_back([&] {
      while (!stop) {
        auto sip = CVXSIPParam::Instance();
        reads += sip->RegisterInterval > 0 && std::strlen(sip->UserAgentName) < sizeof sip->UserAgentName;
        Assert("Test.cpp", 4, nullptr);
      }
    });
  }
  // 300 rounds release SIP and reload the system group while the readers run. A positive reads
  // count shows that the readers got through.
  for (int round = 0; round < 300; ++round) {
    CVXSIPParam::Release();
    CVXSystemParam::Release();
    CVXSystemParam::Instance();
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_GT(reads.load(), 0);
  // Restores the dialog mode for later tests.
  SetAssertMode(kAssertDialog);
}

}  // namespace
}  // namespace vx
