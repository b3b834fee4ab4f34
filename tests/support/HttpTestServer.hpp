/*
 * The constructor binds the loopback listener to port 0 so the kernel picks a free port, reads
 * that port back, then starts one thread running serve. That thread handles connections one at a
 * time: accept, a TLS handshake when a context exists, readRequest, then, under mutex_, record the
 * request and take the next scripted reply, and finally answer. Answer and Requests are the test's
 * side of that shared state. One byte written to the wake pipe makes every later poll in the
 * thread return false, which ends serve and any read in progress.
 */
#pragma once
// An HTTP or HTTPS server for tests: it listens on a free port of 127.0.0.1, records every
// request it reads and answers each from a script (404 when the script is empty). HTTPS uses a
// self-signed certificate made when the server starts. The server thread stops and is joined
// when the object goes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vx::test {

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string RequestLine() const { return method + " " + target + " " + version; }
  // The first header of that name (any case), or nothing.
  std::optional<std::string> Header(const std::string& name) const {
    // Headers stay in received order, so with duplicate names the first one wins.
    for (const auto& [key, value] : headers) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return std::nullopt;
  }
};

struct HttpReply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool sendLength = true;  // false: the end of the connection ends the body
  bool hang = false;       // read the request, then answer nothing until the client goes

  // Brace initialisation leaves sendLength true and hang false, so these helpers always send a
  // Content-Length.
  static HttpReply Ok(std::string body) { return HttpReply{200, "OK", {}, std::move(body)}; }
  static HttpReply Status(int status, std::string reason) { return HttpReply{status, std::move(reason), {}, ""}; }
  static HttpReply Redirect(const std::string& location) {
    return HttpReply{302, "Found", {{"Location", location}}, ""};
  }
};

class HttpTestServer {
 public:
  enum class Scheme { Http, Https };

  explicit HttpTestServer(Scheme scheme = Scheme::Http) : scheme_(scheme) {
    // makeTls runs first, so a certificate failure throws before any socket or thread exists.
    if (scheme_ == Scheme::Https) makeTls();
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0 from the zeroing above, so bind lets the kernel choose a free port, which
    // getsockname then writes back into address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
      throw std::runtime_error("test HTTP server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, so serve sees listener_, wake_ and context_ already set.
    thread_ = std::thread([this] { serve(); });
  }

  ~HttpTestServer() {
    char stop = 1;
    // The byte is never read, so the wake end stays readable and the thread stops even from inside
    // a receive or before its next poll.
    [[maybe_unused]] ssize_t written = ::write(wake_[1], &stop, 1);
    // Joining before the closes keeps the thread from polling descriptors that are already closed.
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    if (context_) SSL_CTX_free(context_);
  }
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string Url(const std::string& path = "/") const {
    return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Queues the answer to the next request.
  void Answer(HttpReply reply) {
    std::lock_guard guard(mutex_);
    // Replies are used in queue order, one per request read; a reply is picked when a request
    // arrives, so one queued later does not apply to it.
    script_.push_back(std::move(reply));
  }
  std::vector<HttpRequest> Requests() {
    std::lock_guard guard(mutex_);
    // Returns a copy, so the test can read it while the thread keeps appending.
    return requests_;
  }

 private:
  // One accepted connection, plain or TLS.
  struct Connection {
    int fd;
    SSL* tls = nullptr;
    // Runs on every exit from the serve loop body, including a failed handshake, shutting TLS down
    // before its socket closes.
    ~Connection() {
      if (tls) {
        SSL_shutdown(tls);
        SSL_free(tls);
      }
      ::close(fd);
    }
  };

  void makeTls() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from a minute ago to a day ahead, so small clock differences do not make it rejected.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_EXTENSION* altName = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(certificate, altName, -1);
    X509_EXTENSION_free(altName);
    X509_sign(certificate, key, EVP_sha256());
    context_ = SSL_CTX_new(TLS_server_method());
    bool ready = key && context_ && SSL_CTX_use_certificate(context_, certificate) == 1 &&
                 SSL_CTX_use_PrivateKey(context_, key) == 1;
    // The context holds its own references once setup worked, so the local ones are freed in
    // either case.
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!ready) throw std::runtime_error("test HTTPS server has no certificate");
  }

  // Waits until `fd` is readable; false when the server is told to stop.
  bool waitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // Retries when poll fails, as when a signal interrupts it; with no timeout, only data or the
    // wake pipe end the wait.
    while (::poll(fds, 2, -1) < 0) {
    }
    // Stopping wins over data; any event on fd, including a hang-up or error, counts as readable,
    // and the following read then reports it.
    return !(fds[1].revents & POLLIN) && fds[0].revents;
  }

  ssize_t receive(Connection& connection, char* buffer, size_t size) {
    // TLS can hold decrypted bytes already taken from the socket, and polling would then wait for
    // more that may never come, so buffered data skips the wait.
    if (!(connection.tls && SSL_pending(connection.tls)) && !waitReadable(connection.fd)) return -1;
    if (connection.tls) return SSL_read(connection.tls, buffer, static_cast<int>(size));
    return ::recv(connection.fd, buffer, size, 0);
  }

  void sendAll(Connection& connection, const std::string& data) {
    if (connection.tls) {
      SSL_write(connection.tls, data.data(), static_cast<int>(data.size()));
      return;
    }
    for (size_t sent = 0; sent < data.size();) {
      // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process; a failed send
      // drops the rest of the reply.
      ssize_t n = ::send(connection.fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  std::optional<HttpRequest> readRequest(Connection& connection) {
    std::string data;
    char buffer[4096];
    size_t headEnd;
    // Reads until the blank line ending the head; a peer that closes or a server that stops first
    // yields no request.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = receive(connection, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      data.append(buffer, static_cast<size_t>(n));
    }
    HttpRequest request;
    std::string head = data.substr(0, headEnd);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    size_t space1 = first.find(' ');
    // The method ends at the first space and the version starts after the last, so for GET /x
    // HTTP/1.1 space1 is 3, space2 is 6 and target is the two bytes /x.
    size_t space2 = first.rfind(' ');
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    request.version = first.substr(space2 + 1);
    size_t length = 0;
    // lineEnd points at the CRLF before the line being read; the last line has no CRLF and is read
    // to the end of head.
    while (lineEnd != std::string::npos) {
      size_t next = head.find("\r\n", lineEnd + 2);
      std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      lineEnd = next;
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      // Only leading spaces are cut, so Host:   a gives a, and a value of only spaces becomes
      // empty.
      std::string value = line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos
                                          ? line.size()
                                          : line.find_first_not_of(' ', colon + 1));
      request.headers.emplace_back(line.substr(0, colon), value);
      // A later Content-Length replaces an earlier one; the loop below reads until at least that
      // many body bytes have arrived.
      if (strcasecmp(line.substr(0, colon).c_str(), "Content-Length") == 0) length = std::stoul(value);
    }
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < length) {
      ssize_t n = receive(connection, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      request.body.append(buffer, static_cast<size_t>(n));
    }
    return request;
  }

  void answer(Connection& connection, const HttpReply& reply) {
    // Reads and drops input until the client closes or the server stops, writing nothing.
    if (reply.hang) {
      char buffer[256];
      while (receive(connection, buffer, sizeof buffer) > 0) {
      }
      return;
    }
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [name, value] : reply.headers) text += name + ": " + value + "\r\n";
    if (reply.sendLength) text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    // Connection: close is always sent, so each connection carries exactly one request and reply.
    text += "Connection: close\r\n\r\n" + reply.body;
    sendAll(connection, text);
  }

  void serve() {
    while (waitReadable(listener_)) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Connection connection{fd};
      if (context_) {
        connection.tls = SSL_new(context_);
        SSL_set_fd(connection.tls, fd);
        if (SSL_accept(connection.tls) != 1) continue;  // the client refused the certificate
      }
      std::optional<HttpRequest> request = readRequest(connection);
      if (!request) continue;
      // The answer when the script is empty; the request is recorded either way.
      HttpReply reply = HttpReply::Status(404, "Not Found");
      {
        std::lock_guard guard(mutex_);
        requests_.push_back(*request);
        if (!script_.empty()) {
          reply = std::move(script_.front());
          script_.pop_front();
        }
      }
      // Answered outside the lock, so Answer and Requests are not held up by a slow or hanging
      // client, though other connections wait meanwhile.
      answer(connection, reply);
    }
  }

  Scheme scheme_;
  // Set only for HTTPS; serve runs TLS on a connection only when it is set.
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::deque<HttpReply> script_;       // guarded by mutex_
  std::vector<HttpRequest> requests_;  // guarded by mutex_
  std::thread thread_;                 // started last, joined first
};

// A port of 127.0.0.1 where nothing listens: bound, then let go.
inline std::uint16_t ClosedPort() {
  // Port 0 lets the kernel choose; after the close nothing listens there until something else
  // binds it, so a connection is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Proxies from the environment would take loopback requests elsewhere.
inline void ClearProxyEnvironment() {
  // Both spellings are cleared because programs read either; the change holds for this process and
  // whatever it starts afterwards.
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
}

}  // namespace vx::test
