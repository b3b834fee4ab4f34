#pragma once
// TlsClientContext: the TLS client side of one account. It trusts the system's CAs and, when
// one is given, the CAs of one more file; it takes TLS 1.2 or 1.3 only, and makes each outgoing
// stream's session check the server against the one name the account was given for it (the
// service host, as configured, or the domain whose SRV records named the server).
#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "transport/tcp/StreamCipher.hpp"
#include "transport/tls/TlsIdentity.hpp"

namespace vx {

struct TlsClientSettings {
  std::string serverName;  // the name the server's certificate must hold
  std::string caFile;      // PEM CAs trusted beside the system's; empty for none
};

class TlsClientContext final : public StreamSecurity {
 public:
  // Null, with a text for the user in `error`, when the server name cannot be checked or the
  // CA file cannot be read.
  static std::shared_ptr<TlsClientContext> create(const TlsClientSettings& settings, std::string& error);
  ~TlsClientContext() override;
  TlsClientContext(const TlsClientContext&) = delete;
  TlsClientContext& operator=(const TlsClientContext&) = delete;

  std::unique_ptr<StreamCipher> clientSession(int socket, std::string& failure) const override;

 private:
  TlsClientContext(SSL_CTX* context, TlsIdentity server) : context_(context), server_(std::move(server)) {}

  SSL_CTX* const context_;  // shared by the sessions, which take their own reference
  const TlsIdentity server_;
};

}  // namespace vx
