/*
 * Queues each GET with its callback in arrival order. answer and fail finish the oldest request
 * and post its result to the loop, so the program sees the result only when the test runs posted
 * tasks. front, answer and fail each need at least one pending request.
 */
#pragma once
// Requests wait until the test answers them; the answer is posted like a real one.
#include <deque>

#include "desktop/core/ports/HttpClient.hpp"
#include "desktop/core/ports/UiLoop.hpp"
#include "tests/desktop/support/Journal.hpp"

namespace vx::desktop::test {

class FakeHttpClient final : public HttpClient {
 public:
  explicit FakeHttpClient(UiLoop& loop, Journal* journal = nullptr) : loop_(loop), journal_(journal) {}

  void get(HttpRequest request, Done done) override {
    if (journal_) journal_->add("GET " + request.url);
    pending_.push_back({std::move(request), std::move(done)});
  }

  std::size_t pending() const { return pending_.size(); }
  const HttpRequest& front() const { return pending_.front().request; }
  void answer(long status) { finish(HttpResult{true, status, {}}); }
  void fail() { finish(HttpResult{false, 0, "connection refused"}); }

 private:
  void finish(HttpResult result) {
    auto job = std::move(pending_.front());
    pending_.pop_front();
    loop_.post([done = std::move(job.done), result] { done(result); });
  }
  struct Job {
    HttpRequest request;
    Done done;
  };
  UiLoop& loop_;
  Journal* journal_;
  std::deque<Job> pending_;
};

}  // namespace vx::desktop::test
