// The call-feature members of the automation interface: their DISPIDs and parameters, what they
// hand to the user agent, and that they need an initialized control.
#include <gtest/gtest.h>

#include "tests/control/ax/ControlFixture.hpp"

namespace vx::test {
namespace {

// Reaches members by DISPID, so each dispatch number in the table is checked on its own, separate
// from the name lookup.
class FeatureMembersTest : public ControlTest {
 protected:
  // When no result is wanted, the value goes into a local Variant so that Invoke always has
  // somewhere to write it.
  HRESULT call(DISPID dispid, WORD kind, std::vector<Variant> args, Variant* result = nullptr) {
    Variant ignored;
    return control_->Invoke(dispid, kind, args, result ? result : &ignored);
  }
};

// One automation member: its name, the DISPID it must map to, the dispatch kind, the arguments to
// pass, and the first line the fake user agent should log.
struct FeatureCall {
  const char* name;
  DISPID dispid;
  WORD kind;
  std::vector<Variant> args;
  const char* logged;  // what the user agent received
};

// Park, the pickups and Conference take a media type, but their expected log lines leave it out,
// so only the line and text arguments are checked for them.
std::vector<FeatureCall> featureCalls() {
  auto s = [](const char* text) { return Variant::String(text); };
  auto n = [](std::int32_t value) { return Variant::I4(value); };
  return {
      {"LocalConference", 0xa, DISPATCH_METHOD, {n(0), n(1), n(1)}, "LocalConference(0,1,1)"},
      {"Transfer", 0xb, DISPATCH_METHOD, {n(0), n(1)}, "Transfer(0,1)"},
      {"BlindTransfer", 0x9d, DISPATCH_METHOD, {n(0), s("sip:carol@example.test")},
       "BlindTransfer(0,sip:carol@example.test)"},
      {"Park", 0xbd, DISPATCH_METHOD, {n(0), s("12"), n(MEDIATYPE_AUDIO)}, "Park(0,12)"},
      {"Pickup", 0xbe, DISPATCH_METHOD, {n(1), s("7"), n(MEDIATYPE_AUDIO)}, "Pickup(1,7)"},
      {"DirectedPickup", 0xbf, DISPATCH_METHOD, {n(0), s("201"), n(MEDIATYPE_AUDIO)}, "DirectedPickup(0,201)"},
      {"GroupPickup", 0xc0, DISPATCH_METHOD, {n(0), s("3"), n(MEDIATYPE_AUDIO)}, "GroupPickup(0,3)"},
      {"MediaMode", 0x73, DISPATCH_PROPERTYPUT, {n(0), n(MEDIATYPE_AUDIO), n(MEDIAMODE_SENDONLY)}, "MediaMode(0,1,1)"},
      {"UpdateCall", 0x88, DISPATCH_METHOD, {n(0)}, "UpdateCall(0)"},
      {"Forward", 0x95, DISPATCH_METHOD, {n(0), s("sip:dave@example.test")}, "Forward(0,sip:dave@example.test)"},
      {"Conference", 0x7f, DISPATCH_METHOD, {n(0), n(MEDIATYPE_AUDIO)}, "Conference(0)"},
      {"AddToConference", 0x80, DISPATCH_METHOD, {n(0), n(1)}, "AddToConference(0,1)"},
      {"ConferenceLineNo", 0x81, DISPATCH_PROPERTYGET, {n(2)}, "ConferenceLineNo(2)"},
      {"IsConference", 0x82, DISPATCH_PROPERTYGET, {n(1)}, "IsConference(1)"},
  };
}

TEST_F(FeatureMembersTest, EachMemberAnswersByItsDispidAndReachesTheUserAgent) {
  for (const FeatureCall& c : featureCalls()) {
    DISPID dispid = 0;
    EXPECT_EQ(control_->GetIDsOfNames(c.name, &dispid), S_OK) << c.name;
    EXPECT_EQ(dispid, c.dispid) << c.name;
    // Before Initialize nothing reaches the engine.
    EXPECT_EQ(call(c.dispid, c.kind, c.args), E_FAIL) << c.name;
    EXPECT_EQ(error(), ERROR_NOTINITIALISED) << c.name;
  }
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  // The fake user agent created by the Initialize call just above.
  FakeUserAgent& agent = *FakeUserAgent::current;
  for (const FeatureCall& c : featureCalls()) {
    // Cleared before each call so the first log entry belongs to that member and not to an earlier
    // one.
    agent.log.clear();
    ASSERT_EQ(call(c.dispid, c.kind, c.args), S_OK) << c.name;
    ASSERT_FALSE(agent.log.empty()) << c.name;
    EXPECT_EQ(agent.log.front(), c.logged) << c.name;
  }
  Variant result;
  std::int32_t mode = -1;
  ASSERT_EQ(call(0x73, DISPATCH_PROPERTYGET, {Variant::I4(0), Variant::I4(MEDIATYPE_AUDIO)}, &result), S_OK);
  result.toI4(&mode);
  EXPECT_EQ(mode, MEDIAMODE_SENDONLY);
  // The conference reads hand back what the user agent gives: a line number and a BOOL.
  std::int32_t conferenceLine = -1;
  ASSERT_EQ(call(0x81, DISPATCH_PROPERTYGET, {Variant::I4(0)}, &result), S_OK);
  result.toI4(&conferenceLine);
  EXPECT_EQ(conferenceLine, 1);
  ASSERT_EQ(call(0x82, DISPATCH_PROPERTYGET, {Variant::I4(0)}, &result), S_OK);
  // The result must be a VT_BOOL, not an integer, before it is read back as true.
  EXPECT_EQ(result.type(), VT_BOOL);
  bool conference = false;
  result.toBool(&conference);
  EXPECT_TRUE(conference);
}

}  // namespace
}  // namespace vx::test
