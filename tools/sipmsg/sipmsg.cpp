// sipmsg: decodes a SIP message from a file or standard input and shows it as the engine
// sees it (decode), or writes it back encoded (roundtrip); computes a Digest answer (digest);
// re-encodes a session description (sdp); builds the ACK, CANCEL or BYE of an INVITE and its
// response (derive); sends a request from a file or an OPTIONS ping and prints the responses
// (send, options).
// Exit status: 0 a message (or an answer), 2 no message (or no answer), 1 a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "sip/header/SipDigest.hpp"
#include "sip/header/SipHeaderCatalogue.hpp"
#include "sip/message/AckMsg.hpp"
#include "sip/message/ByeMsg.hpp"
#include "sip/message/CancelMsg.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/SipMsg.hpp"
#include "sip/message/StatusMsg.hpp"
#include "sip/sdp/SdpSession.hpp"
#include "tools/sipmsg/NetworkCommands.hpp"

namespace {

// Exit statuses as listed in the usage text; kExitUsage is also returned when an input file cannot
// be opened or read.
constexpr int kExitMessage = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNoMessage = 2;
// Size of the stack buffer readInput fills on each fread; the read loops until the limit or the
// end of the input.
constexpr std::size_t kReadChunk = 16 * 1024;

// Returns kExitUsage, so any parser can end with `return usage();`.
int usage() {
  std::fprintf(stderr,
               "usage: sipmsg decode|roundtrip FILE|- [--max-bytes N]\n"
               "  decode     print the start line, the headers as received and the fields read from each\n"
               "  roundtrip  decode and write the message encoded again\n"
               "       sipmsg digest [--user U] [--realm R] [--password P] [--nonce N] [--cnonce C] [--nc NC]\n"
               "                     [--qop Q] [--method M] [--uri URI] [--algorithm A]\n"
               "  digest     print the Digest response for the inputs (absent ones are empty)\n"
               "       sipmsg sdp FILE|-\n"
               "  sdp        decode a session description and write it encoded again\n"
               "       sipmsg derive ack|cancel|bye [--request FILE] [--response FILE]\n"
               "  derive     write the request built from an INVITE and its response: ack needs both,\n"
               "             cancel the INVITE; bye is built from the response (this side called)\n"
               "             or else from the request (this side was called)\n"
               "       sipmsg send FILE --to HOST:PORT [--timeout SECONDS]\n"
               "  send       send the request in FILE and print every response with its time, local\n"
               "             ones (made when no answer came) included; exit 0 when the peer answered\n"
               "       sipmsg options URI [--timeout SECONDS]\n"
               "  options    ping URI with OPTIONS, printed like send\n"
               "exit status: 0 a message, 2 no message, 1 usage error\n");
  return kExitUsage;
}

// Reads at most limit bytes: anything longer is refused by the decoder anyway.
bool readInput(const char* path, std::size_t limit, std::string& out) {
  // "-" selects standard input, which is never closed below.
  FILE* file = std::strcmp(path, "-") == 0 ? stdin : std::fopen(path, "rb");
  if (!file) {
    std::fprintf(stderr, "sipmsg: cannot open %s\n", path);
    return false;
  }
  char chunk[kReadChunk];
  // Each read asks only for the room left under the limit. Example: with a limit of 20000, the
  // first read wants 16384 and the second 3616, after which the loop stops at the limit. A short
  // read ends the loop, whether it came from end of file or from an error.
  while (out.size() < limit) {
    std::size_t want = std::min(sizeof chunk, limit - out.size());
    std::size_t got = std::fread(chunk, 1, want, file);
    out.append(chunk, got);
    if (got < want) break;
  }
  // Only ferror counts as failure: an empty file returns true with `out` left empty.
  bool failed = std::ferror(file) != 0;
  if (file != stdin) std::fclose(file);
  if (failed) std::fprintf(stderr, "sipmsg: cannot read %s\n", path);
  return !failed;
}

// Received text may hold any byte; show control bytes escaped so the output stays one line each.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    // Bytes 0x20 to 0x7E and every byte from 0x80 up pass unchanged; bytes below 0x20 and 0x7F
    // become \xNN, so CR shows as \x0d.
    if (b >= 0x20 && b != 0x7F) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", b);
      out += escaped;
    }
  }
  return out;
}

void printDecoded(vx::SipMsg& msg) {
  // The start line comes from the re-encoded message and runs up to the first CRLF; with no CRLF,
  // find gives npos and the whole text is used.
  vx::Data encoded = msg.encode();
  std::string_view text = encoded.view();
  std::printf("start-line: %s\n", printable(text.substr(0, text.find("\r\n"))).c_str());
  std::printf("type: %d\n", static_cast<int>(msg.getType()));
  // Only responses carry a status code; requests print no status line.
  if (auto* status = dynamic_cast<vx::StatusMsg*>(&msg)) std::printf("status: %d\n", status->getStatusCode());
  // Headers are listed type by type in the encoder's order, each type's instances by index: first
  // the raw name and value as received, then the fields the catalogue parsed.
  const vx::SipHeaderType* order = vx::headerEncodeOrder();
  for (int i = 0; i < vx::kSipHeaderTypeCount; ++i) {
    vx::SipHeaderType type = order[i];
    for (int index = 0; index < msg.getNumHeaders(type); ++index) {
      const vx::SipRawHeader& raw = msg.getRawHeaders(type)[static_cast<std::size_t>(index)];
      std::printf("header: %d %s: %s\n", static_cast<int>(raw.type), printable(raw.receivedName).c_str(),
                  printable(raw.value).c_str());
      // How the catalogue read it, part by part.
      if (!vx::hasSipHeaderClass(type)) continue;
      for (const auto& [name, value] : msg.getHeader(type, index)->getFields()) {
        std::printf("  %s: %s\n", name, printable(value.view()).c_str());
      }
    }
  }
  // Only the body's size is shown, never its bytes.
  std::printf("body: %zu bytes\n", msg.getBody().length());
}

// Options are read in name/value pairs from argv[2] onward. An unknown name or a name with no
// value gives usage. A repeated name keeps the last value, and inputs never given stay as
// default-constructed (empty) views.
int digest(int argc, char** argv) {
  vx::SipDigestInputs in;
  struct Option {
    std::string_view name;
    // A pointer to member lets one table tie each option name to the input field it sets.
    std::string_view vx::SipDigestInputs::*field;
  };
  static constexpr Option kOptions[] = {
      {"--user", &vx::SipDigestInputs::userName}, {"--realm", &vx::SipDigestInputs::realm},
      {"--password", &vx::SipDigestInputs::password}, {"--nonce", &vx::SipDigestInputs::nonce},
      {"--cnonce", &vx::SipDigestInputs::cnonce}, {"--nc", &vx::SipDigestInputs::nonceCount},
      {"--qop", &vx::SipDigestInputs::qop}, {"--method", &vx::SipDigestInputs::method},
      {"--uri", &vx::SipDigestInputs::uri}, {"--algorithm", &vx::SipDigestInputs::algorithm},
  };
  // Example: `digest --user u --realm` has argc 5; at i = 4, i + 1 equals argc, so usage is
  // printed.
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return usage();
    const Option* option = nullptr;
    for (const Option& candidate : kOptions) {
      if (candidate.name == argv[i]) option = &candidate;
    }
    if (!option) return usage();
    // The view points into argv, whose strings outlive computeDigestResponse.
    in.*(option->field) = argv[i + 1];
  }
  std::printf("%s\n", vx::computeDigestResponse(in).text());
  return kExitMessage;
}

int sdp(const char* path) {
  std::string input;
  // The read is capped one byte past the default message limit, whatever the session parser does
  // with that length.
  if (!readInput(path, vx::SipMsgLimits().maxMessageBytes + 1, input)) return kExitUsage;
  vx::SdpSession session;
  if (!session.decode(input)) {
    std::fprintf(stderr, "sipmsg: no session description\n");
    return kExitNoMessage;
  }
  std::string encoded = session.encode();
  std::fwrite(encoded.data(), 1, encoded.size(), stdout);
  return kExitMessage;
}

// The message of a file, or null (said on stderr) when the file holds none.
vx::Sptr<vx::SipMsg> decodeFile(const char* path, bool& unreadable) {
  std::string input;
  // The flag is only ever set, never cleared, so derive can decode two files and learn whether
  // either was unreadable.
  if (!readInput(path, vx::SipMsgLimits().maxMessageBytes + 1, input)) {
    unreadable = true;
    return nullptr;
  }
  vx::Sptr<vx::SipMsg> msg = vx::SipMsg::decode(vx::Data(input));
  if (!msg) std::fprintf(stderr, "sipmsg: no SIP message in %s\n", path);
  return msg;
}

int derive(int argc, char** argv) {
  // Needs the kind plus at least one option pair, so argc is odd and at least 5, e.g. `derive ack
  // --request a --response b` gives 7.
  if (argc < 5 || argc % 2 == 0) return usage();
  std::string_view kind = argv[2];
  if (kind != "ack" && kind != "cancel" && kind != "bye") return usage();
  const char* requestPath = nullptr;
  const char* responsePath = nullptr;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string_view option = argv[i];
    // Each option may appear once; a repeat or any other word gives usage.
    if (option == "--request" && !requestPath) {
      requestPath = argv[i + 1];
    } else if (option == "--response" && !responsePath) {
      responsePath = argv[i + 1];
    } else {
      return usage();
    }
  }
  // ack and cancel always need the INVITE, and bye needs it only when no response is given; ack
  // needs the response as well.
  bool needsRequest = kind != "bye" || !responsePath;
  if ((needsRequest && !requestPath) || (kind == "ack" && !responsePath)) return usage();

  bool unreadable = false;
  vx::Sptr<vx::SipCommand> request;
  vx::Sptr<vx::StatusMsg> response;
  // Both files are decoded even when the first one fails, so each problem is reported.
  if (requestPath) {
    vx::Sptr<vx::SipMsg> msg = decodeFile(requestPath, unreadable);
    // The cast is null when the message is of the other kind; the message is printed only when a
    // message was decoded but had the wrong kind.
    request = vx::Sptr<vx::SipCommand>::cast(msg);
    if (msg && !request) std::fprintf(stderr, "sipmsg: %s holds a response, not a request\n", requestPath);
  }
  if (responsePath) {
    vx::Sptr<vx::SipMsg> msg = decodeFile(responsePath, unreadable);
    response = vx::Sptr<vx::StatusMsg>::cast(msg);
    if (msg && !response) std::fprintf(stderr, "sipmsg: %s holds a request, not a response\n", responsePath);
  }
  // An unreadable file exits with 1 before a missing or wrong-kind message exits with 2.
  if (unreadable) return kExitUsage;
  if ((requestPath && !request) || (responsePath && !response)) return kExitNoMessage;
  // For ack and cancel, the checks above guarantee that request is set here.
  if (kind != "bye" && request->getType() != vx::SIP_INVITE) {
    std::fprintf(stderr, "sipmsg: %s is no INVITE\n", requestPath);
    return kExitNoMessage;
  }

  vx::Sptr<vx::SipMsg> derived;
  if (kind == "ack") {
    derived = vx::makeSptr<vx::AckMsg>(*request, *response);
  } else if (kind == "cancel") {
    derived = vx::makeSptr<vx::CancelMsg>(*request);
  } else if (response) {
    derived = vx::makeSptr<vx::ByeMsg>(vx::SipCommand::InDialog{}, *response);
  } else {
    derived = vx::makeSptr<vx::ByeMsg>(vx::SipCommand::InDialog{}, *request);
  }
  vx::Data encoded = derived->encode();
  std::fwrite(encoded.text(), 1, encoded.length(), stdout);
  return kExitMessage;
}

}  // namespace

int main(int argc, char** argv) {
  // Subcommands are tried in order. "sdp" with any count other than 3 falls through and ends in
  // usage below.
  if (argc >= 2 && std::string_view(argv[1]) == "digest") return digest(argc, argv);
  if (argc == 3 && std::string_view(argv[1]) == "sdp") return sdp(argv[2]);
  if (argc >= 2 && std::string_view(argv[1]) == "derive") return derive(argc, argv);
  if (argc >= 2 && (std::string_view(argv[1]) == "send" || std::string_view(argv[1]) == "options")) {
    int status = std::string_view(argv[1]) == "send" ? sipmsg::sendCommand(argc, argv) : sipmsg::optionsCommand(argc, argv);
    // Only kBadArguments becomes the usage text (exit 1); any other status is passed on unchanged.
    return status == sipmsg::kBadArguments ? usage() : status;
  }
  // decode and roundtrip take FILE alone, or FILE followed by --max-bytes N.
  if (argc != 3 && argc != 5) return usage();
  std::string_view command = argv[1];
  if (command != "decode" && command != "roundtrip") return usage();
  vx::SipMsgLimits limits;
  if (argc == 5) {
    char* end = nullptr;
    unsigned long long bytes = std::strtoull(argv[4], &end, 10);
    // The number must be decimal with no trailing characters and must not be zero; the option name
    // is checked on this line too.
    if (std::strcmp(argv[3], "--max-bytes") != 0 || !end || *end || bytes == 0) return usage();
    limits.maxMessageBytes = static_cast<std::size_t>(bytes);
  }
  std::string input;
  // One byte past the limit is enough to tell that the text is too long.
  if (!readInput(argv[2], limits.maxMessageBytes + 1, input)) return kExitUsage;

  // The same limits set the read cap above and govern the decode.
  vx::Sptr<vx::SipMsg> msg = vx::SipMsg::decode(vx::Data(input), limits);
  if (!msg) {
    std::fprintf(stderr, "sipmsg: no SIP message\n");
    return kExitNoMessage;
  }
  if (command == "decode") {
    printDecoded(*msg);
  } else {
    // roundtrip writes the encoded bytes exactly, with no newline added.
    vx::Data encoded = msg->encode();
    std::fwrite(encoded.text(), 1, encoded.length(), stdout);
  }
  return kExitMessage;
}
