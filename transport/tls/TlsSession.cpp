/*
 * Builds one OpenSSL client session per stream over a socket BIO of its own. It sets up the
 * identity check: an IP check for an address, or a host check plus server name indication for a
 * host name. Handshake, write and read results become Progress values for the stream's poll loop.
 * On failure, progressOf stores a one-line reason, preferring a certificate verify error, then the
 * OpenSSL error queue, then a closed stream.
 */
#include "transport/tls/TlsSession.hpp"

#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "runtime/log/Log.hpp"
#include "transport/tls/TlsLimits.hpp"

namespace vx {
namespace {

// A socket BIO that never raises SIGPIPE: a peer that closed its end must not end the process
// the phone runs in, and the host's signal handling is not ours to change.
int socketWrite(BIO* bio, const char* data, int size) {
  // Clearing first keeps a retry flag from an earlier call from being read as this call's outcome.
  BIO_clear_retry_flags(bio);
  for (;;) {
    ssize_t sent = ::send(*static_cast<int*>(BIO_get_data(bio)), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<int>(sent);
    if (errno == EINTR) continue;
    // The retry flag makes SSL_get_error report WANT_WRITE instead of a hard failure.
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return -1;
  }
}

int socketRead(BIO* bio, char* buffer, int size) {
  BIO_clear_retry_flags(bio);
  for (;;) {
    ssize_t count = ::recv(*static_cast<int*>(BIO_get_data(bio)), buffer, static_cast<std::size_t>(size), 0);
    if (count >= 0) return static_cast<int>(count);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
    return -1;
  }
}

// Only a flush reports success; every other control command returns 0.
long socketControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int socketDestroy(BIO* bio) {
  // Frees the heap copy of the socket number made in connect; the socket itself is not closed
  // here.
  delete static_cast<int*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

const BIO_METHOD* socketMethod() {
  // Built once, shared by every session and never freed.
  static BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vx stream socket");
    BIO_meth_set_write(made, socketWrite);
    BIO_meth_set_read(made, socketRead);
    BIO_meth_set_ctrl(made, socketControl);
    BIO_meth_set_destroy(made, socketDestroy);
    return made;
  }();
  return method;
}

// One line fit for a reason phrase: printable, no line breaks, not too long.
std::string phrase(std::string text) {
  // Control characters become spaces, so "a\r\nb" becomes "a  b" and cannot break the reason
  // phrase onto another line.
  std::replace_if(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }, ' ');
  // The text is cut to kMaxFailureTextBytes.
  if (text.size() > tls::kMaxFailureTextBytes) text.resize(tls::kMaxFailureTextBytes);
  return text;
}

}  // namespace

std::unique_ptr<TlsSession> TlsSession::connect(SSL_CTX* context, int socket, const TlsIdentity& server,
                                                std::string& failure) {
  SSL* ssl = SSL_new(context);
  BIO* bio = ssl ? BIO_new(socketMethod()) : nullptr;
  if (!bio) {
    if (ssl) SSL_free(ssl);
    failure = "TLS session could not be made";
    return nullptr;
  }
  BIO_set_data(bio, new int(socket));
  BIO_set_init(bio, 1);
  // The one BIO serves both directions, and the SSL object now owns it, so SSL_free releases it.
  SSL_set_bio(ssl, bio, bio);
  // The session owns ssl from here, so the failure return below frees it through the destructor.
  std::unique_ptr<TlsSession> session(new TlsSession(ssl, server.name));
  X509_VERIFY_PARAM* check = SSL_get0_param(ssl);
  // Refuses wildcards that are only part of a label, such as "f*.example.com".
  X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An address gets only an IP check and no server name indication; a host name needs both its
  // host check and its indication set.
  bool set = server.kind == TlsIdentity::Kind::kAddress
                 ? X509_VERIFY_PARAM_set1_ip_asc(check, server.name.c_str()) == 1
                 : SSL_set1_host(ssl, server.name.c_str()) == 1 &&
                       SSL_set_tlsext_host_name(ssl, server.name.c_str()) == 1;
  if (!set) {
    failure = "TLS session for " + server.name + " could not be set up";
    return nullptr;
  }
  // Client mode: the first handshake call sends the opening message.
  SSL_set_connect_state(ssl);
  return session;
}

TlsSession::~TlsSession() { SSL_free(ssl_); }

StreamCipher::Progress TlsSession::handshake() {
  // Emptying the error queue first means progressOf's ERR_peek_last_error sees only this call's
  // errors.
  ERR_clear_error();
  return progressOf(SSL_do_handshake(ssl_), "handshake");
}

std::size_t TlsSession::write(const char* data, std::size_t size, Progress& progress) {
  ERR_clear_error();
  // SSL_write takes an int, so a larger buffer is written in pieces.
  int result = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
  progress = progressOf(result, "write");
  return result > 0 ? static_cast<std::size_t>(result) : 0;
}

std::size_t TlsSession::read(char* buffer, std::size_t size, Progress& progress) {
  ERR_clear_error();
  int result = SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
  // An orderly close gives kDone with 0 bytes, so the caller must treat 0 with kDone as end of
  // stream.
  if (result <= 0 && SSL_get_error(ssl_, result) == SSL_ERROR_ZERO_RETURN) {
    progress = Progress::kDone;  // the peer closed the session in order
    return 0;
  }
  progress = progressOf(result, "read");
  return result > 0 ? static_cast<std::size_t>(result) : 0;
}

// Decrypted bytes already held here do not make the socket readable, so the poll loop must ask
// before waiting.
bool TlsSession::hasBufferedInput() const { return SSL_pending(ssl_) > 0; }

StreamCipher::Progress TlsSession::progressOf(int result, const char* what) {
  if (result > 0) return Progress::kDone;
  const int error = SSL_get_error(ssl_, result);
  if (error == SSL_ERROR_WANT_READ) return Progress::kWantRead;
  if (error == SSL_ERROR_WANT_WRITE) return Progress::kWantWrite;
  // The verify result is checked first, so a refused certificate is reported as such rather than
  // as a generic handshake error.
  const long verified = SSL_get_verify_result(ssl_);
  if (verified != X509_V_OK) {
    failure_ = phrase("TLS: certificate of " + serverName_ + " refused: " + X509_verify_cert_error_string(verified));
  } else if (unsigned long code = ERR_peek_last_error(); code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    failure_ = phrase("TLS " + std::string(what) + " with " + serverName_ + " failed: " + text);
  } else {
    // Neither a verify error nor a queued error: the failure is reported as the server closing the
    // stream.
    failure_ = phrase("TLS " + std::string(what) + " with " + serverName_ + " failed: the server closed the stream");
  }
  Log(tls::kLogChannel, LOG_ERROR, "%s", failure_.c_str());
  return Progress::kFailed;
}

}  // namespace vx
