/*
 * Checks the settings store from the readers' side: defaults when nothing is stored, how stored
 * values are mapped by their readers, the table of known values, and where credentials end up with
 * and without a keyring. Each test makes its Properties against the fixture's temporary registry.
 * Where the file's content matters, settingsFile reads the HKEY_CURRENT_USER hive back as text to
 * show what was actually written. Credentials are checked both ways: absent or scrambled in the
 * file, and read back in clear through readCredential.
 */
#include "desktop/core/settings/Properties.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "desktop/core/settings/Scramble.hpp"
#include "tests/desktop/support/FakeBackends.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx::desktop {
namespace {

using test::FakeSecretStore;

class PropertiesTest : public ::testing::Test {
 protected:
  // Returns the whole hive file as one string, so tests can search it for quoted value names or
  // for scrambled and clear text.
  std::string settingsFile() const {
    std::ifstream in(registry_.hiveFile("HKEY_CURRENT_USER"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // As a member, the temporary registry is in place before any Properties a test body constructs,
  // and settingsFile reads its hive.
  vx::test::TempRegistry registry_;
};

// With no settings at all: a centred floating window, effects on, balloons off, English, no
// automatic logon; each reader gets its own default.
TEST_F(PropertiesTest, MissingSectionGivesEachReaderItsDefault) {
  // The default floating window is centred by integer halves. On a 1025x769 screen, a 320x240
  // window lands at (705/2, 529/2) = (352, 264), with the odd pixel dropped.
  Properties properties;
  struct Case {
    const char* reader;
    std::function<int(const Properties&)> read;
    int expected;
  } cases[] = {
      {"ToolbarMode", [](const Properties& p) { return p.toolbarMode(); }, 0},
      {"ToolbarSide", [](const Properties& p) { return p.toolbarSide(); }, 0},
      {"UnhideDelay", [](const Properties& p) { return p.unhideDelay(); }, 1},
      {"HideDelay", [](const Properties& p) { return p.hideDelay(); }, 1},
      {"ShowWindow on a call", [](const Properties& p) { return p.showWindowOnCall(); }, 1},
      {"AutoHideWindow after a call", [](const Properties& p) { return p.autoHideAfterCall(); }, 1},
      {"AutoHideWindow check box", [](const Properties& p) { return p.autoHideChecked(); }, 0},
      {"Minimized", [](const Properties& p) { return p.minimized(); }, 0},
      {"WindowEffects", [](const Properties& p) { return p.windowEffects(); }, 1},
      {"ShowBubbles", [](const Properties& p) { return p.showBubbles(); }, 0},
      {"AutoLogon", [](const Properties& p) { return p.autoLogon(); }, 0},
      {"UseProxyCredentials", [](const Properties& p) { return p.useProxyCredentials(); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(properties), c.expected) << c.reader;
  EXPECT_EQ(properties.language(), "EN");
  // All four credentials read as empty strings when nothing is stored.
  for (const char* credential : {"Name", "Key", "ProxyUsername", "ProxyPassword"}) {
    EXPECT_EQ(properties.readCredential(credential), "") << credential;
  }
  // Integer halves of the primary screen, as the window's defaults.
  EXPECT_EQ(properties.floatingRect({0, 0, 1025, 769}, 320, 240), (Rect{352, 264, 320, 240}));
}

TEST_F(PropertiesTest, StoredValuesAsTheirReadersSeeThem) {
  Properties properties;
  struct Case {
    int stored;
    int side;
  } sides[] = {{0, 0}, {1, 0}, {2, 2}, {3, 0}, {-1, 0}};
  // Only 0 and 2 come back as themselves; 1, 3 and -1 all read as side 0.
  for (const Case& c : sides) {
    ASSERT_TRUE(properties.writeInt("ToolbarSide", c.stored));
    EXPECT_EQ(properties.toolbarSide(), c.side) << c.stored;
  }
  // The language code is stored as typed and read back upper-cased.
  ASSERT_TRUE(properties.writeText("Lang", "de"));
  EXPECT_EQ(properties.language(), "DE");
  // One stored AutoHideWindow value feeds two readers, so a stored 0 turns both off.
  ASSERT_TRUE(properties.writeInt("AutoHideWindow", 0));
  EXPECT_FALSE(properties.autoHideAfterCall());
  EXPECT_FALSE(properties.autoHideChecked());
  // Stored coordinates win over centring, even a negative X past the left edge; the size still
  // comes from the arguments.
  ASSERT_TRUE(properties.writeInt("WindowPosX", -40));
  ASSERT_TRUE(properties.writeInt("WindowPosY", 15));
  EXPECT_EQ(properties.floatingRect({0, 0, 1024, 768}, 320, 240), (Rect{-40, 15, 320, 240}));
  // A value of the wrong type is not the setting: its reader's default applies.
  ASSERT_TRUE(properties.writeText("WindowEffects", "0"));
  EXPECT_TRUE(properties.windowEffects());
}

TEST_F(PropertiesTest, EveryTableValueHasItsKindAndDefault) {
  struct Case {
    const char* name;
    ValueKind kind;
    int defaultInt;
  } cases[] = {
      {"ToolbarMode", ValueKind::Int, 0},      {"ToolbarSide", ValueKind::Int, 0},
      {"WindowPosX", ValueKind::Int, 0},       {"WindowPosY", ValueKind::Int, 0},
      {"UnhideDelay", ValueKind::Int, 1},      {"HideDelay", ValueKind::Int, 1},
      {"ShowWindow", ValueKind::Int, 1},       {"AutoHideWindow", ValueKind::Int, 1},
      {"Minimized", ValueKind::Int, 0},        {"WindowEffects", ValueKind::Int, 1},
      {"ShowBubbles", ValueKind::Int, 0},      {"AutoLogon", ValueKind::Int, 0},
      {"Name", ValueKind::Scrambled, 0},       {"Key", ValueKind::Scrambled, 0},
      {"UseProxyCredentials", ValueKind::Int, 0}, {"ProxyUsername", ValueKind::Scrambled, 0},
      {"ProxyPassword", ValueKind::Scrambled, 0}, {"Lang", ValueKind::Text, 0},
  };
  // Equal sizes with every name found means the table holds exactly these 18 values, so a new
  // entry must also be listed here.
  EXPECT_EQ(propertyTable().size(), std::size(cases));
  for (const Case& c : cases) {
    const PropertyInfo* info = findProperty(c.name);
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_EQ(info->kind, c.kind) << c.name;
    EXPECT_EQ(info->defaultInt, c.defaultInt) << c.name;
  }
}

// With a keyring that refuses, writeCredential falls back to the file. The stored text must be
// ScrambleText of the secret, and neither clear secret may appear anywhere in the file.
TEST_F(PropertiesTest, WithoutAKeyringCredentialsAreStoredOnlyScrambled) {
  FakeSecretStore keyring;
  keyring.answering = false;
  Properties properties(&keyring);
  ASSERT_TRUE(properties.writeCredential("Key", "pass word"));
  ASSERT_TRUE(properties.writeCredential("ProxyPassword", "proxy-secret"));
  std::string file = settingsFile();
  EXPECT_NE(file.find(ScrambleText("pass word")), std::string::npos) << file;
  EXPECT_EQ(file.find("pass word"), std::string::npos) << file;
  EXPECT_EQ(file.find("proxy-secret"), std::string::npos) << file;
  EXPECT_EQ(properties.readCredential("Key"), "pass word");
  EXPECT_EQ(properties.readCredential("ProxyPassword"), "proxy-secret");
}

// With a working keyring, Key and ProxyPassword leave the file entirely, and their quoted names
// are absent. Name stays in the file scrambled, and readCredential finds each value in its own
// place.
TEST_F(PropertiesTest, WithAKeyringPasswordsLeaveTheFile) {
  FakeSecretStore keyring;
  Properties properties(&keyring);
  ASSERT_TRUE(properties.writeCredential("Name", "alice"));
  ASSERT_TRUE(properties.writeCredential("Key", "pass word"));
  ASSERT_TRUE(properties.writeCredential("ProxyPassword", "proxy-secret"));
  std::string file = settingsFile();
  EXPECT_EQ(file.find("\"Key\""), std::string::npos) << file;
  EXPECT_EQ(file.find("\"ProxyPassword\""), std::string::npos) << file;
  EXPECT_NE(file.find(ScrambleText("alice")), std::string::npos) << "the user name stays in the file";
  EXPECT_EQ(keyring.items["Key"], "pass word");
  EXPECT_EQ(properties.readCredential("Key"), "pass word");
  EXPECT_EQ(properties.readCredential("Name"), "alice");
}

// A password written while the keyring refused is scrambled in the file. Once the keyring answers,
// moveCredentialsToKeyring copies it over and drops the file's entry, and reading still gives the
// clear text.
TEST_F(PropertiesTest, ScrambledPasswordsMoveToAKeyringThatAnswersLater) {
  FakeSecretStore keyring;
  keyring.answering = false;
  Properties properties(&keyring);
  ASSERT_TRUE(properties.writeCredential("Key", "old secret"));
  keyring.answering = true;
  properties.moveCredentialsToKeyring();
  EXPECT_EQ(settingsFile().find("\"Key\""), std::string::npos);
  EXPECT_EQ(keyring.items["Key"], "old secret");
  EXPECT_EQ(properties.readCredential("Key"), "old secret");
}

// VX_REGISTRY_DIR points the store at a folder two levels below the temporary one, where neither
// level exists yet. One write must create both folders with mode 0700 and the hive file with 0600,
// compared on the permission bits only.
TEST_F(PropertiesTest, SettingsFileIsPrivateInPrivateFolders) {
  const std::string nested = registry_.dir() + "/config";
  const std::string folder = nested + "/registry";
  ::setenv("VX_REGISTRY_DIR", folder.c_str(), 1);
  Properties properties;
  ASSERT_TRUE(properties.writeInt("AutoLogon", 1));
  struct Case {
    std::string path;
    unsigned mode;
  } cases[] = {{folder + "/HKEY_CURRENT_USER.reg", 0600}, {folder, 0700}, {nested, 0700}};
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
  }
}

}  // namespace
}  // namespace vx::desktop
