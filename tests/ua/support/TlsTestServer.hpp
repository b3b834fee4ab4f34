#pragma once
// A TLS server of the test's own on a free port of 127.0.0.1: it takes one stream at a time with
// the certificate it was given, and keeps the server name the client asked for and every byte
// the client sent, decrypted, for the test to read. It never answers.
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "tests/transport/tcp/RawTcp.hpp"

namespace vx::test {

class TlsTestServer {
 public:
  TlsTestServer(const std::string& certificate, const std::string& key)
      : context_(SSL_CTX_new(TLS_server_method())), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The session writes through the plain descriptor: a client gone mid-write must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    ready_ = SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) == 1 &&
             SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) == 1;
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    ready_ = ready_ && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(listener_, 4) == 0 &&
             ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~TlsTestServer() {
    // Shutting the sockets down ends the thread's blocking accept or read.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (int client = client_.load(); client >= 0) ::shutdown(client, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  std::string received() const {
    std::lock_guard guard(lock_);
    return received_;
  }
  // The server name indication of the last handshake; empty when none was sent.
  std::string serverName() const {
    std::lock_guard guard(lock_);
    return serverName_;
  }

 private:
  void run() {
    while (!stop_) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      client_ = client;
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, client);
      if (SSL_accept(ssl) == 1) {
        {
          std::lock_guard guard(lock_);
          const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
          serverName_ = name ? name : "";
        }
        char buffer[4096];
        for (int count; (count = SSL_read(ssl, buffer, sizeof buffer)) > 0;) {
          std::lock_guard guard(lock_);
          received_.append(buffer, static_cast<std::size_t>(count));
        }
      }
      SSL_free(ssl);
      client_ = -1;
      ::close(client);
    }
  }

  SSL_CTX* const context_;
  const int listener_;
  bool ready_ = false;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> client_{-1};
  mutable std::mutex lock_;  // guards received_ and serverName_
  std::string received_;
  std::string serverName_;
  std::thread thread_;
};

}  // namespace vx::test
