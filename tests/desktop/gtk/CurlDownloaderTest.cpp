/*
 * Tests CurlDownloader against a Python demo service that each test starts in a fresh temporary
 * folder. The service writes its base URL, CA certificate and log into that folder. The tests
 * steer its answers by writing the update-mode and update/setup files. The downloader posts
 * completion and progress callbacks to QueueLoop, and the test thread drains those tasks with
 * runUntil, so every callback runs on the test thread. The cases cover certificate trust and host
 * name checks, refusal of plain HTTP and of redirects, size limits with progress reports, and
 * cancel ordering.
 */
#include "desktop/gtk/CurlDownloader.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "desktop/core/updater/UpdaterDefaults.hpp"
#include "tests/support/ChildProcess.hpp"

namespace vx::desktop::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A UI loop the test thread runs: tasks posted from the worker wait here until the test takes them.
class QueueLoop final : public UiLoop {
 public:
  // Called from the downloader's worker thread; notify_all wakes a runUntil that is blocked
  // waiting for the queue to become non-empty.
  void post(Task task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
  }
  // Timers and quit do nothing here, so on this loop only posted tasks ever run.
  void setTimer(TimerId, std::chrono::milliseconds, Task) override {}
  void killTimer(TimerId) override {}
  Clock::time_point now() const override { return Clock::now(); }
  void quit() override {}
  // Runs posted tasks until `done` holds; false when the deadline passed first.
  bool runUntil(const std::function<bool()>& done, std::chrono::seconds deadline = 20s) {
    auto end = Clock::now() + deadline;
    while (!done()) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        // wait_until returns false only when the deadline passes with the queue still empty. The
        // task is moved out while the lock is held.
        if (!wake_.wait_until(lock, end, [this] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The task runs after the lock is released, so the worker can keep posting while it
      // executes.
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
};

// The demo service on a loopback port the kernel gives, with its own certificate authority.
class DemoServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X's in place, which is why the string's own buffer is passed; its
    // return value names the unique folder.
    std::string pattern = (fs::temp_directory_path() / "vx-downloader-test-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    service_ = std::make_unique<vx::test::ChildProcess>(
        std::vector<std::string>{"python3", VX_DEMO_SERVICE, "--dir", folder_.string()}, (folder_ / "log").string());
    // The service writes its url file once it is ready. Poll for up to 30 s, and if the file never
    // appears, show the service's captured output.
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(folder_ / "url") && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(folder_ / "url")) << service_->output();
    std::ifstream(folder_ / "url") >> base_;
  }
  void TearDown() override {
    // The service is stopped before the folder it serves from is deleted.
    service_->terminate();
    fs::remove_all(folder_);
  }
  HttpRequest request(const std::string& url) const {
    HttpRequest r;
    r.url = url;
    r.userAgent = kUpdateUserAgent;
    r.connectTimeout = 10s;
    r.totalTimeout = 30s;
    return r;
  }
  std::string ca() const { return (folder_ / "ca.pem").string(); }
  void setMode(const std::string& mode) { std::ofstream(folder_ / "update-mode") << mode; }
  void writeInstaller(std::size_t bytes) { std::ofstream(folder_ / "update" / "setup") << std::string(bytes, 'i'); }
  // Blocks the test thread until the fetch callback has run on the loop. The default limit is 1 <<
  // 20 = 1,048,576 bytes. On timeout the expectation fails and an empty Fetched is returned, so
  // the caller's own checks still run.
  Fetched fetch(CurlDownloader& downloader, const std::string& url, std::size_t limit = 1 << 20) {
    std::optional<Fetched> result;
    downloader.fetch(request(url), limit, [&](const Fetched& answer) { result = answer; });
    EXPECT_TRUE(loop_.runUntil([&] { return result.has_value(); }));
    return result.value_or(Fetched{});
  }

  QueueLoop loop_;
  fs::path folder_;
  std::string base_;
  std::unique_ptr<vx::test::ChildProcess> service_;
};

TEST_F(DemoServiceTest, OnlyHttpsWithACertificateThatChecksOut) {
  // Trusting the service's CA succeeds. An empty CA path leaves only the system's authorities,
  // which must reject the demo certificate.
  CurlDownloader trusting(loop_, ca());
  Fetched good = fetch(trusting, base_ + "/update/version.xml");
  ASSERT_TRUE(good.result.answered) << good.result.error;
  EXPECT_EQ(good.result.status, 200);
  EXPECT_NE(good.body.find("<latestversion>"), std::string::npos);

  CurlDownloader systemOnly(loop_, "");
  Fetched untrusted = fetch(systemOnly, base_ + "/update/version.xml");
  EXPECT_FALSE(untrusted.result.answered) << "a certificate from an unknown authority";
  EXPECT_EQ(untrusted.result.error, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
  EXPECT_TRUE(untrusted.body.empty());
}

TEST_F(DemoServiceTest, ACertificateForAnotherNameIsRefused) {
  // The machine's own name, where it leads to the loopback address, reaches the service by a
  // name its certificate does not hold.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  bool loopback = ::getaddrinfo(name, nullptr, &hints, &found) == 0 &&
                  reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  if (found) ::freeaddrinfo(found);
  if (!loopback || std::string(name) == "localhost") GTEST_SKIP() << "the host name does not lead to 127.0.0.1";
  CurlDownloader downloader(loop_, ca());
  std::string other = base_;
  other.replace(other.find("127.0.0.1"), 9, name);
  Fetched wrongName = fetch(downloader, other + "/update/version.xml");
  EXPECT_FALSE(wrongName.result.answered);
  EXPECT_EQ(wrongName.result.error, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
}

TEST_F(DemoServiceTest, NothingInTheClearAndNoRedirectFollowed) {
  CurlDownloader downloader(loop_, ca());
  // In plain mode the installer request is answered with 302. The downloader must report that
  // status without following it, and the service log must show no "(plain)" entry.
  setMode("plain");
  Fetched redirected = fetch(downloader, base_ + "/update/setup");
  EXPECT_EQ(redirected.result.status, 302) << "answered, but never followed";
  EXPECT_TRUE(redirected.body.empty());
  std::string plain = service_->output();
  EXPECT_EQ(plain.find("(plain)"), std::string::npos) << plain;

  // Uses the same host and port with the scheme changed to http, which the downloader must refuse
  // with CURLE_UNSUPPORTED_PROTOCOL.
  std::string http = "http://" + base_.substr(std::string("https://").size());
  Fetched clear = fetch(downloader, http + "/update/version.xml");
  EXPECT_FALSE(clear.result.answered);
  EXPECT_EQ(clear.result.error, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
}

TEST_F(DemoServiceTest, ADownloadGoesToItsFileWithProgressWithinItsLimit) {
  CurlDownloader downloader(loop_, ca());
  const std::size_t size = 200 * 1024;
  writeInstaller(size);
  struct Case {
    const char* mode;
    std::uint64_t limit;
    bool succeeds;
    std::uint64_t total;  // what the reports say the size is
  };
  // In "nosize" mode no size is sent, so reports carry total 0. A limit one byte under the
  // 204,800-byte file must fail whether or not the size is known beforehand.
  const Case cases[] = {
      {"", kMaxInstallerBytes, true, size},
      {"nosize", kMaxInstallerBytes, true, 0},
      {"", size - 1, false, size},
      {"nosize", size - 1, false, 0},
  };
  for (const Case& c : cases) {
    setMode(c.mode);
    fs::path file = folder_ / "download";
    fs::remove(file);
    // The file was removed just above, so O_EXCL guarantees each case writes into a new, empty
    // file.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    std::vector<DownloadProgress> reports;
    std::optional<Fetched> result;
    downloader.download(
        request(base_ + "/update/setup"), fd, c.limit, [&](const DownloadProgress& p) { reports.push_back(p); },
        [&](const Fetched& answer) { result = answer; });
    ASSERT_TRUE(loop_.runUntil([&] { return result.has_value(); }));
    ::close(fd);
    EXPECT_EQ(result->result.answered && result->result.status == 200, c.succeeds) << c.mode << " " << c.limit;
    if (!c.succeeds) continue;
    EXPECT_EQ(fs::file_size(file), size);
    EXPECT_EQ(result->bytes, size);
    // Every 50 pieces of 1300 bytes (at 65,000 and 130,000 bytes, or just past), then the end.
    ASSERT_EQ(reports.size(), 4u) << c.mode;
    EXPECT_EQ(reports.back().received, size);
    for (const DownloadProgress& p : reports) EXPECT_EQ(p.total, c.total) << c.mode;
  }
}

TEST_F(DemoServiceTest, ACancelStopsTheDownloadsBeforeItButNotALaterOne) {
  CurlDownloader downloader(loop_, ca());
  writeInstaller(64 * 1024);
  fs::path first = folder_ / "first";
  fs::path second = folder_ / "second";
  int firstFd = ::open(first.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  int secondFd = ::open(second.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  std::optional<Fetched> firstResult;
  std::optional<Fetched> secondResult;
  downloader.download(request(base_ + "/update/setup"), firstFd, kMaxInstallerBytes, [](const DownloadProgress&) {},
                      [&](const Fetched& answer) { firstResult = answer; });
  // The cancel falls after the first download is queued and before the second. It must end only
  // the first, while the second still delivers its full 65,536 bytes.
  downloader.cancel();
  downloader.download(request(base_ + "/update/setup"), secondFd, kMaxInstallerBytes, [](const DownloadProgress&) {},
                      [&](const Fetched& answer) { secondResult = answer; });
  ASSERT_TRUE(loop_.runUntil([&] { return firstResult && secondResult; }));
  ::close(firstFd);
  ::close(secondFd);
  EXPECT_TRUE(firstResult->cancelled);
  EXPECT_EQ(fs::file_size(first), 0u) << "the piece read when the cancel was seen is not written";
  EXPECT_FALSE(secondResult->cancelled);
  EXPECT_EQ(fs::file_size(second), 64u * 1024);
}

}  // namespace
}  // namespace vx::desktop::gtk
