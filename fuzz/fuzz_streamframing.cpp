// libFuzzer target of stream framing: whatever the bytes, a message found is within the buffer
// and the limit, no shorter piece of it counts as a message, a wait for more bytes never passes
// the limit, and a keep-alive is nothing but line ends. The same bytes arriving in pieces (their
// sizes read from the input's end backwards) and framed where each look stopped give the same
// messages, and the same verdict on the stream, as the whole buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/AbortOnAssert.hpp"
#include "transport/tcp/StreamFraming.hpp"

namespace {

// Small, so that inputs of a few hundred bytes reach the limit.
constexpr std::size_t kLimit = 512;

// Pieces of 1 to this many bytes.
constexpr std::size_t kLargestPiece = 32;

using Status = vx::StreamFrame::Status;

[[noreturn]] void fail(const char* property, std::string_view text) {
  std::fprintf(stderr, "%s broken by <%.*s>\n", property, static_cast<int>(text.size()), text.data());
  std::abort();
}

struct Cut {
  std::vector<std::string_view> messages;
  bool invalid = false;
};

// Cuts frames off the front of `buffer` with `framer` until it needs more bytes or gives up; the
// bytes it cut are dropped from the buffer's front.
void cutFrames(vx::StreamFramer& framer, std::string_view stream, std::size_t& consumed, std::size_t received, Cut& cut) {
  for (;;) {
    std::string_view buffer = stream.substr(consumed, received - consumed);
    vx::StreamFrame frame = framer.next(buffer);
    if (frame.status == Status::kIncomplete) return;
    if (frame.status == Status::kInvalid) {
      cut.invalid = true;
      return;
    }
    if (frame.status == Status::kComplete) cut.messages.push_back(buffer.substr(0, frame.length));
    consumed += frame.length;
  }
}

void checkPieces(std::string_view stream) {
  Cut whole;
  vx::StreamFramer wholeFramer(kLimit);
  std::size_t consumed = 0;
  cutFrames(wholeFramer, stream, consumed, stream.size(), whole);

  Cut pieces;
  vx::StreamFramer framer(kLimit);
  consumed = 0;
  for (std::size_t received = 0, i = 0; received < stream.size() && !pieces.invalid; ++i) {
    std::size_t piece = static_cast<unsigned char>(stream[stream.size() - 1 - i % stream.size()]) % kLargestPiece + 1;
    received = std::min(stream.size(), received + piece);
    cutFrames(framer, stream, consumed, received, pieces);
  }
  if (pieces.messages != whole.messages || pieces.invalid != whole.invalid) fail("pieces cut as the whole", stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::fuzz::abortOnAssert();  // the framer asserts that a resumed look is given the bytes it saw
  std::string_view buffer(reinterpret_cast<const char*>(data), size);
  checkPieces(buffer);
  vx::StreamFrame frame = vx::findMessageEnd(buffer, kLimit);
  switch (frame.status) {
    case Status::kComplete: {
      if (frame.length == 0 || frame.length > size || frame.length > kLimit) fail("message within bounds", buffer);
      std::string_view message = buffer.substr(0, frame.length);
      vx::StreamFrame alone = vx::findMessageEnd(message, kLimit);
      if (alone.status != Status::kComplete || alone.length != frame.length) fail("message frames alone", buffer);
      for (std::size_t cut : {frame.length - 1, frame.length / 2}) {
        if (cut > 0 && vx::findMessageEnd(message.substr(0, cut), kLimit).status != Status::kIncomplete) {
          fail("a piece is no message", buffer);
        }
      }
      break;
    }
    case Status::kKeepAlive:
      if (frame.length == 0 || frame.length > size) fail("keep-alive within bounds", buffer);
      for (char c : buffer.substr(0, frame.length)) {
        if (c != '\r' && c != '\n') fail("keep-alive of line ends only", buffer);
      }
      break;
    case Status::kIncomplete:
      if (size >= kLimit) fail("no wait past the limit", buffer);
      break;
    case Status::kInvalid:
      break;
  }
  return 0;
}
