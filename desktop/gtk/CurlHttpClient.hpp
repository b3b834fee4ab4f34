#pragma once
// HTTP requests on a worker thread of their own, one at a time; answers are posted to the UI loop.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "desktop/core/ports/HttpClient.hpp"
#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop::gtk {

class CurlHttpClient final : public HttpClient {
 public:
  // `extraCaFile` (may be empty) is trusted besides the system's authorities.
  CurlHttpClient(UiLoop& loop, std::string extraCaFile);
  // Aborts a request under way and joins the worker; no answer is posted after this.
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void get(HttpRequest request, Done done) override;

 private:
  struct Job {
    HttpRequest request;
    Done done;
  };
  void run();
  HttpResult perform(const HttpRequest& request);

  UiLoop& loop_;
  const std::string extraCaFile_;
  std::mutex mutex_;  // guards jobs_ and stopping_
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace vx::desktop::gtk
