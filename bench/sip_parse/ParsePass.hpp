#pragma once
// One pass of a SIP parser over one message, the same shape for our parser and for each peer
// library, so the benchmark can run them side by side on the same corpus.
#include <cstddef>
#include <string>
#include <string_view>

namespace vx::bench {

enum class ParseMode {
  kDecode,        // text to message
  kDecodeEncode,  // text to message and back to text
  kFull,          // decode, read every header through its parsed form, parse the SDP body, encode
};

struct CorpusMessage {
  std::string name;
  std::string text;
  bool hasSdp = false;
};

// What a pass did. A pass that could not do its work names the step in failure; the benchmark
// stops on it rather than time a library that skipped the job.
struct ParseOutcome {
  const char* failure = nullptr;
  std::size_t encodedBytes = 0;  // length of the encoded text (encoding modes)
  std::size_t headersRead = 0;   // parsed headers read (full mode)
  std::size_t mediaRead = 0;     // media descriptions in the parsed SDP (full mode)
};

// A pass: encoded, when not null, receives the encoded text (for the checks before timing).
using ParsePass = ParseOutcome (*)(const CorpusMessage& message, ParseMode mode, std::string* encoded);

// Peer libraries, each in its own translation unit (their SDP types share names).
void osipSetUp();
ParseOutcome osipPass(const CorpusMessage& message, ParseMode mode, std::string* encoded);
void sofiaSetUp();
ParseOutcome sofiaPass(const CorpusMessage& message, ParseMode mode, std::string* encoded);

}  // namespace vx::bench
