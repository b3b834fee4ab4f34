// The presence and instant-message members of the automation interface: their DISPIDs, the
// length limit of MessageSend, and what they hand to the user agent.
#include <gtest/gtest.h>

#include "tests/control/ax/ControlFixture.hpp"

namespace vx::test {
namespace {

class PresenceMembersTest : public ControlTest {
 protected:
  // Callers that do not read the result may leave it out; a local VARIANT receives it instead.
  HRESULT call(DISPID dispid, WORD kind, std::vector<Variant> args, Variant* result = nullptr) {
    Variant ignored;
    return control_->Invoke(dispid, kind, args, result ? result : &ignored);
  }
};

TEST_F(PresenceMembersTest, MembersAnswerByTheirDispids) {
  struct Member {
    const char* name;
    DISPID dispid;
  };
  for (const Member& m : {Member{"MessageSend", 0xe}, Member{"PresenceMonitor", 0xd}, Member{"PresenceState", 0x66},
                          Member{"PresenceLocalState", 0x67}}) {
    DISPID dispid = 0;
    EXPECT_EQ(control_->GetIDsOfNames(m.name, &dispid), S_OK) << m.name;
    EXPECT_EQ(dispid, m.dispid) << m.name;
  }

  // FakeUserAgent::current is the agent this Initialize created, so it is only dereferenced after
  // the ASSERT succeeds.
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  FakeUserAgent& agent = *FakeUserAgent::current;
  ASSERT_EQ(call(0xd, DISPATCH_METHOD, {Variant::I4(4), Variant::String("sip:bob@example.test")}), S_OK);
  ASSERT_EQ(call(0xe, DISPATCH_METHOD, {Variant::String("bob"), Variant::String("hi")}), S_OK);
  // The fake logs MessageSend with the length of the text ("hi" gives 2), not the text itself.
  EXPECT_EQ(agent.log, (std::vector<std::string>{"PresenceMonitor(4,sip:bob@example.test)", "MessageSend(bob,2)"}));

  Variant result;
  std::int32_t value = -1;
  // Presence index 0 reads as busy, and index 1 is refused with E_FAIL.
  ASSERT_EQ(call(0x66, DISPATCH_PROPERTYGET, {Variant::I4(0)}, &result), S_OK);
  result.toI4(&value);
  EXPECT_EQ(value, PRESENCESTATE_BUSY);
  EXPECT_EQ(call(0x66, DISPATCH_PROPERTYGET, {Variant::I4(1)}, &result), E_FAIL);

  // A put is forwarded to the agent's local state, and the get with no arguments reads the same
  // value back.
  ASSERT_EQ(call(0x67, DISPATCH_PROPERTYPUT, {Variant::I4(PRESENCESTATE_AWAY)}), S_OK);
  EXPECT_EQ(agent.localState, PRESENCESTATE_AWAY);
  ASSERT_EQ(call(0x67, DISPATCH_PROPERTYGET, {}, &result), S_OK);
  result.toI4(&value);
  EXPECT_EQ(value, PRESENCESTATE_AWAY);
}

TEST_F(PresenceMembersTest, MessageTextIsLimitedTo512Characters) {
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  FakeUserAgent& agent = *FakeUserAgent::current;
  std::string umlauts;
  // 512 two-byte sequences make 1024 bytes, twice the limit in bytes but exactly 512 characters.
  for (int i = 0; i < 512; ++i) umlauts += "\xC3\xBC";
  struct Case {
    std::string text;
    HRESULT hr;
  };
  // Characters count, not bytes: 512 two-byte characters pass.
  for (const Case& c : {Case{std::string(512, 'a'), S_OK}, Case{umlauts, S_OK}, Case{std::string(513, 'a'), E_FAIL},
                        Case{umlauts + "a", E_FAIL}}) {
    // Cleared on each case, so the size check counts only this call: one entry when it is
    // accepted, none when it is refused.
    agent.log.clear();
    EXPECT_EQ(call(0xe, DISPATCH_METHOD, {Variant::String("bob"), Variant::String(c.text)}), c.hr) << c.text.size();
    EXPECT_EQ(agent.log.size(), c.hr == S_OK ? 1u : 0u);
    if (c.hr != S_OK) {
      EXPECT_EQ(error(), ERROR_INVALIDVALUE);
      EXPECT_FALSE(errorString().empty());
    }
  }
}

// No Initialize is called here, so no user agent exists. Every member fails, though the error code
// is not checked after the PresenceState get.
TEST_F(PresenceMembersTest, MembersNeedTheEngine) {
  EXPECT_EQ(call(0xd, DISPATCH_METHOD, {Variant::I4(0), Variant::String("x")}), E_FAIL);
  EXPECT_EQ(error(), ERROR_NOTINITIALISED);
  EXPECT_EQ(call(0xe, DISPATCH_METHOD, {Variant::String("x"), Variant::String("y")}), E_FAIL);
  EXPECT_EQ(error(), ERROR_NOTINITIALISED);
  Variant result;
  EXPECT_EQ(call(0x66, DISPATCH_PROPERTYGET, {Variant::I4(0)}, &result), E_FAIL);
  EXPECT_EQ(call(0x67, DISPATCH_PROPERTYGET, {}, &result), E_FAIL);
  EXPECT_EQ(error(), ERROR_NOTINITIALISED);
}

}  // namespace
}  // namespace vx::test
