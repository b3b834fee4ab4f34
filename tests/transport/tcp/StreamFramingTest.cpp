// Framing of a SIP byte stream: where the first message ends, or why the stream cannot go on.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "transport/tcp/StreamFraming.hpp"

namespace vx {
namespace {

using Status = StreamFrame::Status;

// The header block is 63 bytes and ends on its last CRLF, so each case appends more header lines
// or the 2-byte blank line that closes the block; each expected length is kHead.size() plus the
// bytes a case adds.
const std::string kHead = "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP 1.2.3.4\r\nCall-ID: x\r\n";

// One buffer handed to findMessageEnd from its first byte, with the frame it must give; the name
// is printed with each failed expectation so the case can be found.
struct Case {
  const char* name;
  std::string buffer;
  Status status;
  std::size_t length;  // for kComplete and kKeepAlive
};

// Tracing the second case: kHead (63), plus "Content-Length: 5" with its CRLF (19), plus the blank
// line (2), plus the 5 body bytes, gives 89, and the trailing NEXT stays outside the frame.
// kIncomplete cases need more bytes; kInvalid ones can never be framed.
TEST(StreamFraming, FindsTheEndOfTheFirstMessageOrSaysWhyNot) {
  const std::string body = "v=0\r\n";
  // This value fits in 64 bits, so its refusal does not rest on overflow; the case with 26 nines
  // overflows 64 bits instead.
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
    // For incomplete or invalid frames the zero given in the case is never compared, so only a
    // frame that consumes bytes has its length checked.
    if (c.status == Status::kComplete || c.status == Status::kKeepAlive) {
      EXPECT_EQ(frame.length, c.length) << c.name;
    }
  }
}

TEST(StreamFraming, AMessageNeverOutgrowsTheLimit) {
  // A header block that never ends is refused once it reaches the limit, not before.
  std::string endless = kHead;
  while (endless.size() < kMaxMessageBytes - 100) endless += "X-Pad: aaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  // Still more than 100 bytes short of the limit and with no blank line yet, the framer must keep
  // waiting rather than refuse early.
  EXPECT_EQ(findMessageEnd(endless).status, Status::kIncomplete);
  while (endless.size() < kMaxMessageBytes) endless += "X-Pad: aaaaaaaaaaaaaaaaaaaaaaaa\r\n";
  // Each pad line is 33 bytes, so the loop stops at the limit or up to 32 bytes past it; either
  // way the unfinished block is now refused.
  EXPECT_EQ(findMessageEnd(endless).status, Status::kInvalid);
  // One long line without an end, the same.
  EXPECT_EQ(findMessageEnd(std::string(kMaxMessageBytes, 'a')).status, Status::kInvalid);

  // A body that fills the message up to the limit exactly is fine; one byte more is not.
  std::string head = kHead + "Content-Length: 00000\r\n\r\n";
  // The five-digit placeholder gives the head's size before the real number is written, so the
  // body's room is known in advance. If the assertion below confirms the real head is the same
  // size, a body of room bytes brings the message to exactly kMaxMessageBytes.
  std::size_t room = kMaxMessageBytes - head.size();
  std::string fits = kHead + "Content-Length: " + std::to_string(room) + "\r\n\r\n";
  ASSERT_EQ(fits.size(), head.size());
  EXPECT_EQ(findMessageEnd(fits + std::string(room, 'b')).length, kMaxMessageBytes);
  // One byte over is refused from the declared length alone, before any body byte has arrived.
  std::string over = kHead + "Content-Length: " + std::to_string(room + 1) + "\r\n\r\n";
  EXPECT_EQ(findMessageEnd(over).status, Status::kInvalid);
}

// Cuts a stream as a reader does: every complete message, in order.
std::vector<std::string> cutAll(std::string& stream) {
  std::vector<std::string> messages;
  // Stops at the first frame that is neither complete nor a keep-alive and leaves its bytes in the
  // caller's string, so a partial message waits there for the next piece. Keep-alives are erased
  // without being listed.
  for (;;) {
    StreamFrame frame = findMessageEnd(stream);
    if (frame.status == Status::kComplete) messages.push_back(stream.substr(0, frame.length));
    if (frame.status != Status::kComplete && frame.status != Status::kKeepAlive) return messages;
    stream.erase(0, frame.length);
  }
}

TEST(StreamFraming, MessagesAreCutTheSameWhateverPiecesTheyArriveIn) {
  // Each body looks like framing: "l: 1" reads like a compact length header, and the third body
  // "\r\n\r" (3 bytes) reads like blank lines. Only the declared lengths keep these bytes inside
  // their messages.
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

  // cutAll leaves the unfinished tail in stream, so each piece is appended to what is left, and
  // the messages gathered across all pieces must equal those sent.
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

// What a reader makes of a stream: its messages in order, and whether it ended unframable.
struct Cut {
  std::vector<std::string> messages;
  bool invalid = false;
  // The defaulted comparison lets one expectation compare a whole Cut, its messages and invalid
  // flag together.
  bool operator==(const Cut&) const = default;
};

// Frames the whole stream at once under the given limit. A stream that ends mid-message leaves
// invalid false; only a kInvalid frame sets it.
Cut cutWhole(std::string stream, std::size_t limit) {
  Cut cut;
  for (;;) {
    StreamFrame frame = findMessageEnd(stream, limit);
    if (frame.status == Status::kComplete) cut.messages.push_back(stream.substr(0, frame.length));
    if (frame.status != Status::kComplete && frame.status != Status::kKeepAlive) {
      cut.invalid = frame.status == Status::kInvalid;
      return cut;
    }
    stream.erase(0, frame.length);
  }
}

// As the transport's reader: bytes arrive in pieces of the sizes given (the last size repeats),
// and after each the framer of the stream resumes where it stopped.
Cut cutInPieces(const std::string& stream, const std::vector<std::size_t>& pieces, std::size_t limit) {
  Cut cut;
  // The framer is kept across pieces and is handed the whole unconsumed buffer each time, so it
  // resumes where its last scan stopped.
  StreamFramer framer(limit);
  std::string buffer;
  for (std::size_t at = 0, i = 0; at < stream.size() && !cut.invalid; ++i) {
    // With pieces {5}, every piece is 5 bytes; with {2, 9}, the first is 2 and all later ones are
    // 9, because the index is clamped to the last entry.
    const std::size_t piece = pieces[std::min(i, pieces.size() - 1)];
    buffer += stream.substr(at, piece);
    at += piece;
    // Drains every frame the buffer holds before the next piece arrives. An incomplete frame ends
    // only this drain; an invalid one also ends the outer loop.
    for (bool more = true; more;) {
      StreamFrame frame = framer.next(buffer);
      if (frame.status == Status::kComplete) cut.messages.push_back(buffer.substr(0, frame.length));
      if (frame.status == Status::kComplete || frame.status == Status::kKeepAlive) {
        buffer.erase(0, frame.length);
      } else {
        cut.invalid = frame.status == Status::kInvalid;
        more = false;
      }
    }
  }
  return cut;
}

TEST(StreamFraming, AResumedFramingCutsEverySplitAsTheWholeStream) {
  constexpr std::size_t kLimit = 300;  // small, so that streams past it are short
  std::string endless = kHead;
  while (endless.size() < kLimit + 50) endless += "X-Pad: aaaaaaaaaa\r\n";
  // The streams mix bodies that look like headers or blank lines, compact and upper-case length
  // names, and lengths that disagree. They also include a declared length equal to the limit, a
  // header block and a bare line that run past it, and keep-alives of CRLF and lone LF.
  const std::vector<std::string> streams = {
      kHead + "Content-Length: 4\r\n\r\nl: 1\r\n" + kHead + "\r\n\r\n\r\n" + kHead + "l:3\r\n\r\n\r\n\r",
      "OPTIONS sip:a@b SIP/2.0\nl: 5\n\nv=0\r\n" + kHead + "CONTENT-LENGTH : 2\r\n\r\nab" + kHead,
      kHead + "Content-Length: 6\r\n\r\nl: 99\n" + kHead + "\r\n",
      kHead + "\r\n" + kHead + "Content-Length: 5\r\nl: 6\r\n\r\nbody!!" + kHead + "\r\n",
      kHead + "\r\n" + kHead + "Content-Length: " + std::to_string(kLimit) + "\r\n\r\n",
      kHead + "\r\n" + endless,
      kHead + "\r\n" + std::string(kLimit + 10, 'a'),
      "\r\n\r\n\n" + kHead + "Content-Length: 3\r\n\r\nabc\r\n\r\n",
  };
  // The fixed seed makes the random splits the same on every run, so a failing round can be
  // repeated.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pieceSize(1, 40);
  for (std::size_t n = 0; n < streams.size(); ++n) {
    const Cut whole = cutWhole(streams[n], kLimit);
    // Each stream must yield a message or end invalid, so that two empty results agreeing proves
    // nothing by accident.
    EXPECT_FALSE(whole.messages.empty() && !whole.invalid) << "stream " << n << " shows nothing";
    for (std::size_t piece = 1; piece <= streams[n].size(); ++piece) {
      EXPECT_EQ(cutInPieces(streams[n], {piece}, kLimit), whole) << "stream " << n << ", pieces of " << piece;
    }
    for (int round = 0; round < 50; ++round) {
      // One size per byte is always enough, since each piece is at least one byte.
      std::vector<std::size_t> pieces(streams[n].size());
      for (std::size_t& size : pieces) size = pieceSize(random);
      EXPECT_EQ(cutInPieces(streams[n], pieces, kLimit), whole) << "stream " << n << ", random round " << round;
    }
  }
}

TEST(StreamFraming, AResumedFramingWaitsForTheSameBytesAsALookAfresh) {
  // Every prefix of a message gives the same answer resumed as looked at afresh.
  const std::string message = kHead + "Content-Length: 5\r\n\r\nv=0\r\n";
  // One framer sees every prefix in turn, each one byte longer and never erased. Its remembered
  // progress is thus checked at every byte boundary against a fresh findMessageEnd of the same
  // bytes.
  StreamFramer framer;
  for (std::size_t size = 0; size <= message.size(); ++size) {
    const std::string_view prefix = std::string_view(message).substr(0, size);
    StreamFrame fresh = findMessageEnd(prefix);
    StreamFrame resumed = framer.next(prefix);
    EXPECT_EQ(resumed.status, fresh.status) << size;
    EXPECT_EQ(resumed.length, fresh.length) << size;
  }
}

}  // namespace
}  // namespace vx
