// Framing of a SIP byte stream: where the first message ends, or why the stream cannot go on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/tcp/StreamFraming.hpp"

namespace vx {
namespace {

using Status = StreamFrame::Status;

const std::string kHead = "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP 1.2.3.4\r\nCall-ID: x\r\n";

struct Case {
  const char* name;
  std::string buffer;
  Status status;
  std::size_t length;  // for kComplete and kKeepAlive
};

TEST(StreamFraming, FindsTheEndOfTheFirstMessageOrSaysWhyNot) {
  const std::string body = "v=0\r\n";
  const std::string huge = std::to_string(1000000000000ULL);
  const std::vector<Case> cases = {
      {"no length ends at the blank line", kHead + "\r\nNEXT", Status::kComplete, kHead.size() + 2},
      {"length counts the body", kHead + "Content-Length: 5\r\n\r\n" + body + "NEXT", Status::kComplete,
       kHead.size() + 21 + 5},
      {"no blank after the colon", kHead + "Content-Length:5\r\n\r\n" + body, Status::kComplete, kHead.size() + 20 + 5},
      {"compact form in any case", kHead + "L :5\r\n\r\n" + body, Status::kComplete, kHead.size() + 8 + 5},
      {"blanks around the value", kHead + "content-length: \t5 \r\n\r\n" + body, Status::kComplete,
       kHead.size() + 23 + 5},
      {"LF-only lines", "OPTIONS sip:a@b SIP/2.0\nl: 5\n\nv=0\r\nX", Status::kComplete, 35},
      {"tel: in a header is no length", kHead + "To: <tel:5550100>\r\nContent-Length: 0\r\n\r\nX", Status::kComplete,
       kHead.size() + 19 + 19 + 2},
      {"l: in a body is no length", kHead + "Content-Length: 6\r\n\r\nl: 99\nNEXT", Status::kComplete,
       kHead.size() + 21 + 6},
      {"a header named like the length is not it", kHead + "X-Content-Length: 9\r\n\r\n", Status::kComplete,
       kHead.size() + 21 + 2},
      {"body not all there", kHead + "Content-Length: 5\r\n\r\nv=", Status::kIncomplete, 0},
      {"Content-Length:200 without a blank line", kHead + "Content-Length:200\r\n", Status::kIncomplete, 0},
      {"no line end yet", "OPTIONS sip:a@b SIP", Status::kIncomplete, 0},
      {"CRLF keep-alive before a message", "\r\n\r\nOPTIONS", Status::kKeepAlive, 4},
      {"a length of 10^12", kHead + "Content-Length: " + huge + "\r\n\r\n", Status::kInvalid, 0},
      {"a length past 64 bits", kHead + "l: 99999999999999999999999999\r\n\r\n", Status::kInvalid, 0},
      {"a length just past the limit", kHead + "l: " + std::to_string(kMaxMessageBytes) + "\r\n\r\n", Status::kInvalid,
       0},
      {"a length that is not a number", kHead + "Content-Length: 5x\r\n\r\n", Status::kInvalid, 0},
      {"an empty length", kHead + "Content-Length:\r\n\r\n", Status::kInvalid, 0},
      {"a negative length", kHead + "Content-Length: -1\r\n\r\n", Status::kInvalid, 0},
      {"two lengths that disagree", kHead + "Content-Length: 5\r\nl: 6\r\n\r\n", Status::kInvalid, 0},
  };
  for (const Case& c : cases) {
    StreamFrame frame = findMessageEnd(c.buffer);
    EXPECT_EQ(frame.status, c.status) << c.name;
    if (c.status == Status::kComplete || c.status == Status::kKeepAlive) {
      EXPECT_EQ(frame.length, c.length) << c.name;
    }
  }
}

TEST(StreamFraming, AMessageNeverOutgrowsTheLimit) {
  // A header block that never ends is refused once it reaches the limit, not before.
  std::string endless = kHead;
  while (endless.size() < kMaxMessageBytes - 100) endless += "X-Pad: aaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  EXPECT_EQ(findMessageEnd(endless).status, Status::kIncomplete);
  while (endless.size() < kMaxMessageBytes) endless += "X-Pad: aaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  EXPECT_EQ(findMessageEnd(endless).status, Status::kInvalid);
  // One long line without an end, the same.
  EXPECT_EQ(findMessageEnd(std::string(kMaxMessageBytes, 'a')).status, Status::kInvalid);

  // A body that fills the message up to the limit exactly is fine; one byte more is not.
  std::string head = kHead + "Content-Length: 00000\r\n\r\n";
  std::size_t room = kMaxMessageBytes - head.size();
  std::string fits = kHead + "Content-Length: " + std::to_string(room) + "\r\n\r\n";
  ASSERT_EQ(fits.size(), head.size());
  EXPECT_EQ(findMessageEnd(fits + std::string(room, 'b')).length, kMaxMessageBytes);
  std::string over = kHead + "Content-Length: " + std::to_string(room + 1) + "\r\n\r\n";
  EXPECT_EQ(findMessageEnd(over).status, Status::kInvalid);
}

// Cuts a stream as a reader does: every complete message, in order.
std::vector<std::string> cutAll(std::string& stream) {
  std::vector<std::string> messages;
  for (;;) {
    StreamFrame frame = findMessageEnd(stream);
    if (frame.status == Status::kComplete) messages.push_back(stream.substr(0, frame.length));
    if (frame.status != Status::kComplete && frame.status != Status::kKeepAlive) return messages;
    stream.erase(0, frame.length);
  }
}

TEST(StreamFraming, MessagesAreCutTheSameWhateverPiecesTheyArriveIn) {
  const std::vector<std::string> sent = {
      kHead + "Content-Length: 4\r\n\r\nl: 1",
      kHead + "\r\n",
      kHead + "l:3\r\n\r\n\r\n\r",
  };
  std::string all;
  for (const std::string& m : sent) all += m + "\r\n";  // a keep-alive between each

  std::string together = all;
  EXPECT_EQ(cutAll(together), sent);
  EXPECT_TRUE(together.empty());

  for (std::size_t piece : {1u, 7u, 64u}) {
    std::string stream;
    std::vector<std::string> got;
    for (std::size_t at = 0; at < all.size(); at += piece) {
      stream += all.substr(at, piece);
      for (std::string& m : cutAll(stream)) got.push_back(std::move(m));
    }
    EXPECT_EQ(got, sent) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace vx
