#pragma once
// HTTPS transfers of the updater, made off the UI thread one at a time: small resources into
// memory, and a large one into a file with progress. Every answer and progress report is posted
// to the UI loop.
#include <cstdint>
#include <functional>
#include <string>

#include "desktop/core/ports/HttpClient.hpp"

namespace vx::desktop {

struct DownloadProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;  // 0: the answer did not say its size
};

struct Fetched {
  HttpResult result;
  std::string body;        // fetch: the whole answer
  bool cancelled = false;  // download: stopped by cancel()
  std::uint64_t bytes = 0; // download: bytes written to the file
};

class Downloader {
 public:
  using Done = std::function<void(const Fetched&)>;
  using Progress = std::function<void(const DownloadProgress&)>;
  virtual ~Downloader() = default;
  // Only "https:" with the certificate checked; no redirect is followed. An answer longer than
  // `limit` bytes fails.
  virtual void fetch(HttpRequest request, std::size_t limit, Done done) = 0;
  // The answer's body goes to `fd`, written piece by piece; `progress` runs whenever a report is
  // due and once at the end. More than `limit` bytes fail.
  virtual void download(HttpRequest request, int fd, std::uint64_t limit, Progress progress, Done done) = 0;
  // Stops a download under way; its answer reports `cancelled`. Safe from the UI thread.
  virtual void cancel() = 0;
};

}  // namespace vx::desktop
