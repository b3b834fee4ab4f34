#pragma once
// StreamCipher: what a secured stream puts between its connection and the socket. The stream
// transport knows only this interface; the TLS module implements it, so a plain TCP stream
// carries none and pays nothing for it.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace vx {

class StreamCipher {
 public:
  // The readiness a call that could not finish at once waits for, or how it ended.
  enum class Progress { kDone, kWantRead, kWantWrite, kFailed };

  virtual ~StreamCipher() = default;
  // Drives the handshake on a connected, non-blocking socket; kDone once the peer is verified.
  virtual Progress handshake() = 0;
  // Bytes taken (> 0), or 0 with `progress` telling why none were.
  virtual std::size_t write(const char* data, std::size_t size, Progress& progress) = 0;
  // Bytes read (> 0), 0 at an orderly close, or 0 with `progress` kWantRead/kWantWrite/kFailed.
  virtual std::size_t read(char* buffer, std::size_t size, Progress& progress) = 0;
  // Decrypted bytes already held, which the socket will not report as readable.
  virtual bool hasBufferedInput() const = 0;
  // Why the handshake or the stream failed, as a user reads it.
  virtual std::string failure() const = 0;
};

// Makes the cipher of each outgoing stream of one transport.
class StreamSecurity {
 public:
  virtual ~StreamSecurity() = default;
  // A client session on `socket`, which checks the server against the name it was set up for.
  // Null when no session can be made; `failure` then says why.
  virtual std::unique_ptr<StreamCipher> clientSession(int socket, std::string& failure) const = 0;
};

}  // namespace vx
