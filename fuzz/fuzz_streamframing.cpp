// libFuzzer target of stream framing: whatever the bytes, a message found is within the buffer
// and the limit, no shorter piece of it counts as a message, a wait for more bytes never passes
// the limit, and a keep-alive is nothing but line ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "transport/tcp/StreamFraming.hpp"

namespace {

// Small, so that inputs of a few hundred bytes reach the limit.
constexpr std::size_t kLimit = 512;

[[noreturn]] void fail(const char* property, std::string_view text) {
  std::fprintf(stderr, "%s broken by <%.*s>\n", property, static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view buffer(reinterpret_cast<const char*>(data), size);
  using Status = vx::StreamFrame::Status;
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
