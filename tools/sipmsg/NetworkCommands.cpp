/*
 * Implements two sipmsg subcommands that each send one SIP request over UDP and print every
 * response to it. sendCommand reads the request from a file and sends it to a named host on port
 * 5060. optionsCommand builds an OPTIONS request from a SIP URI, with a tagged From that names
 * this machine. Both end in exchange, which binds a transceiver, points the top Via at it, sends
 * the request and prints each response with the time since sending. It then turns the outcome into
 * an exit code: 0 for a received final response, 2 for a locally made one or none, and 1 for
 * errors.
 */
#include "tools/sipmsg/NetworkCommands.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipVia.hpp"
#include "sip/message/AckMsg.hpp"
#include "sip/message/OptionsMsg.hpp"
#include "sip/message/SipLocalIdentity.hpp"
#include "sip/message/StatusMsg.hpp"
#include "sip/url/SipUrl.hpp"
#include "transport/transceiver/SipDestination.hpp"
#include "transport/transceiver/SipTransceiver.hpp"

namespace sipmsg {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitAnswered = 0;
constexpr int kExitError = 1;
constexpr int kExitNoAnswer = 2;
// Long enough for every retransmission of a request and the wait for its last answer.
constexpr int kDefaultTimeoutSeconds = 40;

// The address this machine sends from toward `destination` (the routing table decides).
vx::Data localAddressToward(vx::HostAddress destination) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(destination.getPort());
  to.sin_addr.s_addr = destination.getIpV4();
  // Connecting a UDP socket sends nothing but makes the kernel choose a route and a source
  // address, which getsockname then reads back. Any failure falls back to 127.0.0.1.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  bool known = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
               ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
  if (fd >= 0) ::close(fd);
  return known ? vx::HostAddress::toDotted(local.sin_addr.s_addr) : vx::Data("127.0.0.1");
}

// The top Via names this side and UDP, the one transport sipmsg sends over, so that
// responses come back here; one is added when missing.
void pointViaHere(vx::SipMsg& request, const vx::Data& host, std::uint16_t port) {
  // A request without a Via gets a placeholder, whose transport, host and port are all overwritten
  // below.
  if (request.count<vx::SipVia>() == 0) request.insert<vx::SipVia>(0, vx::makeSptr<vx::SipVia>(vx::Data("SIP/2.0/UDP x")));
  vx::Sptr<vx::SipVia> via = request.get<vx::SipVia>(0);
  via->setTransport("UDP");
  via->setHost(host);
  via->setPort(vx::Data(static_cast<int>(port)));
  via->setRport(true);
  // A branch already in the request is kept, so a request file keeps its own transaction id.
  if (via->getBranch().empty()) via->setBranch(vx::SipVia::makeBranch());
}

void printResponse(vx::StatusMsg& response, Clock::time_point start) {
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("[%8.3f s] %s response\n", seconds, response.isLocallyGenerated() ? "local" : "received");
  vx::Data text = response.encode();
  std::fwrite(text.text(), 1, text.length(), stdout);
  std::fflush(stdout);
}

// Sends the request and prints what comes back until a final response or the time-out. An
// INVITE's final response is acknowledged, so that the far end stops repeating it.
int exchange(const vx::Sptr<vx::SipCommand>& request, vx::HostAddress destination, int timeoutSeconds) {
  if (!destination.resolve()) {
    std::fprintf(stderr, "sipmsg: cannot resolve %s\n", destination.getHostName().text());
    return kExitError;
  }
  vx::Data localHost = localAddressToward(destination);
  vx::HostAddress local("0.0.0.0", 0);
  local.setRandomOrder(true);  // not the lowest free port, which every other program tries first
  vx::SipTransceiver transceiver("sipmsg", local, false, true, 0);
  // The Via can only be set here, because the transceiver's port is known only once it is bound.
  pointViaHere(*request, localHost, transceiver.getLocalPort());

  Clock::time_point start = Clock::now();
  transceiver.sendRequest(request, destination);
  auto deadline = start + std::chrono::seconds(timeoutSeconds);
  while (Clock::now() < deadline) {
    // The time left is passed to receive in milliseconds; with under a millisecond left, this
    // truncates to 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    for (vx::Sptr<vx::SipMsg>& msg : transceiver.receive(static_cast<int>(left.count()))) {
      auto response = vx::Sptr<vx::StatusMsg>::cast(msg);
      if (!response) continue;
      printResponse(*response, start);
      // Provisional responses are printed, but the wait goes on for a final one.
      if (response->getStatusCode() < 200) continue;
      // A locally made final response never crossed the wire, so it gets no ACK.
      if (request->getType() == vx::SIP_INVITE && !response->isLocallyGenerated()) {
        auto ack = vx::makeSptr<vx::AckMsg>(*request, *response);
        // The ACK goes where its own headers route it, or else to the request's destination.
        transceiver.sendRequest(ack, vx::requestDestination(*ack).value_or(destination));
      }
      return response->isLocallyGenerated() ? kExitNoAnswer : kExitAnswered;
    }
  }
  std::fprintf(stderr, "sipmsg: no final response within %d s\n", timeoutSeconds);
  return kExitNoAnswer;
}

// Reads "--timeout SECONDS" at argv[i]; false for anything else.
bool readTimeout(int argc, char** argv, int i, int& seconds) {
  if (i + 1 >= argc || std::string_view(argv[i]) != "--timeout") return false;
  char* end = nullptr;
  long value = std::strtol(argv[i + 1], &end, 10);
  // This accepts only a whole number from 1 to 3600. "90s" fails because *end is left at 's', and
  // an empty value parses as 0 and fails too.
  if (!end || *end || value <= 0 || value > 3600) return false;
  seconds = static_cast<int>(value);
  return true;
}

vx::Sptr<vx::SipCommand> readRequest(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  std::string text;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < vx::SipMsgLimits().maxMessageBytes)
    text.append(chunk, n);
  std::fclose(file);
  // This gives null when the file cannot be opened, the text does not decode, or the message is
  // not a request.
  return vx::Sptr<vx::SipCommand>::cast(vx::SipMsg::decode(vx::Data(text)));
}

}  // namespace

int sendCommand(int argc, char** argv) {
  // The expected layout is: argv[2] is the file, argv[3] is "--to", argv[4] is the host, and
  // argv[5] and argv[6] optionally give the timeout.
  if (argc != 5 && argc != 7) return kBadArguments;
  int timeout = kDefaultTimeoutSeconds;
  if (std::string_view(argv[3]) != "--to" || (argc == 7 && !readTimeout(argc, argv, 5, timeout))) return kBadArguments;
  vx::Sptr<vx::SipCommand> request = readRequest(argv[2]);
  if (!request) {
    std::fprintf(stderr, "sipmsg: no SIP request in %s\n", argv[2]);
    return kExitError;
  }
  return exchange(request, vx::HostAddress(vx::Data(argv[4]), 5060), timeout);
}

int optionsCommand(int argc, char** argv) {
  if (argc != 3 && argc != 5) return kBadArguments;
  int timeout = kDefaultTimeoutSeconds;
  if (argc == 5 && !readTimeout(argc, argv, 3, timeout)) return kBadArguments;
  // substr clips short arguments, so a URI under four characters fails the comparison instead of
  // throwing.
  if (!vx::Data::equalsNoCase(std::string_view(argv[2]).substr(0, 4), "sip:")) return kBadArguments;
  vx::Sptr<vx::SipUrl> uri;
  try {
    uri = vx::makeSptr<vx::SipUrl>(vx::Data(argv[2]));
  } catch (const std::exception&) {
    std::fprintf(stderr, "sipmsg: %s is no SIP URI\n", argv[2]);
    return kExitError;
  }
  auto request = vx::makeSptr<vx::OptionsMsg>(vx::Sptr<vx::BaseUrl>(uri));
  std::optional<vx::HostAddress> destination = vx::requestDestination(*request);
  // A URI that yields no destination ends with an error code and no message.
  if (!destination) return kExitError;
  vx::Data localHost = localAddressToward(*destination);
  auto from = vx::makeSptr<vx::SipFrom>(vx::Data("<sip:sipmsg@" + localHost.str() + ">"));
  from->setTag(vx::makeSipTag());
  request->add<vx::SipFrom>(from);
  return exchange(request, *destination, timeout);
}

}  // namespace sipmsg
