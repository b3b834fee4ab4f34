#pragma once
// Where the next SIP message of a byte stream ends. The header block is read from its start,
// line by line, and only a header named Content-Length (or its compact form l), in any case,
// gives the body's length; nothing in a body or a URL can be mistaken for it.
#include <cstddef>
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

// Looks at the start of `buffer` only. A message (header block and body) longer than `maxBytes`
// is invalid as soon as that is known, so a caller never needs to keep more than `maxBytes` of
// an unfinished message.
StreamFrame findMessageEnd(std::string_view buffer, std::size_t maxBytes = tcp::kMaxMessageBytes);

}  // namespace vx
