/*
 * Runs HTTPS GET requests with libcurl on one worker thread, in queue order, and posts each result
 * and progress report back to the UiLoop. fetch keeps the body in memory; download streams it to a
 * file descriptor and takes a rising id, which cancelledThrough_ can stop. Transfer holds one
 * request's state for curl's write and progress callbacks, both run on the worker. The destructor
 * stops the worker, drops the queued jobs and turns every later post into a no-op.
 */
#include "desktop/gtk/CurlDownloader.hpp"

#include <curl/curl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "desktop/core/updater/DownloadMeter.hpp"
#include "desktop/core/updater/UpdaterDefaults.hpp"

namespace vx::desktop::gtk {

namespace {

constexpr const char* kSystemCaPath = "/etc/ssl/certs";

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Retries interrupted writes and loops over partial ones; a write of zero bytes counts as failure.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

// What one transfer's callbacks share.
struct CurlDownloader::Transfer {
  CurlDownloader& owner;
  const Job& job;
  CURL* easy;
  std::string body;
  std::uint64_t bytes = 0;
  std::optional<DownloadMeter> meter;
  bool cancelled = false;
  bool tooLarge = false;
  bool writeFailed = false;

  // Only downloads stop this way; fetches have fd -1 and stop only through stopping_.
  bool stopped() const { return job.fd >= 0 && job.id <= owner.cancelledThrough_; }

  static size_t onData(char* data, size_t size, size_t count, void* self) {
    // Returning fewer bytes than were given makes curl abort the transfer with a write error.
    return static_cast<Transfer*>(self)->take(data, size * count) ? size * count : 0;
  }

  bool take(const char* data, std::size_t size) {
    if (stopped()) {
      // The piece just read is not written.
      cancelled = true;
      return false;
    }
    // Example: limit 1000, 900 bytes so far and a 200-byte piece: the piece is refused and the
    // transfer ends as too large.
    if (bytes + size > job.limit) {
      tooLarge = true;
      return false;
    }
    bytes += size;
    if (job.fd < 0) {
      body.append(data, size);
      return true;
    }
    // An error page is no installer: it is counted, never written.
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return true;
    if (!meter) {
      curl_off_t length = -1;
      curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      // Sized from Content-Length when the server sends one, otherwise 0 for an unknown total.
      meter.emplace(length > 0 ? static_cast<std::uint64_t>(length) : 0);
    }
    if (std::optional<DownloadProgress> due = meter->add(size)) {
      // Posted only when the meter says a report is due; the callback is copied into the task.
      owner.post([report = job.progress, progress = *due] { report(progress); });
    }
    if (!writeAll(job.fd, data, size)) {
      writeFailed = true;
      return false;
    }
    return true;
  }
};

CurlDownloader::CurlDownloader(UiLoop& loop, std::string extraCaFile)
    : loop_(loop), extraCaFile_(std::move(extraCaFile)) {
  // Global init comes before the worker can make a handle; cleanup in the destructor comes after
  // the join.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  worker_ = std::thread([this] { run(); });
}

CurlDownloader::~CurlDownloader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  // A running download sees itself stopped at its next write or progress callback.
  cancelledThrough_ = UINT64_MAX;
  wake_.notify_all();
  worker_.join();
  curl_global_cleanup();
}

void CurlDownloader::fetch(HttpRequest request, std::size_t limit, Done done) {
  {
    std::lock_guard lock(mutex_);
    // Fetches take id 0 and fd -1.
    jobs_.push_back(Job{std::move(request), -1, 0, limit, {}, std::move(done)});
  }
  wake_.notify_one();
}

void CurlDownloader::download(HttpRequest request, int fd, std::uint64_t limit, Progress progress, Done done) {
  {
    std::lock_guard lock(mutex_);
    // A cancel is for the downloads queued before it, never for a later one.
    jobs_.push_back(Job{std::move(request), fd, ++lastDownload_, limit, std::move(progress), std::move(done)});
  }
  wake_.notify_one();
}

void CurlDownloader::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // The destructor sets stopping_ under this same mutex, so nothing reaches the loop once
  // destruction begins.
  if (!stopping_) loop_.post(std::move(task));
}

void CurlDownloader::run() {
  pthread_setname_np(pthread_self(), "vx-update");
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Stopping wins over jobs still queued.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, so new jobs can be queued meanwhile.
    Fetched result = perform(job);
    post([done = std::move(job.done), result = std::move(result)] { done(result); });
  }
}

Fetched CurlDownloader::perform(const Job& job) {
  Fetched result;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    result.result.error = "no curl handle";
    return result;
  }
  CURL* e = easy.get();
  Transfer transfer{*this, job, e, {}, 0, std::nullopt, false, false, false};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& header : job.request.headers) {
    // The growing list stays owned by headers, which outlives curl_easy_perform.
    headers.reset(curl_slist_append(headers.release(), header.c_str()));
  }
  curl_easy_setopt(e, CURLOPT_URL, job.request.url.c_str());
  // Nothing in the clear, no redirect anywhere else, and the certificate always checked.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, job.request.userAgent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Transfer::onData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  // Lets curl refuse an answer whose announced size is over the limit; take checks the bytes that
  // really arrive.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(job.limit));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(job.request.connectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(job.request.totalTimeout.count()));
  // Less than 1 byte per second for kDownloadStallTimeout seconds ends the transfer.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kDownloadStallTimeout.count()));
  // A transfer that stalls is stopped by the progress check below once cancelled or ending.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION,
                   +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                     auto* t = static_cast<Transfer*>(self);
                     if (t->stopped()) t->cancelled = true;
                     std::lock_guard lock(t->owner.mutex_);
                     return t->cancelled || t->owner.stopping_ ? 1 : 0;
                   });
  if (!extraCaFile_.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, extraCaFile_.c_str());
    // The extra CA file is used together with the system certificate folder.
    curl_easy_setopt(e, CURLOPT_CAPATH, kSystemCaPath);
  }
  if (!job.request.proxyUser.empty() || !job.request.proxyPassword.empty()) {
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, job.request.proxyUser.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, job.request.proxyPassword.c_str());
    // Proxy credentials are set only when given, and curl picks the authentication method.
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  }
  CURLcode code = curl_easy_perform(e);
  result.cancelled = transfer.cancelled;
  result.bytes = transfer.bytes;
  if (code != CURLE_OK) {
    // tooLarge and writeFailed explain an abort from take better than curl's own text.
    result.result.error = transfer.tooLarge ? "answer too large" : transfer.writeFailed ? "write failed" : curl_easy_strerror(code);
    return result;
  }
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.result.status);
  // answered means an HTTP status came back, whatever it is; the body stays empty for downloads.
  result.result.answered = true;
  result.body = std::move(transfer.body);
  // The last report, with what finally arrived.
  if (job.fd >= 0 && transfer.bytes > 0 && transfer.meter) {
    post([report = job.progress, progress = transfer.meter->progress()] { report(progress); });
  }
  return result;
}

}  // namespace vx::desktop::gtk
