#pragma once
// HTTP requests made off the UI thread; each answer is posted back to the UI loop.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vx::desktop {

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string userAgent;
  // Given to the web proxy only, never to the server.
  std::string proxyUser;
  std::string proxyPassword;
  std::chrono::milliseconds connectTimeout{0};
  std::chrono::milliseconds totalTimeout{0};
};

struct HttpResult {
  bool answered = false;  // false: name, connection, TLS, time-out or protocol failure
  long status = 0;
  std::string error;      // why it was not answered
};

class HttpClient {
 public:
  using Done = std::function<void(const HttpResult&)>;
  virtual ~HttpClient() = default;
  // Requests run one at a time in the order given; `done` runs on the UI thread.
  virtual void get(HttpRequest request, Done done) = 0;
};

}  // namespace vx::desktop
