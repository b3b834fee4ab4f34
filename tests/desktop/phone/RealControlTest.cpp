// The phone manager with the real phone control, created in-process by its class id from a
// registry of the test's own: the members it uses are the control's, and writing and failing
// members behave as against the fake.
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/core/phone/OrviMediaManager.hpp"
#include "platform/com/ComRuntime.hpp"
#include "platform/com/TypeInfo.hpp"
#include "tests/desktop/bridge/BridgeFakes.hpp"
#include "tests/desktop/phone/FakeControl.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx::phone {
namespace {

using Lines = std::vector<std::string>;

// Runs OrviMediaManager against the real phone control instead of the fake. SetUp registers the
// control's library into a temporary registry and creates the control through the manager's own
// factory. One test compares the member and event ids the manager uses with the names in the
// control's type information. The other enables without a user-agent name and checks the values
// the control kept and the box a dial then raises. QuietHost reports no login, network or server,
// so a network event never restarts the client.
class QuietHost final : public PhoneHost {
 public:
  bool mainPageShown() const override { return true; }
  bool loggedIn() const override { return false; }
  bool networkAlive() const override { return false; }
  bool serverReachable() const override { return false; }
  void ringStart() override {}
  void ringStop() override {}
  void callEnded() override {}
  void callerShown() override {}
};

struct RealControl : ::testing::Test {
  void SetUp() override {
    std::string detail;
    // Registration must succeed before createControl can create the control. detail carries the
    // failure text into the assertion message.
    ASSERT_EQ(CallRegistrationEntry(VX_SIPAX_PATH, kDllRegisterServer, &detail), S_OK) << detail;
    control = OrviMediaManager::createControl();
    ASSERT_TRUE(control);
  }

  // Reads a property with no arguments. A failing read is reported, and the default Variant is
  // returned.
  Variant get(DISPID member) {
    std::vector<Variant> none;
    Variant value;
    EXPECT_EQ(control->Invoke(member, DISPATCH_PROPERTYGET, none, &value), S_OK);
    return value;
  }

  // Declared first, the temporary registry is destroyed after the control is released.
  vx::test::TempRegistry registry;
  ComPtr<IDispatch> control;
  Lines events;
  bridge::test::FakeBoxes boxes{events};
  bridge::test::FakeMovieCalls movie{events};
  QuietHost host;
};

TEST_F(RealControl, TheMembersAndEventsTheManagerUsesAreTheControlsOwn) {
  ComPtr<IProvideTypeInfo> provider;
  ASSERT_EQ(control->QueryInterface(IID_IProvideTypeInfo, provider.putVoid()), S_OK);
  const TypeInfo* info = provider->GetTypeInfo();
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->members, nullptr);
  // kMemberNames, from the fake control's header, pairs each id with its expected name. Each id
  // must exist in the control's type info under that name.
  for (const test::MemberName& m : test::kMemberNames) {
    SCOPED_TRACE(m.name);
    auto begin = info->members;
    auto end = info->members + info->memberCount;
    auto found = std::find_if(begin, end, [&](const MemberTypeInfo& t) { return t.dispid == m.id; });
    ASSERT_NE(found, end);
    EXPECT_STREQ(found->name, m.name);
  }
  EXPECT_EQ(formatGuid(*info->eventInterface), kControlEvents);

  const test::MemberName controlEvents[] = {
      {event::OnCallStateChanged, "OnCallStateChanged"},
      {event::OnCallerId, "OnCallerId"},
      {event::OnNetworkChanged, "OnNetworkChanged"},
      {event::OnMicroMeter, "OnMicroMeter"},
      {event::OnSpeakersMeter, "OnSpeakersMeter"},
      {event::OnMessagesWaiting, "OnMessagesWaiting"},
      {event::OnRegistrationStateByAccountChanged, "OnRegistrationStateByAccountChanged"},
  };
  for (const test::MemberName& e : controlEvents) {
    SCOPED_TRACE(e.name);
    auto end = info->events + info->eventCount;
    auto found = std::find_if(info->events, end, [&](const EventInfo& t) { return t.dispid == e.id; });
    ASSERT_NE(found, end);
    EXPECT_STREQ(found->name, e.name);
  }
}

TEST_F(RealControl, EnableWithoutANameConfiguresTheControlAndDialThenShowsItsError) {
  OrviMediaManager manager(control, "127.0.0.1:5060", host, movie, boxes);
  EXPECT_TRUE(manager.connectEvents());
  manager.setAccount({"", "sip:alice@127.0.0.1", "alice", "secret"});
  manager.enable();
  EXPECT_FALSE(manager.enabled());
  // Without a name the writes still land in the control and read back, including the proxy given
  // to the manager.
  EXPECT_EQ(get(member::SIPUserAgentURI), Variant::String("sip:alice@127.0.0.1"));
  EXPECT_EQ(get(member::SIPRegistrationUser), Variant::String("alice"));
  EXPECT_EQ(get(member::SIPOutboundProxy), Variant::String("127.0.0.1:5060"));
  EXPECT_TRUE(events.empty());

  // Dialling an unstarted client fails at the control, so a box appears with a nonzero code and
  // the control's own text.
  manager.dial(0, "bob");
  ASSERT_EQ(events.size(), 1u);
  const std::string prefix = "box[main,Error,0] Orvi Error: ";
  EXPECT_EQ(events[0].rfind(prefix, 0), 0u) << events[0];
  std::size_t textAt = events[0].find("\nErrorString: ");
  ASSERT_NE(textAt, std::string::npos) << events[0];
  // The code between the prefix and the ErrorString line must not be 0.
  EXPECT_NE(events[0].substr(prefix.size(), textAt - prefix.size()), "0") << events[0];
  // The control's own text: dialling needs a started client.
  EXPECT_NE(events[0].find("Initialize", textAt), std::string::npos) << events[0];
}

}  // namespace
}  // namespace vx::phone
