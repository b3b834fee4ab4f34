#pragma once
// Where the next SIP message of a byte stream ends. The header block is read from its start,
// line by line, and only a header named Content-Length (or its compact form l), in any case,
// gives the body's length; nothing in a body or a URL can be mistaken for it.
#include <cstddef>
#include <optional>
#include <string_view>

#include "transport/tcp/TcpLimits.hpp"

namespace vx {

struct StreamFrame {
  enum class Status {
    kIncomplete,  // more bytes are needed
    kComplete,    // the first `length` bytes are one message
    kKeepAlive,   // the first `length` bytes are blank lines between messages, to be dropped
    kInvalid,     // the stream cannot be framed: a bad or too large length, or a message past the limit
  };
  Status status;
  std::size_t length;
};

// The framing of one stream, resumed where the last look stopped: a message that arrives in
// many small pieces costs time in proportion to its bytes, not to its bytes times its pieces.
class StreamFramer {
 public:
  // A message (header block and body) longer than `maxBytes` is invalid as soon as that is
  // known, so a caller never needs to keep more than `maxBytes` of an unfinished message.
  explicit StreamFramer(std::size_t maxBytes = tcp::kMaxMessageBytes) : maxBytes_(maxBytes) {}

  // The first frame of `buffer`. While the answer is kIncomplete the next call must be given the
  // same bytes again, with more after them; after any other answer the caller drops the frame (or,
  // when invalid, the stream) and the next call starts afresh on what follows.
  StreamFrame next(std::string_view buffer);
  // Forgets an unfinished message, for a buffer that was thrown away.
  void reset() { *this = StreamFramer(maxBytes_); }

 private:
  // Reads whole header lines from scanned_ on; false while the blank line ending them is not in
  // the buffer, or (with `invalid` set) when the block cannot be framed.
  bool scanHeaders(std::string_view buffer, bool& invalid);
  StreamFrame finish(StreamFrame frame);

  std::size_t maxBytes_;
  std::size_t scanned_ = 0;             // where the next unread header line starts
  std::size_t searched_ = 0;            // how far the next line end has been looked for
  bool startLineSeen_ = false;
  std::optional<std::size_t> length_;   // the body's, once a header gave it
  std::optional<std::size_t> bodyStart_;  // once the header block has ended
};

// The first frame of a whole buffer, looked at afresh.
StreamFrame findMessageEnd(std::string_view buffer, std::size_t maxBytes = tcp::kMaxMessageBytes);

}  // namespace vx
