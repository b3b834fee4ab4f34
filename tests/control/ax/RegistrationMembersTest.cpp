// The registration members of the automation interface: their DISPIDs, the account check and
// what they read from the user agent.
#include <gtest/gtest.h>

#include "tests/control/ax/ControlFixture.hpp"

namespace vx::test {
namespace {

// Fixture whose get() reads a property straight by DISPID, without looking the name up first.
class RegistrationMembersTest : public ControlTest {
 protected:
  // Reads a property by DISPID, as a late-bound host does.
  HRESULT get(DISPID dispid, std::vector<Variant> args, Variant* result) {
    return control_->Invoke(dispid, DISPATCH_PROPERTYGET, args, result);
  }
};

TEST_F(RegistrationMembersTest, MembersAnswerByTheirDispids) {
  struct Member {
    const char* name;
    DISPID dispid;
  };
  for (const Member& m : {Member{"RegistrationState", 0xc}, Member{"RegistrationStateByAccount", 0xa7},
                          Member{"RegistrationStateErrorCode", 0xb0}, Member{"RegistrationStateErrorDetails", 0xb1}}) {
    DISPID dispid = 0;
    EXPECT_EQ(control_->GetIDsOfNames(m.name, &dispid), S_OK) << m.name;
    EXPECT_EQ(dispid, m.dispid) << m.name;
  }

  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  FakeUserAgent& agent = *FakeUserAgent::current;
  // The combined state is set separately from the per-account states, so 0xc and 0xa7 can be told
  // apart.
  agent.combinedState = REGISTRATIONSTATE_REGISTERING;
  // These vectors are indexed by account, 0 and then 1.
  agent.accountStates = {REGISTRATIONSTATE_REGISTERED, REGISTRATIONSTATE_NOTREGISTERED};
  agent.errorCodes = {0, 403};
  agent.errorDetails = {"", "Forbidden"};

  Variant result;
  std::int32_t value = -1;
  ASSERT_EQ(get(0xc, {}, &result), S_OK);
  result.toI4(&value);
  EXPECT_EQ(value, REGISTRATIONSTATE_REGISTERING);
  ASSERT_EQ(get(0xa7, {Variant::I4(0)}, &result), S_OK);
  result.toI4(&value);
  EXPECT_EQ(value, REGISTRATIONSTATE_REGISTERED);
  ASSERT_EQ(get(0xb0, {Variant::I4(1)}, &result), S_OK);
  result.toI4(&value);
  EXPECT_EQ(value, 403);
  ASSERT_EQ(get(0xb1, {Variant::I4(1)}, &result), S_OK);
  Bstr details;
  result.toBstr(&details);
  EXPECT_EQ(details.value_or(""), "Forbidden");
}

// Each account member refuses -1 and 2 with the same error code and the same fixed text.
TEST_F(RegistrationMembersTest, AccountsOtherThanZeroAndOneAreRefused) {
  ASSERT_EQ(invoke("Initialize", DISPATCH_METHOD, {Variant::I4(0)}), S_OK);
  for (DISPID dispid : {0xa7, 0xb0, 0xb1}) {
    for (std::int32_t account : {-1, 2}) {
      Variant result;
      EXPECT_EQ(get(dispid, {Variant::I4(account)}, &result), E_FAIL) << dispid << " " << account;
      EXPECT_EQ(error(), ERROR_INVALIDACCOUNT);
      EXPECT_EQ(errorString(), "Invalid account number.");
    }
  }
}

// Before Initialize only the two state members fail. The error code and details reads succeed for
// account 0; their values are not checked.
TEST_F(RegistrationMembersTest, TheStatesNeedTheEngineTheErrorsDoNot) {
  Variant result;
  EXPECT_EQ(get(0xc, {}, &result), E_FAIL);
  EXPECT_EQ(error(), ERROR_NOTINITIALISED);
  EXPECT_EQ(get(0xa7, {Variant::I4(0)}, &result), E_FAIL);
  EXPECT_EQ(error(), ERROR_NOTINITIALISED);
  EXPECT_EQ(get(0xb0, {Variant::I4(0)}, &result), S_OK);
  EXPECT_EQ(get(0xb1, {Variant::I4(0)}, &result), S_OK);
}

}  // namespace
}  // namespace vx::test
