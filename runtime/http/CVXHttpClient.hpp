#pragma once
// A small synchronous HTTP/HTTPS client: one request at a time, the whole answer kept in
// memory. A client serves one caller and is not shared between threads.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace vx {

class CVXHttpClient {
 public:
  // Time-outs in milliseconds: connecting, and the longest pause while sending or receiving.
  CVXHttpClient(unsigned long connectTimeout, unsigned long transferTimeout);
  ~CVXHttpClient();
  CVXHttpClient(const CVXHttpClient&) = delete;
  CVXHttpClient& operator=(const CVXHttpClient&) = delete;

  // Sends one request over HTTP/1.0 and returns the answer's status, 0 when none was obtained
  // (no connection, a time-out, a refused certificate, a body too big, a broken answer).
  // A POST without a body sends the URL's query, without its "?", as the body and the path
  // alone in the request line. Certificates are checked unless `ignoreCertificateErrors`.
  int Send(std::string_view url, bool useGet, std::string_view contentType, std::string_view body,
           bool ignoreCertificateErrors);
  // A form POST (or a plain GET); true exactly when the status is 200.
  bool Post(std::string_view url, bool useGet, bool ignoreCertificateErrors);
  int Get(std::string_view url, bool ignoreCertificateErrors);

  // The last answer's body, followed by one zero byte; valid until the next Send.
  const char* Body() const { return body_.c_str(); }
  std::size_t BodySize() const { return body_.size(); }
  // Cookies the last answer set, by name.
  const std::map<std::string, std::string>& Cookies() const { return cookies_; }
  // The client's own log lines of the last request, one per line.
  const std::string& LogText() const { return logText_; }

 private:
  struct Transfer;
  void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void readCookies(std::string_view header);

  void* curl_;  // one handle for the client's life, reset before each request
  unsigned long connectTimeout_;
  unsigned long transferTimeout_;
  std::string body_;
  std::map<std::string, std::string> cookies_;
  std::string logText_;
};

}  // namespace vx
