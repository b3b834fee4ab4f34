#pragma once
// The updater's transfers with libcurl on a worker thread of their own, one at a time: HTTPS
// only, certificate and host checked, no redirect followed. Answers and progress are posted to
// the UI loop.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "desktop/core/ports/Downloader.hpp"
#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop::gtk {

class CurlDownloader final : public Downloader {
 public:
  // `extraCaFile` (may be empty) is trusted besides the system's authorities.
  CurlDownloader(UiLoop& loop, std::string extraCaFile);
  // Stops a transfer under way and joins the worker; nothing is posted after this.
  ~CurlDownloader() override;
  CurlDownloader(const CurlDownloader&) = delete;
  CurlDownloader& operator=(const CurlDownloader&) = delete;

  void fetch(HttpRequest request, std::size_t limit, Done done) override;
  void download(HttpRequest request, int fd, std::uint64_t limit, Progress progress, Done done) override;
  void cancel() override { cancelledThrough_ = lastDownload_.load(); }

 private:
  struct Job {
    HttpRequest request;
    int fd = -1;  // -1: the body is kept in memory
    std::uint64_t id = 0;  // downloads count from 1
    std::uint64_t limit = 0;
    Progress progress;
    Done done;
  };
  struct Transfer;
  void run();
  Fetched perform(const Job& job);
  void post(std::function<void()> task);

  UiLoop& loop_;
  const std::string extraCaFile_;
  // Downloads are numbered; those up to cancelledThrough_ stop.
  std::atomic<std::uint64_t> lastDownload_{0};
  std::atomic<std::uint64_t> cancelledThrough_{0};
  std::mutex mutex_;                    // guards jobs_ and stopping_
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace vx::desktop::gtk
