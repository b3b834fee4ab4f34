/*
 * Sends one HTTP or HTTPS request per Send through a single reused curl easy handle and returns
 * the status code, or 0 on any failure. Transfer holds the state of one request for the write,
 * header and progress callbacks. These fill body_ with the answer and cookies_ with the last
 * answer's Set-Cookie pairs, and they end a transfer that grows too big or stalls. log copies each
 * step to the log channel and to logText_. Send clears all three at its start, so they always
 * describe only the latest request.
 */
#include "runtime/http/CVXHttpClient.hpp"

#include <curl/curl.h>
#include <strings.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "runtime/http/HttpConfig.hpp"
#include "runtime/log/Log.hpp"

namespace vx {

using namespace httpconfig;

namespace {

using Clock = std::chrono::steady_clock;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// One URL part, or nothing when the URL has no such part.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
  std::unique_ptr<char, TextDeleter> text(raw);
  return std::string(text.get());
}

bool appendHeader(HeaderList& list, const std::string& line) {
  // curl_slist_append returns the list's head, or null on failure, in which case the old list
  // stays owned and intact. The head is released before reset because it is part of the grown
  // list, and resetting without the release would free it.
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  list.release();
  list.reset(grown);
  return true;
}

bool isCookieAttribute(std::string_view name) {
  for (const char* attribute : kCookieAttributes) {
    // Matches whole names only and ignores case.
    if (name.size() == std::strlen(attribute) && strncasecmp(name.data(), attribute, name.size()) == 0) return true;
  }
  return false;
}

// libcurl is set up once per process, before any thread can race on it.
bool curlReady() {
  // A function-local static is initialised once even when threads race, and a failed init is
  // cached: every client made afterwards has a null handle, so Send fails with CURLE_FAILED_INIT.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

// What the callbacks of one request share.
struct CVXHttpClient::Transfer {
  CVXHttpClient* client;
  CURL* curl;
  Clock::time_point lastActivity = Clock::now();
  curl_off_t moved = 0;
  bool sized = false;
  bool tooBig = false;
  bool stalled = false;

  static size_t write(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::string& body = self->client->body_;
    size_t bytes = size * count;
    // Content-Length is read only on the first chunk, and the body is reserved only when the
    // announced length fits within kMaxBodyBytes.
    if (!self->sized) {
      self->sized = true;
      curl_off_t length = -1;
      if (curl_easy_getinfo(self->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
        self->client->log(LOG_INFO, "Resize buffer to %lu.", static_cast<unsigned long>(length));
        if (static_cast<size_t>(length) <= kMaxBodyBytes) body.reserve(static_cast<size_t>(length) + 1);
      } else {
        self->client->log(LOG_INFO, "Resize buffer to default size (%lu).", static_cast<unsigned long>(kBodyStep));
      }
    }
    // For example, with 900 bytes kept, a 200-byte chunk and a 1000-byte limit, the chunk is
    // refused. Returning fewer bytes than offered makes curl abort with a write error, and tooBig
    // lets Send report the real cause.
    if (body.size() + bytes > kMaxBodyBytes) {
      self->tooBig = true;
      return 0;  // ends the transfer with a write error
    }
    body.append(data, bytes);
    self->client->log(LOG_INFO, "%lu data read. Resize buffer to %lu.", static_cast<unsigned long>(body.size()),
                      static_cast<unsigned long>(body.size() + kBodyStep));
    return bytes;
  }

  static size_t header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Each answer of a redirection chain starts with its status line: keep the last one's cookies.
    if (line.starts_with("HTTP/")) self->client->cookies_.clear();
    constexpr std::string_view kSetCookie = "set-cookie:";
    if (line.size() > kSetCookie.size() && strncasecmp(line.data(), kSetCookie.data(), kSetCookie.size()) == 0) {
      // At most kMaxCookieHeader bytes of the value are read; the line's CR LF is stripped before
      // it is split into pairs.
      std::string_view value = line.substr(kSetCookie.size(), kMaxCookieHeader);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
      self->client->readCookies(value);
    }
    return size * count;
  }

  // The transfer time-out bounds every pause once connected (the connect time-out bounds what
  // comes before): it restarts whenever a byte moves either way.
  static int progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* self = static_cast<Transfer*>(user);
    Clock::time_point now = Clock::now();
    curl_off_t connected = 0;
    curl_easy_getinfo(self->curl, CURLINFO_PRETRANSFER_TIME_T, &connected);
    // Before the request is sent, PRETRANSFER_TIME is 0, so the clock keeps restarting and the
    // connect time-out alone applies.
    if (connected == 0 || downloaded + uploaded != self->moved) {
      self->moved = downloaded + uploaded;
      self->lastActivity = now;
      return 0;
    }
    // For example, with transferTimeout_ at 30000, thirty seconds after connecting without a byte
    // moving either way, the callback returns 1. curl then aborts the transfer, and stalled makes
    // Send report a time-out.
    if (now - self->lastActivity > std::chrono::milliseconds(self->client->transferTimeout_)) {
      self->stalled = true;
      return 1;
    }
    return 0;
  }
};

CVXHttpClient::CVXHttpClient(unsigned long connectTimeout, unsigned long transferTimeout)
    : curl_(curlReady() ? curl_easy_init() : nullptr),
      connectTimeout_(connectTimeout),
      transferTimeout_(transferTimeout) {}

CVXHttpClient::~CVXHttpClient() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

void CVXHttpClient::log(int level, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // vsnprintf truncates each line to 511 characters, so an over-long message is cut instead of
  // overflowing.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Log(kChannel, level, "%s", line);
  logText_ += line;
  logText_ += '\n';
}

void CVXHttpClient::readCookies(std::string_view header) {
  // Splits on ';' and trims leading blanks from each name. For "id=42; HttpOnly", cookies_ gets id
  // with value 42, and HttpOnly is dropped for having no '='. A pair with an empty name, such as
  // "=x", is skipped, and a repeated name keeps its last value.
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view item = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    size_t start = item.find_first_not_of(" \t");
    size_t equals = item.find('=');
    if (start == std::string_view::npos || equals == std::string_view::npos || equals <= start) continue;
    std::string_view name = item.substr(start, equals - start);
    if (isCookieAttribute(name)) continue;
    cookies_[std::string(name)] = std::string(item.substr(equals + 1));
  }
}

int CVXHttpClient::Send(std::string_view url, bool useGet, std::string_view contentType, std::string_view body,
                        bool ignoreCertificateErrors) {
  body_.clear();
  cookies_.clear();
  logText_.clear();
  // Every failure path returns 0 and leaves no partial body behind.
  auto fail = [&](unsigned long error, const char* detail) {
    body_.clear();
    log(LOG_ERROR, "Request failed with the winnet error %lu.", error);
    if (detail && *detail) log(LOG_WARNING, "%s", detail);
    return 0;
  };
  auto* curl = static_cast<CURL*>(curl_);
  if (!curl) return fail(CURLE_FAILED_INIT, "The HTTP library could not be started.");

  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return fail(CURLE_URL_MALFORMAT, "The address is not a URL.");
  }
  std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME).value_or("");
  bool secure = scheme == "https";
  if (!secure && scheme != "http") return fail(CURLE_UNSUPPORTED_PROTOCOL, "Only http and https addresses are served.");
  std::optional<std::string> query = urlPart(parsed.get(), CURLUPART_QUERY);

  // A POST names the path alone; its query travels as the body unless a body is given.
  std::string postBody;
  if (!useGet) {
    postBody = !body.empty() ? std::string(body) : query.value_or("");
    curl_url_set(parsed.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0);
  }
  std::optional<std::string> target = urlPart(parsed.get(), CURLUPART_URL);
  if (!target) return fail(CURLE_URL_MALFORMAT, "The address is not a URL.");

  HeaderList headers;
  bool headersMade = appendHeader(headers, "Accept:");  // "Accept:" alone keeps the header out
  if (!useGet) headersMade = headersMade && appendHeader(headers, "Content-Type: " + std::string(contentType));
  if (!headersMade) return fail(CURLE_OUT_OF_MEMORY, "");

  Transfer transfer{this, curl};
  char errorText[CURL_ERROR_SIZE] = "";
  // Clears the options of the previous request, whose header list and callback data pointed at
  // objects of that request's stack frame.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, target->c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kAgent);
  // Keeps libcurl from using signals for its time-outs, which would disturb other threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  // An https request follows redirects only to https, while an http request may follow to either
  // scheme.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout_));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, ignoreCertificateErrors ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, ignoreCertificateErrors ? 0L : 2L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  if (useGet) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody.c_str());
  }

  // headers, postBody, errorText and transfer all live on this stack frame and must stay alive
  // until perform returns.
  CURLcode result = curl_easy_perform(curl);
  log(LOG_INFO, "HttpSendRequest return %s.", result == CURLE_OK ? "true" : "false");
  if (result != CURLE_OK) {
    if (transfer.tooBig) return fail(result, "The answer is bigger than the client keeps.");
    if (transfer.stalled) return fail(CURLE_OPERATION_TIMEDOUT, "The server stopped answering.");
    return fail(result, errorText[0] ? errorText : curl_easy_strerror(result));
  }
  long status = 0;
  // A zero status means no response line was read, and the call is treated as a failure.
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0) {
    body_.clear();
    log(LOG_ERROR, "HttpQueryInfo request failed with the winnet error %lu.", static_cast<unsigned long>(result));
    return 0;
  }
  log(LOG_INFO, "Final resize buffer to %lu.", static_cast<unsigned long>(body_.size() + 1));
  return static_cast<int>(status);
}

bool CVXHttpClient::Post(std::string_view url, bool useGet, bool ignoreCertificateErrors) {
  // True only for status 200; any other status, including other 2xx codes, counts as failure.
  return Send(url, useGet, useGet ? "" : kFormContentType, "", ignoreCertificateErrors) == 200;
}

// Returns the raw status code, or 0 when the request failed before any status was read.
int CVXHttpClient::Get(std::string_view url, bool ignoreCertificateErrors) {
  return Send(url, true, "", "", ignoreCertificateErrors);
}

}  // namespace vx
