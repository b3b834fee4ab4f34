/*
 * Drives the Updater end to end with fakes. The downloader's requests are answered one at a time
 * by the test, and the UI loop's posted tasks run only when runPosted is called. The dialogs
 * record what they show, a journal records disable, exit and launch calls, and a signing key plays
 * the service. A check fetches version.xml and then version.xml.sig, and only a well-formed
 * document that verifies changes any state. A newer version leads to a question; yes downloads
 * setup and setup.sig into a per-download folder under temporary_, and Install launches the file.
 */
#include "desktop/core/updater/Updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "desktop/core/updater/UpdaterDefaults.hpp"
#include "tests/desktop/support/FakeBackends.hpp"
#include "tests/desktop/support/FakeDownloader.hpp"
#include "tests/desktop/support/FakeUiLoop.hpp"
#include "tests/desktop/support/RecordingUpdateDialogs.hpp"
#include "tests/desktop/support/TestSigningKey.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx::desktop {
namespace {

namespace fs = std::filesystem;

// An https base. NothingIsFetchedInTheClear shows that an http base fetches nothing.
const std::string kBase = "https://svc.test:8443";
const std::string kInstaller = "#!/bin/sh\necho installing 2.0.3\n";

// The url element always points elsewhere, so tests can show that setup is fetched from kBase and
// never from the document.
std::string document(const std::string& latest, const std::string& extra = "") {
  return "<?xml version=\"1.0\"?>\n<update>\n  <latestversion>" + latest + "</latestversion>\n" + extra +
         "  <url>https://elsewhere.test/evil</url>\n</update>\n";
}

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() : downloader_(loop_) {
    std::string pattern = (fs::temp_directory_path() / "vx-updater-test-XXXXXX").string();
    temporary_ = mkdtemp(pattern.data());
    // The updater believes it is version 2.0.2 and works in the test's temporary folder. The
    // launch callback returns launchResult_, so a test can make the start fail with a negative
    // errno.
    updater_ = std::make_unique<Updater>(UpdaterContext{
        downloader_, dialogs_, boxes_, strings_, properties_, SignatureCheck(service_.publicKey()), "2.0.2",
        temporary_.string(), [this] { journal_.add("disable"); }, [this] { journal_.add("exit"); },
        [this](const std::string& path) -> pid_t {
          journal_.add("launch " + path);
          launched_ = path;
          return launchResult_;
        }});
  }
  ~UpdaterTest() override {
    // The updater is destroyed before the folder is removed, so its own clean-up runs while the
    // folder still exists.
    updater_.reset();
    fs::remove_all(temporary_);
  }

  // The service answers the check with `text` signed by `key`.
  void serveDocument(const std::string& text, const test::TestSigningKey& key) {
    ASSERT_EQ(downloader_.pending(), 1u);
    EXPECT_EQ(downloader_.url(), kBase + "/update/version.xml");
    // The updater sees an answer only once the posted task runs, so runPosted follows each answer.
    // The signature is requested only after the document has arrived.
    downloader_.answer(text);
    loop_.runPosted();
    ASSERT_EQ(downloader_.pending(), 1u);
    EXPECT_EQ(downloader_.url(), kBase + "/update/version.xml.sig");
    downloader_.answer(key.sign(text));
    loop_.runPosted();
  }
  void check(const std::string& text) {
    updater_->checkForUpdate(kBase);
    serveDocument(text, service_);
  }
  // Yes to an offer of 2.0.3; the download starts.
  void acceptOffer() {
    check(document("2.0.3"));
    ASSERT_EQ(dialogs_.questions.size(), 1u);
    dialogs_.answer(true);
    ASSERT_TRUE(dialogs_.progressOpen);
    ASSERT_EQ(downloader_.pending(), 1u);
  }
  void serveInstaller(const std::string& bytes, const std::string& signature) {
    // The second argument is the announced total. Here it equals the byte count, and the empty
    // answer that follows ends the download.
    downloader_.deliver(bytes, bytes.size());
    downloader_.answer("");
    loop_.runPosted();
    ASSERT_EQ(downloader_.pending(), 1u);
    EXPECT_EQ(downloader_.url(), kBase + "/update/setup.sig");
    downloader_.answer(signature);
    loop_.runPosted();
  }
  std::size_t temporaryEntries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(temporary_), {}));
  }

  vx::test::TempRegistry registry_;
  test::Journal journal_;
  test::FakeUiLoop loop_;
  test::FakeDownloader downloader_;
  test::RecordingUpdateDialogs dialogs_;
  test::FakeDialogs boxes_;
  StringTable strings_;
  Properties properties_;
  // Seed 7 is the key the updater trusts. Seeds 8 and 9 make keys it must refuse.
  test::TestSigningKey service_{7};
  fs::path temporary_;
  std::string launched_;
  // Returned by the launch callback as the process id unless a test sets a negative errno.
  pid_t launchResult_ = 4242;
  std::unique_ptr<Updater> updater_;
};

TEST_F(UpdaterTest, ANewerVersionIsOfferedAndNoIsNotAskedAgain) {
  check(document("2.0.3"));
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  const UpdateQuestion& question = dialogs_.questions[0];
  EXPECT_EQ(question.caption, "Vocarix communicator update");
  EXPECT_EQ(question.text, "New version 2.0.3 is available\npress yes to download");
  EXPECT_EQ(question.yes, "Yes");
  EXPECT_EQ(question.no, "No");
  // While the question is open the state is WaitingForUser, and further checks fetch nothing.
  EXPECT_EQ(updater_->state(), Updater::State::WaitingForUser);
  EXPECT_FALSE(updater_->mandatory());

  updater_->checkForUpdate(kBase);
  EXPECT_EQ(downloader_.pending(), 0u) << "a check while the question is open is ignored";

  // Answering no sets declined. After that, 2.0.4 is still fetched and parsed, but the user is
  // never asked again in this run.
  dialogs_.answer(false);
  EXPECT_TRUE(updater_->declined());
  EXPECT_EQ(updater_->state(), Updater::State::Idle);
  check(document("2.0.4"));
  EXPECT_EQ(dialogs_.questions.size(), 1u) << "declined for the rest of the run";
  EXPECT_EQ(updater_->state(), Updater::State::Idle);
  EXPECT_EQ(journal_.count("disable"), 0u);
}

// minversion 2.0.5 is above the running 2.0.2, so the offer is mandatory. The program is disabled
// before the question, and No exits instead of declining.
TEST_F(UpdaterTest, BelowTheMinimumTheUpdateIsMandatoryTheProgramDisabledAndNoMeansExit) {
  check(document("2.1", "<minversion>2.0.5</minversion>"));
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_TRUE(updater_->mandatory());
  EXPECT_EQ(dialogs_.questions[0].text, "New version 2.1 is available\npress yes to download.\nThis update is mandatory");
  EXPECT_EQ(dialogs_.questions[0].no, "Exit");
  EXPECT_EQ(journal_.entries, (std::vector<std::string>{"disable"}));
  dialogs_.answer(false);
  EXPECT_EQ(journal_.entries, (std::vector<std::string>{"disable", "exit"}));
  // Exiting is not recorded as a decline.
  EXPECT_FALSE(updater_->declined());
}

// mandatory is taken from a verified document even when its version equals 2.0.2 and nothing is
// offered. It then turns the later offer of 2.0.3 into one whose No is Exit.
TEST_F(UpdaterTest, MandatoryIsRecordedButNothingAskedUntilANewerVersionIsPublished) {
  check(document("2.0.2"));
  EXPECT_TRUE(dialogs_.questions.empty()) << "the same version: nothing happens";
  EXPECT_FALSE(updater_->mandatory());

  check(document("2.0.2", "<mandatory>yes</mandatory>"));
  EXPECT_TRUE(updater_->mandatory());
  EXPECT_TRUE(dialogs_.questions.empty());
  EXPECT_EQ(updater_->state(), Updater::State::Idle);

  check(document("2.0.3"));
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_EQ(dialogs_.questions[0].no, "Exit") << "mandatory stays set for the run";
}

// Every case serves a document asking for a mandatory 9.9.9 or fails before one arrives.
// Afterwards there must be no pending request, no question and no stored value, which shows that
// unverified content never reaches the state.
TEST_F(UpdaterTest, AnAbsentUnsignedOrBrokenDocumentChangesNothing) {
  const std::string spoof = document("9.9.9", "<minversion>9.0</minversion><mandatory>yes</mandatory>");
  test::TestSigningKey stranger(8);
  struct Case {
    const char* what;
    std::function<void()> serve;
  };
  const Case cases[] = {
      {"document 404", [&] { downloader_.answerStatus(404); }},
      {"no connection", [&] { downloader_.fail(); }},
      {"signed by another key", [&] { serveDocument(spoof, stranger); }},
      {"signature missing",
       [&] {
         downloader_.answer(spoof);
         loop_.runPosted();
         downloader_.answerStatus(404);
       }},
      {"tampered after signing",
       [&] {
         downloader_.answer(spoof);
         loop_.runPosted();
         // A valid signature, but for the 2.0.2 document, so it does not match the text served.
         downloader_.answer(service_.sign(document("2.0.2")));
       }},
      {"signed but not well formed",
       [&] { serveDocument("<update><mandatory>yes</mandatory><latestversion>9.9.9</latestversion>", service_); }},
  };
  for (const Case& c : cases) {
    updater_->checkForUpdate(kBase);
    c.serve();
    // Runs the tasks posted by the last failure before the state is read.
    loop_.runPosted();
    EXPECT_EQ(downloader_.pending(), 0u) << c.what;
    EXPECT_TRUE(dialogs_.questions.empty()) << c.what;
    EXPECT_FALSE(updater_->mandatory()) << c.what;
    EXPECT_EQ(updater_->document().latestVersion, "") << c.what;
    EXPECT_EQ(updater_->state(), Updater::State::Idle) << c.what;
  }
  EXPECT_EQ(journal_.count("disable"), 0u);
}

// A later failed check (503) keeps the last verified document, with minimum 2.0.0.
TEST_F(UpdaterTest, AStoredDocumentStaysWhenALaterCheckFindsNone) {
  check(document("2.0.2", "<minversion>2.0.0</minversion>"));
  updater_->checkForUpdate(kBase);
  downloader_.answerStatus(503);
  loop_.runPosted();
  EXPECT_EQ(updater_->document().minimumVersion, "2.0.0");
}

TEST_F(UpdaterTest, NothingIsFetchedInTheClear) {
  updater_->checkForUpdate("http://svc.test");
  EXPECT_EQ(downloader_.pending(), 0u);
  EXPECT_EQ(updater_->state(), Updater::State::Idle);
}

// After yes, setup is fetched from kBase with the program's user agent. Install is enabled only
// once the installer and its signature both check out.
TEST_F(UpdaterTest, ASignedInstallerIsDownloadedWithProgressMadeExecutableAndStarted) {
  acceptOffer();
  EXPECT_EQ(dialogs_.progressLabels.caption, "vocarix communicator update");
  EXPECT_EQ(dialogs_.progressLabels.heading, "Downloading update");
  EXPECT_EQ(downloader_.url(), kBase + "/update/setup") << "the document's url is never followed";
  EXPECT_EQ(downloader_.front().userAgent, "Vocarix Desktop");
  EXPECT_FALSE(dialogs_.installEnabled);
  serveInstaller(kInstaller, service_.sign(kInstaller));
  ASSERT_FALSE(dialogs_.progress.empty());
  // The 32-byte installer arrives in full: 32 of 32 bytes is 100 percent, and both sizes truncate
  // to 0 kB.
  EXPECT_EQ(dialogs_.progress.back(), (test::RecordingUpdateDialogs::Line{100, "0kB of 0 kB complete"}));
  ASSERT_TRUE(dialogs_.installEnabled);
  EXPECT_TRUE(boxes_.boxes.empty());
  // The single entry is the download's own folder.
  ASSERT_EQ(temporaryEntries(), 1u);

  dialogs_.pressInstall();
  EXPECT_EQ(journal_.count("launch"), 1u);
  EXPECT_FALSE(dialogs_.progressOpen);
  EXPECT_EQ(updater_->state(), Updater::State::Idle);
  struct stat status {};
  ASSERT_EQ(::stat(launched_.c_str(), &status), 0) << "the running installer's file stays";
  EXPECT_EQ(status.st_mode & 0777, 0500u);
  // The installer sits in its own folder one level under temporary_, and stays after launch at
  // mode 0500.
  EXPECT_EQ(fs::path(launched_).parent_path().parent_path(), temporary_);
}

TEST_F(UpdaterTest, AnInstallerThatFailsItsCheckNeverRunsAndLeavesNoFile) {
  std::string tampered = kInstaller;
  tampered.back() = ';';
  test::TestSigningKey stranger(9);
  struct Case {
    const char* what;
    std::string bytes;
    std::function<std::string()> signature;
  };
  const Case cases[] = {
      {"tampered", tampered, [&] { return service_.sign(kInstaller); }},
      {"another key", kInstaller, [&] { return stranger.sign(kInstaller); }},
      {"signature empty", kInstaller, [] { return std::string(); }},
  };
  for (const Case& c : cases) {
    // Assigning a fresh recorder drops the stored callbacks and recorded lines from the previous
    // round.
    dialogs_ = {};
    boxes_.boxes.clear();
    acceptOffer();
    serveInstaller(c.bytes, c.signature());
    // A refused installer closes the progress dialog, shows one error box and removes the download
    // folder.
    ASSERT_EQ(boxes_.boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes_.boxes[0].caption, "Error");
    EXPECT_EQ(boxes_.boxes[0].text, "Couldn't download the new communicator");
    EXPECT_FALSE(dialogs_.installEnabled) << c.what;
    EXPECT_FALSE(dialogs_.progressOpen) << c.what;
    EXPECT_EQ(temporaryEntries(), 0u) << c.what << ": no file left behind";
    EXPECT_EQ(updater_->state(), Updater::State::Idle) << c.what;
  }
  EXPECT_EQ(journal_.count("launch"), 0u);
}

TEST_F(UpdaterTest, AFailedDownloadShowsTheFailureBoxAndLeavesNoFile) {
  // Three failures of the setup request: a 404, a lost connection and a 200 with an empty body.
  // None of them leads to a signature request.
  for (int failure = 0; failure < 3; ++failure) {
    dialogs_ = {};
    boxes_.boxes.clear();
    acceptOffer();
    if (failure == 0) downloader_.answerStatus(404);
    if (failure == 1) downloader_.fail();
    if (failure == 2) downloader_.answer("");  // 200 with nothing in it
    loop_.runPosted();
    EXPECT_EQ(boxes_.boxes.size(), 1u) << failure;
    EXPECT_EQ(temporaryEntries(), 0u) << failure;
    EXPECT_EQ(updater_->state(), Updater::State::Idle) << failure;
    EXPECT_EQ(downloader_.pending(), 0u) << "no signature fetched for a failed download";
  }
}

TEST_F(UpdaterTest, CancelMidDownloadDeletesTheFileOnceTheWorkerStopsAndTheNextCheckRuns) {
  acceptOffer();
  downloader_.deliver(std::string(70 * 1024, 'x'), 200 * 1024);
  loop_.runPosted();
  // 70 KiB of an announced 200 KiB: 71680*100/204800 = 35 percent.
  EXPECT_EQ(dialogs_.progress.back(), (test::RecordingUpdateDialogs::Line{35, "70kB of 200 kB complete"}));
  dialogs_.pressCancel();
  EXPECT_EQ(downloader_.cancels, 1);
  EXPECT_FALSE(dialogs_.progressOpen);
  EXPECT_EQ(updater_->state(), Updater::State::Idle);
  EXPECT_EQ(temporaryEntries(), 1u) << "the worker still holds the descriptor";
  // The folder is removed only when the worker reports that it stopped, through a task that
  // runPosted then runs.
  downloader_.finishCancelled();
  loop_.runPosted();
  EXPECT_EQ(temporaryEntries(), 0u);
  EXPECT_TRUE(boxes_.boxes.empty()) << "a cancel is no failure";
  updater_->checkForUpdate(kBase);
  EXPECT_EQ(downloader_.pending(), 1u) << "the next check runs";
}

TEST_F(UpdaterTest, AnAnswerWithoutASizeShowsBytesOnlyAtZeroPercent) {
  acceptOffer();
  // An announced size of 0 means unknown. 3072 bytes show as 3kB with no total, at 0 percent.
  downloader_.deliver(std::string(3 * 1024, 'x'), 0);
  loop_.runPosted();
  ASSERT_FALSE(dialogs_.progress.empty());
  EXPECT_EQ(dialogs_.progress.back(), (test::RecordingUpdateDialogs::Line{0, "3kB kB complete"}));
}

TEST_F(UpdaterTest, AnInstallerThatCannotStartIsReportedAndDeleted) {
  // The negative errno appears in the box as its number and its system message, and the kept
  // installer is then deleted.
  launchResult_ = -ENOEXEC;
  acceptOffer();
  serveInstaller(kInstaller, service_.sign(kInstaller));
  dialogs_.pressInstall();
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].caption, "vocarix communicator");
  EXPECT_EQ(boxes_.boxes[0].text, "UpdateDesktop failed with error 8: Exec format error");
  EXPECT_EQ(temporaryEntries(), 0u);
  EXPECT_EQ(updater_->state(), Updater::State::Idle);
}

}  // namespace
}  // namespace vx::desktop
