#pragma once
// The updater's transfers wait until the test answers them; a download's body is written to the
// file it was given, and every answer is posted like a real one.
#include <unistd.h>

#include <deque>

#include "desktop/core/ports/Downloader.hpp"
#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop::test {

class FakeDownloader final : public Downloader {
 public:
  explicit FakeDownloader(UiLoop& loop) : loop_(loop) {}

  void fetch(HttpRequest request, std::size_t limit, Done done) override {
    jobs_.push_back(Job{std::move(request), -1, limit, {}, std::move(done)});
  }
  void download(HttpRequest request, int fd, std::uint64_t limit, Progress progress, Done done) override {
    jobs_.push_back(Job{std::move(request), fd, limit, std::move(progress), std::move(done)});
  }
  void cancel() override { ++cancels; }

  std::size_t pending() const { return jobs_.size(); }
  const std::string& url() const { return jobs_.front().request.url; }
  const HttpRequest& front() const { return jobs_.front().request; }
  int fd() const { return jobs_.front().fd; }

  // The front request answers 200 with `body`.
  void answer(const std::string& body) { finish(HttpResult{true, 200, {}}, body, false); }
  void answerStatus(long status) { finish(HttpResult{true, status, {}}, {}, false); }
  void fail() { finish(HttpResult{false, 0, "connection refused"}, {}, false); }
  // The front download stops as a cancelled one does.
  void finishCancelled() { finish(HttpResult{false, 0, "cancelled"}, {}, true); }
  // Part of the front download arrives; `total` 0 when the answer gave no size.
  void deliver(const std::string& bytes, std::uint64_t total) {
    Job& job = jobs_.front();
    EXPECT_EQ(::write(job.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    job.written += bytes.size();
    DownloadProgress progress{job.written, total};
    loop_.post([report = job.progress, progress] { report(progress); });
  }

  int cancels = 0;

 private:
  struct Job {
    HttpRequest request;
    int fd;
    std::uint64_t limit;
    Progress progress;
    Done done;
    std::uint64_t written = 0;
  };
  void finish(HttpResult result, const std::string& body, bool cancelled) {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    Fetched fetched{result, body, cancelled, job.written};
    if (job.fd >= 0 && !cancelled && result.answered && job.written == 0 && !body.empty()) {
      EXPECT_EQ(::write(job.fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
      fetched.bytes = body.size();
      fetched.body.clear();
    }
    loop_.post([done = std::move(job.done), fetched] { done(fetched); });
  }
  UiLoop& loop_;
  std::deque<Job> jobs_;
};

}  // namespace vx::desktop::test
