#pragma once
// TlsSession: the TLS client end of one stream, the cipher the stream transport writes and reads
// through. It checks the server's certificate chain and identity in the handshake; a failed
// check fails the handshake, and its text says which check failed.
#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "transport/tcp/StreamCipher.hpp"
#include "transport/tls/TlsIdentity.hpp"

namespace vx {

class TlsSession final : public StreamCipher {
 public:
  // Null, with the reason in `failure`, when the session cannot be set up.
  static std::unique_ptr<TlsSession> connect(SSL_CTX* context, int socket, const TlsIdentity& server,
                                             std::string& failure);
  ~TlsSession() override;
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  Progress handshake() override;
  std::size_t write(const char* data, std::size_t size, Progress& progress) override;
  std::size_t read(char* buffer, std::size_t size, Progress& progress) override;
  bool hasBufferedInput() const override;
  std::string failure() const override { return failure_; }

 private:
  TlsSession(SSL* ssl, std::string serverName) : ssl_(ssl), serverName_(std::move(serverName)) {}
  // Reads what an SSL call returned: progress to wait for, or the failure noted.
  Progress progressOf(int result, const char* what);

  SSL* const ssl_;
  const std::string serverName_;
  std::string failure_;
};

}  // namespace vx
