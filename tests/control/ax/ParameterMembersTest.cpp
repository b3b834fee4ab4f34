// The members of the dispatch interface that read and write one stored setting: each one by
// DISPID, the key it is stored and listed under, the default it reads before anything is set, and
// the value it reads, lists and stores once put. Hosts and stored files rely on every one of these.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "params/CVXAudioParam.hpp"
#include "params/CVXNatParam.hpp"
#include "params/CVXNetworkParam.hpp"
#include "params/CVXSIPParam.hpp"
#include "params/ParameterListing.hpp"
#include "platform/registry/Registry.hpp"
#include "tests/control/ax/ControlFixture.hpp"

namespace vx::test {
namespace {

// Chooses how read() turns the returned VARIANT into text (bool as "1"/"0", I4 as decimal, else
// the BSTR), how put() builds the value argument, and whether stored() reads a string or a DWORD;
// Flag and Number are both read back as DWORDs.
enum class Kind { Text, Number, Flag };

// Marks a member that takes no account argument, so arguments() passes nothing before the value.
constexpr int kNoAccount = -1;

// One entry per member and account. Every value is written as text, so numbers and flags compare
// as decimal strings against read(), listed() and stored().
struct Row {
  const char* member;
  DISPID dispid;
  int account;  // the leading account argument, or kNoAccount
  Kind kind;
  // Supplies the element name that prefixes each listed line, and the hive and key path that
  // stored() reads from.
  const GroupTraits* group;
  // A non-empty section adds "section." to the listed line and "\section" to the registry path;
  // RTPTOS, for example, must list as the network element followed by ".Rtp.Tos=184".
  const char* section;  // "" for none
  const char* key;
  const char* defaultValue;  // as the member reads it before anything is set
  // APutChangesNoOtherKey needs this to differ from what the key held just before the put;
  // otherwise the listing would not change.
  const char* value;         // put, then read, listed and stored; never the default
  // Only the listed line is masked; stored() still compares the plain value.
  bool secret = false;       // listed masked
};

const GroupTraits* const kSip = &CVXSIPParam::kTraits;
const GroupTraits* const kAudio = &CVXAudioParam::kTraits;
const GroupTraits* const kNetwork = &CVXNetworkParam::kTraits;
const GroupTraits* const kNat = &CVXNatParam::kTraits;

// An account-0 row shares its key with the plain member above it (UserAgentName), and an account-1
// row uses the key with a trailing 2. The order matters to APutChangesNoOtherKey:
// SIPRegistrationPasswordByAccount #0 writes the key that SIPRegistrationPassword has already
// filled, so its masked line does not change.
const Row kRows[] = {
    {"SIPUserAgentName", 0x20, kNoAccount, Kind::Text, kSip, "", "UserAgentName", "", "Alice Desk"},
    {"SIPUserAgentURI", 0x46, kNoAccount, Kind::Text, kSip, "", "UserAgentURI", "", "sip:alice@example.test"},
    {"SIPUserAgentNumber", 0x7b, kNoAccount, Kind::Text, kSip, "", "UserAgentNumber", "", "4711"},
    {"SIPMessagesWaitingURI", 0x76, kNoAccount, Kind::Text, kSip, "", "MessagesWaitingURI", "", "sip:vm@example.test"},
    {"SIPConferenceFactoryURI", 0x84, kNoAccount, Kind::Text, kSip, "", "ConferenceFactoryURI", "",
     "sip:conf@example.test"},
    {"SIPTLSCAFile", 0xc3, kNoAccount, Kind::Text, kSip, "", "TLSCAFile", "", "/etc/vocarix/ca.pem"},
    {"SIPMediaEncryption", 0xc4, kNoAccount, Kind::Number, kSip, "", "MediaEncryption", "0", "2"},
    {"SIPRegistrationUser", 0x47, kNoAccount, Kind::Text, kSip, "", "RegistrationUser", "", "alice"},
    {"SIPRegistrationPassword", 0x48, kNoAccount, Kind::Text, kSip, "", "RegistrationPassword", "", "s3cret", true},
    {"SIPOutboundProxy", 0x1a, kNoAccount, Kind::Text, kSip, "", "ProxyAddress", "", "127.0.0.1:5070"},
    {"SIPPort", 0x1e, kNoAccount, Kind::Number, kSip, "", "UserAgentPort", "0", "5062"},
    {"SIPUserAgentNameByAccount", 0xa8, 0, Kind::Text, kSip, "", "UserAgentName", "", "First Desk"},
    {"SIPUserAgentNameByAccount", 0xa8, 1, Kind::Text, kSip, "", "UserAgentName2", "", "Second Desk"},
    {"SIPUserAgentURIByAccount", 0xa9, 0, Kind::Text, kSip, "", "UserAgentURI", "", "sip:one@example.test"},
    {"SIPUserAgentURIByAccount", 0xa9, 1, Kind::Text, kSip, "", "UserAgentURI2", "", "sip:two@example.test"},
    {"SIPRegistrationUserByAccount", 0xaa, 0, Kind::Text, kSip, "", "RegistrationUser", "", "one"},
    {"SIPRegistrationUserByAccount", 0xaa, 1, Kind::Text, kSip, "", "RegistrationUser2", "", "two"},
    {"SIPRegistrationPasswordByAccount", 0xab, 0, Kind::Text, kSip, "", "RegistrationPassword", "", "pw-one", true},
    {"SIPRegistrationPasswordByAccount", 0xab, 1, Kind::Text, kSip, "", "RegistrationPassword2", "", "pw-two", true},
    {"SIPPortByAccount", 0xac, 0, Kind::Number, kSip, "", "UserAgentPort", "0", "5064"},
    {"SIPPortByAccount", 0xac, 1, Kind::Number, kSip, "", "UserAgentPort2", "0", "5066"},
    {"SIPOutboundProxyByAccount", 0xad, 0, Kind::Text, kSip, "", "ProxyAddress", "", "127.0.0.1:5080"},
    {"SIPOutboundProxyByAccount", 0xad, 1, Kind::Text, kSip, "", "ProxyAddress2", "", "127.0.0.1:5090"},
    {"Language", 0x63, kNoAccount, Kind::Number, kSip, "", "Language", "0", "2"},
    {"AudioUseOnlySelected", 0x3c, kNoAccount, Kind::Flag, kAudio, "", "UseOnlySelected", "0", "1"},
    {"AudioDeviceType", 0x3d, kNoAccount, Kind::Number, kAudio, "", "DeviceType", "0", "1"},
    {"AudioUseVAD", 0x69, kNoAccount, Kind::Flag, kAudio, "", "UseVAD", "1", "0"},
    {"AudioUseNoiseReductor", 0x6a, kNoAccount, Kind::Flag, kAudio, "", "UseNR", "0", "1"},
    {"AudioUseAEC", 0x9b, kNoAccount, Kind::Number, kAudio, "", "UseAEC", "0", "2"},
    {"AudioUseAGC", 0x9c, kNoAccount, Kind::Number, kAudio, "", "UseAGC", "0", "1"},
    {"NetworkAdapterType", 0x3e, kNoAccount, Kind::Number, kNetwork, "", "ConnectionType", "2", "1"},
    {"RTPTOS", 0x45, kNoAccount, Kind::Number, kNetwork, "Rtp", "Tos", "0", "184"},
    {"RTPPacketLength", 0x2c, kNoAccount, Kind::Number, kNetwork, "Rtp", "PacketLength", "0", "40"},
    {"NATStatic", 0x1c, kNoAccount, Kind::Text, kNat, "", "NATExternalIP", "", "192.0.2.7"},
    {"NATRefresh", 0x65, kNoAccount, Kind::Number, kNat, "", "PortRefresh", "0", "25"},
};

class ParameterMembersTest : public ControlTest {
 protected:
  // The SIP group lives in memory unless switched: switched here, so its saved keys can be read.
  void SetUp() override {
    ControlTest::SetUp();
    // Switching comes before Release, so the dropped SIP instance is the one made before the
    // switch.
    CVXSIPParam::UseRegistry(true);
    CVXSIPParam::Release();
  }
  void TearDown() override {
    // This runs before the base TearDown, while the control that invoke() uses is still in place.
    // It puts back the 0 that the first test reads as Language's default, after a row has put 2.
    invoke("Language", DISPATCH_PROPERTYPUT, {Variant::I4(0)});  // the locale is the process's
    ControlTest::TearDown();
    CVXSIPParam::UseRegistry(false);
    CVXSIPParam::Release();
  }

  // The account comes first and put() appends the value after it, so SIPPortByAccount #1 is
  // invoked with (1, 5066).
  std::vector<Variant> arguments(const Row& row) {
    std::vector<Variant> args;
    if (row.account != kNoAccount) args.push_back(Variant::I4(row.account));
    return args;
  }

  // An EXPECT rather than an ASSERT keeps the conversion running after a failed Invoke. The
  // starting values -1 and "(null)" then make a failed read differ from every default "0" or "".
  std::string read(const Row& row) {
    Variant result;
    std::vector<Variant> args = arguments(row);
    EXPECT_EQ(control_->Invoke(row.dispid, DISPATCH_PROPERTYGET, args, &result), S_OK)
        << row.member << ": " << errorString();
    if (row.kind == Kind::Flag) {
      bool on = false;
      result.toBool(&on);
      return on ? "1" : "0";
    }
    if (row.kind == Kind::Number) {
      std::int32_t number = -1;
      result.toI4(&number);
      return std::to_string(number);
    }
    Bstr text;
    result.toBstr(&text);
    return text.value_or("(null)");
  }

  // Flags are true only for "1", and numbers go through std::stoi, so every Number row needs a
  // decimal value.
  HRESULT put(const Row& row) {
    std::vector<Variant> args = arguments(row);
    std::string value = row.value;
    if (row.kind == Kind::Flag) {
      args.push_back(Variant::Bool(value == "1"));
    } else if (row.kind == Kind::Number) {
      args.push_back(Variant::I4(std::stoi(value)));
    } else {
      args.push_back(Variant::String(value));
    }
    Variant ignored;
    return control_->Invoke(row.dispid, DISPATCH_PROPERTYPUT, args, &ignored);
  }

  // Builds the line ListParameters() must contain, for example the network element followed by
  // ".Rtp.Tos=184", or the SIP element followed by ".RegistrationPassword=********" for a secret
  // row.
  static std::string listed(const Row& row) {
    std::string line = std::string(row.group->element) + ".";
    if (*row.section) line += std::string(row.section) + ".";
    return line + row.key + "=" + (row.secret ? "********" : row.value);
  }

  // Any failed registry read yields "(none)", which matches no row's value, so a missing key fails
  // the comparison.
  static std::string stored(const Row& row) {
    HKEY root = row.group->hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    std::string path = row.group->keyPath;
    if (*row.section) path += std::string("\\") + row.section;
    if (row.kind == Kind::Text) {
      std::string text;
      if (RegGetString(root, path.c_str(), row.key, &text) != ERROR_SUCCESS) return "(none)";
      return text;
    }
    DWORD number = 0;
    if (RegGetDword(root, path.c_str(), row.key, &number) != ERROR_SUCCESS) return "(none)";
    return std::to_string(number);
  }
};

// Every default is read before any put, because account-0 rows share keys with plain members, and
// a put to one would change the default the other reads.
TEST_F(ParameterMembersTest, EachMemberReadsItsDefaultAndStoresUnderItsKey) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.member) + (row.account == kNoAccount ? "" : " #" + std::to_string(row.account)));
    DISPID dispid = 0;
    // An ASSERT inside the loop ends the whole test at the first name the control does not know.
    ASSERT_EQ(control_->GetIDsOfNames(row.member, &dispid), S_OK);
    EXPECT_EQ(dispid, row.dispid);
    EXPECT_EQ(read(row), row.defaultValue);
  }
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.member) + (row.account == kNoAccount ? "" : " #" + std::to_string(row.account)));
    ASSERT_EQ(put(row), S_OK) << errorString();
    EXPECT_EQ(read(row), row.value);
    std::vector<std::string> lines = ListParameters(row.group->element);
    // The listing is limited to the row's group element, so a line from another group with the
    // same key cannot satisfy the search.
    EXPECT_NE(std::find(lines.begin(), lines.end(), listed(row)), lines.end()) << listed(row);
    EXPECT_EQ(stored(row), row.value);
  }
}

// A put changes its own key and no other: account members write the first account's key or the
// second's, never both.
TEST_F(ParameterMembersTest, APutChangesNoOtherKey) {
  // The listings are compared index by index, which assumes a put keeps the number and order of
  // lines; the size ASSERT at 185 guards this.
  std::vector<std::string> before = ListParameters();
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.member) + (row.account == kNoAccount ? "" : " #" + std::to_string(row.account)));
    ASSERT_EQ(put(row), S_OK) << errorString();
    std::vector<std::string> after = ListParameters();
    ASSERT_EQ(after.size(), before.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after[i] != before[i]) changed.push_back(after[i]);
    }
    // A masked password reads the same before and after once it holds anything.
    bool maskedAlready = row.secret && std::find(before.begin(), before.end(), listed(row)) != before.end();
    std::vector<std::string> expected;
    if (!maskedAlready) expected.push_back(listed(row));
    // A NATStatic put also sets HasNAT to 1, and that line comes before the NATExternalIP line in
    // the listing, so it goes first.
    if (std::string(row.member) == "NATStatic") expected.insert(expected.begin(), "NAT.HasNAT=1");
    EXPECT_EQ(changed, expected);
    // Each row is compared with the state left by the puts before it, not with the initial
    // listing.
    before = after;
  }
}

}  // namespace
}  // namespace vx::test
