#include "transport/tls/TlsClientContext.hpp"

#include <openssl/err.h>

#include "runtime/log/Log.hpp"
#include "transport/tls/TlsLimits.hpp"
#include "transport/tls/TlsSession.hpp"

namespace vx {
namespace {

std::string lastError() {
  char text[256] = "unknown error";
  if (unsigned long code = ERR_peek_last_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

std::shared_ptr<TlsClientContext> TlsClientContext::create(const TlsClientSettings& settings, std::string& error) {
  std::optional<TlsIdentity> server = TlsIdentity::of(settings.serverName);
  if (!server) {
    error = "TLS: the server name \"" + settings.serverName + "\" cannot be checked against a certificate";
    return nullptr;
  }
  ERR_clear_error();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) {
    error = "TLS: no client context: " + lastError();
    return nullptr;
  }
  std::shared_ptr<TlsClientContext> made(new TlsClientContext(context, std::move(*server)));
  SSL_CTX_set_min_proto_version(context, tls::kMinProtocolVersion);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // A server's renegotiation would make a write wait for a read, which the stream's poll loop
  // would spin on; SIP has no use for one.
  SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
  // Output waits in the connection's buffer, which may move and is written a record at a time.
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_set_default_verify_paths(context) != 1) {
    Log(tls::kLogChannel, LOG_WARNING, "the system's CAs were not loaded: %s", lastError().c_str());
  }
  if (!settings.caFile.empty() && SSL_CTX_load_verify_locations(context, settings.caFile.c_str(), nullptr) != 1) {
    error = "TLS: the CA file " + settings.caFile + " cannot be read: " + lastError();
    return nullptr;
  }
  Log(tls::kLogChannel, LOG_INFO, "TLS client for %s, CA file %s", made->server_.name.c_str(),
      settings.caFile.empty() ? "(none)" : settings.caFile.c_str());
  return made;
}

TlsClientContext::~TlsClientContext() { SSL_CTX_free(context_); }

std::unique_ptr<StreamCipher> TlsClientContext::clientSession(int socket, std::string& failure) const {
  return TlsSession::connect(context_, socket, server_, failure);
}

}  // namespace vx
