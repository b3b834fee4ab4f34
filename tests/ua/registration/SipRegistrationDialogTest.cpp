// The registration of an account as a table of states, against a host that records what it is asked.
#include <gtest/gtest.h>

#include <vector>

#include "sip/header/SipAuthHeaders.hpp"
#include "sip/header/SipDate.hpp"
#include "tests/ua/support/RawSipPeer.hpp"
#include "ua/registration/SipRegistrationDialog.hpp"

namespace vx {
namespace {

using Dialog = SipRegistrationDialog;

// Every call the dialog makes on its host is appended to these vectors, so each test can check
// what was sent, which delays were scheduled and which states were reported, all in order.
struct RecordingHost : RegistrationHost {
  std::vector<Sptr<SipMsg>> sent;
  std::vector<std::uint32_t> refreshes;
  std::vector<RegistrationAccountState> changes;
  int unregistrations = 0;
  Dialog* dialog = nullptr;

  // Every REGISTER must carry the account index 1 that settings() gives the account.
  void sendRegister(int account, const Sptr<SipMsg>& request) override {
    EXPECT_EQ(account, 1);
    sent.push_back(request);
  }
  void startRefresh(int, std::uint32_t ms) override { refreshes.push_back(ms); }
  // The reported state is read at the moment of each callback, so changes lists the states in the
  // order the host saw them; this needs dialog set first.
  void registrationChanged(int) override { changes.push_back(dialog->reported()); }
  void unregistered(int) override { ++unregistrations; }
};

// An empty user makes the dialog report the account as registered without sending any REGISTER, as
// the test of an account without user shows; retryDelayMs is the delay scheduled after a failure.
RegistrationSettings settings(const std::string& user = "alice") {
  RegistrationSettings s;
  s.account.index = 1;
  s.account.url = makeSptr<SipUrl>(std::string("sip:alice@example.test"));
  s.account.publicAddress = HostAddress(Data("127.0.0.2"), 5070);
  s.account.user = user;
  s.account.password = "secret";
  s.interval = 600;
  s.retryDelayMs = 2500;
  return s;
}

// Builds the text of a response with this code to the given request and decodes it, so the answer
// matches that request's transaction.
Sptr<StatusMsg> answer(const Sptr<SipMsg>& request, int code, const std::string& extra = "") {
  return Sptr<StatusMsg>::cast(SipMsg::decode(Data(test::responseText(*request, code, "x", extra))));
}

const std::string kChallenge = "WWW-Authenticate: Digest realm=\"example.test\", nonce=\"abc\"\r\n";

struct Fixture {
  RecordingHost host;
  Dialog dialog;
  // host.dialog is set as soon as the dialog is built, before any step of a test can make the
  // dialog report a change.
  explicit Fixture(RegistrationSettings given = settings()) : dialog(host, std::move(given)) { host.dialog = &dialog; }
  Sptr<SipMsg> last() const { return host.sent.back(); }
  // Answers the newest REGISTER; the result is whether the dialog took the answer as its own.
  bool respond(int code, const std::string& extra = "") { return dialog.onResponse(*answer(last(), code, extra)); }
};

TEST(SipRegistrationDialog, RegistersAndRefreshesWithoutReportingTheRefresh) {
  Fixture f;
  EXPECT_EQ(f.dialog.reported(), kRegistrationNone);
  f.dialog.start();
  ASSERT_EQ(f.host.sent.size(), 1u);
  EXPECT_EQ(f.dialog.state(), Dialog::kRegistering);
  ASSERT_TRUE(f.respond(200, "Expires: 600\r\n"));
  EXPECT_EQ(f.dialog.state(), Dialog::kRegistered);
  // The refresh is scheduled at 90% of the 600 s granted: 540 s, passed as 540000 ms.
  EXPECT_EQ(f.host.refreshes, std::vector<std::uint32_t>{540000});
  EXPECT_EQ(f.host.changes, (std::vector<RegistrationAccountState>{kRegistrationRegistering, kRegistrationRegistered}));

  // A refresh sends a new REGISTER and schedules another refresh, but reports no new state, so
  // changes keeps its two entries.
  f.dialog.start();  // the refresh timer fired
  ASSERT_EQ(f.host.sent.size(), 2u);
  EXPECT_EQ(f.dialog.state(), Dialog::kRegistered) << "a refresh keeps the account registered while it goes";
  ASSERT_TRUE(f.respond(200, "Expires: 600\r\n"));
  EXPECT_EQ(f.host.changes.size(), 2u);
  EXPECT_EQ(f.host.refreshes.size(), 2u);
}

TEST(SipRegistrationDialog, ARefusedPasswordFailsAndRetriesLater) {
  Fixture f;
  f.dialog.start();
  // The first challenge is answered with a second REGISTER carrying one Authorization; the second
  // challenge to that request ends in failure.
  ASSERT_TRUE(f.respond(401, kChallenge));
  ASSERT_EQ(f.host.sent.size(), 2u);
  EXPECT_EQ(f.last()->count<SipAuthorization>(), 1);
  EXPECT_EQ(f.dialog.state(), Dialog::kRegistering);
  ASSERT_TRUE(f.respond(401, kChallenge));
  EXPECT_EQ(f.host.sent.size(), 2u) << "one answer per REGISTER";
  EXPECT_EQ(f.dialog.state(), Dialog::kFailed);
  EXPECT_EQ(f.dialog.reported(), kRegistrationFailed);
  EXPECT_EQ(f.dialog.errorCode(), 401);
  // After a failure, the retry delay from settings is scheduled in place of a refresh.
  EXPECT_EQ(f.host.refreshes, std::vector<std::uint32_t>{2500});
  // A failed account has no binding to remove.
  EXPECT_FALSE(f.dialog.stop());
  EXPECT_EQ(f.host.sent.size(), 2u);

  // Restarting clears the last error code and sends a new REGISTER.
  f.dialog.start();  // the retry timer fired
  EXPECT_EQ(f.dialog.state(), Dialog::kRegistering);
  EXPECT_EQ(f.dialog.errorCode(), 0);
}

TEST(SipRegistrationDialog, StopRemovesABindingThatIsOrMayBeMade) {
  struct Case {
    const char* what;
    bool answerFirst;  // the REGISTER was answered 200 before the stop
  };
  // The removal is sent whether or not the 200 has come, because a pending REGISTER may still
  // create the binding.
  for (const Case& c : {Case{"registered", true}, Case{"still registering", false}}) {
    Fixture f;
    f.dialog.start();
    if (c.answerFirst) {
      ASSERT_TRUE(f.respond(200));
    }
    ASSERT_TRUE(f.dialog.stop()) << c.what;
    EXPECT_EQ(f.dialog.state(), Dialog::kUnregistering) << c.what;
    EXPECT_EQ(f.dialog.reported(), kRegistrationNone) << c.what;
    EXPECT_EQ(test::expiresOf(*f.last()), 0u) << c.what;
    EXPECT_EQ(f.dialog.errorDetails(), registration::kDetailsNoLongerRegistered) << c.what;
    // Only the first stop sends a removal, and start during a removal leaves the state as it is.
    EXPECT_FALSE(f.dialog.stop()) << c.what << ": one unregistration";
    f.dialog.start();
    EXPECT_EQ(f.dialog.state(), Dialog::kUnregistering) << c.what << ": no refresh while it goes";
    // A challenge to the removal is still answered; the host hears of the unregistration only
    // after the final 200.
    ASSERT_TRUE(f.respond(401, kChallenge)) << c.what;
    EXPECT_EQ(f.dialog.state(), Dialog::kUnregistering) << c.what;
    EXPECT_EQ(f.host.unregistrations, 0) << c.what;
    ASSERT_TRUE(f.respond(200)) << c.what;
    EXPECT_EQ(f.dialog.state(), Dialog::kIdle) << c.what;
    EXPECT_EQ(f.host.unregistrations, 1) << c.what;
  }
}

TEST(SipRegistrationDialog, AnAccountWithoutUserIsRegisteredWithoutARegistrar) {
  Fixture f(settings(""));
  f.dialog.start();
  EXPECT_TRUE(f.host.sent.empty());
  EXPECT_EQ(f.dialog.reported(), kRegistrationRegistered);
  EXPECT_EQ(f.host.changes, std::vector<RegistrationAccountState>{kRegistrationRegistered});
  EXPECT_FALSE(f.dialog.stop());
  EXPECT_TRUE(f.host.sent.empty());
}

TEST(SipRegistrationDialog, AnswersToOtherRequestsAreNotTaken) {
  Fixture f;
  f.dialog.start();
  Sptr<SipMsg> first = f.last();
  ASSERT_TRUE(f.respond(401, kChallenge));
  // The resent request after a challenge is a new transaction, so a late 200 to the first one is
  // refused and the state does not move.
  EXPECT_FALSE(f.dialog.onResponse(*answer(first, 200))) << "the answer to the transaction before the challenge";
  EXPECT_EQ(f.dialog.state(), Dialog::kRegistering);
}

}  // namespace
}  // namespace vx
