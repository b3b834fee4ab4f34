/*
 * Runs status-only HTTP GET requests on one worker thread that owns a queue of jobs. get() appends
 * a job under the mutex and wakes the worker; run() takes jobs in order; perform() does a blocking
 * libcurl transfer that throws the body away. Each result is posted to the UI loop for the job's
 * callback. The mutex and stopping_ are shared by all of these and by the progress callback, which
 * is how the destructor aborts a transfer under way. Jobs still queued at destruction are dropped,
 * and their callbacks never run.
 */
#include "desktop/gtk/CurlHttpClient.hpp"

#include <curl/curl.h>
#include <pthread.h>

#include <cstdio>
#include <memory>

namespace vx::desktop::gtk {

namespace {

// Where the system's certificate authorities live on Debian.
constexpr const char* kSystemCaPath = "/etc/ssl/certs";

// Reports every byte as handled, so libcurl keeps going and the body is discarded; only the status
// is read afterwards.
size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

CurlHttpClient::CurlHttpClient(UiLoop& loop, std::string extraCaFile)
    : loop_(loop), extraCaFile_(std::move(extraCaFile)) {
  // Global libcurl setup happens before the worker exists, and the matching cleanup runs only
  // after the destructor's join.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  worker_ = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  worker_.join();
  curl_global_cleanup();
}

void CurlHttpClient::get(HttpRequest request, Done done) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(Job{std::move(request), std::move(done)});
  }
  wake_.notify_one();
}

void CurlHttpClient::run() {
  pthread_setname_np(pthread_self(), "vx-http");
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // stopping_ is checked before the queue, so once destruction starts no new transfer begins
      // even if jobs were pushed meanwhile.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    HttpResult result = perform(job.request);
    // The lock is held across the check and the post: either the destructor sets stopping_ first
    // and nothing is posted, or the destructor waits until this post is done.
    std::lock_guard lock(mutex_);
    // The loop may already be ending; a destroyed client posts nothing more.
    if (stopping_) return;
    // The callback and a copy of the result move into the task, so done runs on the UI loop's
    // thread rather than on the worker.
    loop_.post([done = std::move(job.done), result] { done(result); });
  }
}

HttpResult CurlHttpClient::perform(const HttpRequest& request) {
  HttpResult result;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    result.error = "no curl handle";
    return result;
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& header : request.headers) {
    // release() hands the list to curl_slist_append, which returns the head of the grown list;
    // reset() takes it back, so the list is freed on every return path of perform().
    headers.reset(curl_slist_append(headers.release(), header.c_str()));
  }
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its timeouts, as a program with several threads needs.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discardBody);
  // curl_easy_setopt is variadic and reads a long for these options, hence the casts of the
  // durations' counts.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));
  // Stop a request under way as soon as the client is being destroyed.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION,
                   +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                     auto* client = static_cast<CurlHttpClient*>(self);
                     std::lock_guard lock(client->mutex_);
                     return client->stopping_ ? 1 : 0;
                   });
  if (!extraCaFile_.empty()) {
    // Setting CAINFO replaces libcurl's default bundle, so CAPATH brings the system's directory
    // back in; with no extra file, both keep libcurl's defaults.
    curl_easy_setopt(e, CURLOPT_CAINFO, extraCaFile_.c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, kSystemCaPath);
  }
  // The proxy comes from the environment (libcurl reads https_proxy and the others); the stored
  // proxy credentials go to the proxy alone, never to the server.
  if (!request.proxyUser.empty() || !request.proxyPassword.empty()) {
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  }
  CURLcode code = curl_easy_perform(e);
  long connectCode = 0;
  // This is checked before `code`: a 407 to the CONNECT counts as an answer even when the transfer
  // itself ended in an error.
  curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  if (connectCode == 407) {
    // A proxy that refuses the tunnel answers for the server.
    result.answered = true;
    result.status = connectCode;
    return result;
  }
  if (code != CURLE_OK) {
    result.error = curl_easy_strerror(code);
    std::fprintf(stderr, "vocarix-communicator: %s not answered: %s\n", request.url.c_str(), result.error.c_str());
    return result;
  }
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.status);
  result.answered = true;
  return result;
}

}  // namespace vx::desktop::gtk
