#pragma once
// baresip as a far phone on the loopback network: one account registered through a given
// proxy, one contact, and commands run at start (a MESSAGE to the contact, for instance).
// With a WAV to play it is an audio phone: G.711 only, the WAV as its microphone, and what it
// receives from each call decoded into a WAV of its own (sndfile). It can answer every call
// at once and take console commands (/dial, /hangup) while it runs.
// Its console output, with every SIP message it sends or receives, is its log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.hpp"
#include "tests/transport/LoopbackPorts.hpp"

namespace vx::test {

struct BaresipOptions {
  std::string address = "127.0.0.30";
  std::string account;   // "sip:bob@example.test"
  std::string password;
  std::string proxy;     // "host:port"; empty: no registration, calls go straight to the URI
  std::string contact;   // "sip:alice@example.test"
  std::vector<std::string> commands;  // "/contact_next", "/message text"
  std::string play;          // WAV (8 kHz mono PCM) sent as its microphone; empty: no audio
  bool autoAnswer = false;   // answers every offered call at once
  std::string dial;          // a URI it calls once started ("sip:alice@example.test")
  // Over TLS: it registers through the proxy on TLS, trusting `caFile`, and its own TLS listener
  // shows `certificate` (certificate and key in one PEM file).
  bool tls = false;
  std::string caFile;
  std::string certificate;
  std::string mediaEncryption;  // "srtp-mand": SRTP with SDES keys, nothing plain (its srtp module)
  std::string rtpPorts;         // "first-last": where its RTP and RTCP ports are taken from
};

class BaresipPeer {
 public:
  explicit BaresipPeer(const BaresipOptions& options) {
    char pattern[] = "/tmp/vx-baresip-XXXXXX";
    dir_ = ::mkdtemp(pattern) ? pattern : "/tmp";
    address_ = options.address;
    // SIP takes the port over UDP and TCP and the next one for TLS; the console (UDP and TCP) the third.
    port_ = freeConsecutivePorts(options.address.c_str(), 3);
    consolePort_ = static_cast<std::uint16_t>(port_ + 2);
    std::ofstream config(dir_ + "/config");
    // The network address it binds and writes into its SDP: loopback, never the host's interfaces.
    config << "poll_method epoll\nsip_listen " << options.address << ":" << port_ << "\nnet_interface "
           << options.address << "\nmodule_path /usr/lib/baresip/modules\nmodule g711.so\nmodule cons.so\n"
           << "cons_listen " << options.address << ":" << consolePort_ << "\n"
           << "module_app menu.so\nmodule_app contact.so\nmodule_app account.so\n";
    if (!options.caFile.empty()) config << "sip_cafile " << options.caFile << "\n";
    if (!options.certificate.empty()) config << "sip_certificate " << options.certificate << "\n";
    if (!options.mediaEncryption.empty()) config << "module srtp.so\n";
    if (!options.rtpPorts.empty()) config << "rtp_ports " << options.rtpPorts << "\n";
    if (!options.play.empty()) {
      // aufile reads the WAV as the microphone; the player is a bridge nobody listens to, and
      // sndfile writes the decoded audio of each call to dump-<time>-dec.wav in snd_path.
      config << "module aufile.so\nmodule aubridge.so\nmodule sndfile.so\naudio_source aufile," << options.play
             << "\naudio_player aubridge,nowhere\nsnd_path " << dir_ << "\naudio_srate 8000\naudio_channels 1\n";
    }
    config.close();
    // Without a proxy it neither registers nor routes: calls go straight to the URI dialled.
    const std::string transport = options.tls ? ";transport=tls" : "";
    std::string routing = options.proxy.empty() ? ";regint=0"
                                                : ";outbound=\"sip:" + options.proxy + transport + "\";regint=60";
    if (!options.mediaEncryption.empty()) routing += ";mediaenc=" + options.mediaEncryption;
    std::ofstream(dir_ + "/accounts") << "<" << options.account << transport << ">;auth_pass=" << options.password
                                      << routing << ";audio_codecs=PCMU/8000/1,PCMA/8000/1"
                                      << (options.autoAnswer ? ";answermode=auto" : "") << "\n";
    std::ofstream(dir_ + "/contacts") << "\"Peer\" <" << options.contact << ">\n";
    // -s traces every SIP message on the console: the log shows what arrived.
    std::vector<std::string> argv = {"baresip", "-s", "-f", dir_};
    for (const std::string& command : options.commands) argv.insert(argv.end(), {"-e", command});
    if (!options.dial.empty()) argv.insert(argv.end(), {"-e", "/dial " + options.dial});
    process_ = std::make_unique<ChildProcess>(argv, dir_ + "/baresip.log");
  }
  ~BaresipPeer() {
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  BaresipPeer(const BaresipPeer&) = delete;
  BaresipPeer& operator=(const BaresipPeer&) = delete;

  std::string log() const { return process_->output(); }
  std::uint16_t port() const { return port_; }  // its SIP port on its address
  bool running() { return !process_->waitExit(std::chrono::milliseconds(0)); }

  // A console command while it runs ("/dial sip:alice@example.test", "/hangup"), as one datagram
  // to its console module.
  bool command(const std::string& line) const {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(consolePort_);
    ::inet_pton(AF_INET, address_.c_str(), &to.sin_addr);
    std::string text = line + "\n";
    bool sent = ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                static_cast<ssize_t>(text.size());
    ::close(fd);
    return sent;
  }

  // Calls that ended, as its log reports them: by the far end ("session closed") or by itself.
  int callsEnded() const { return count(": session closed: ") + count("call: terminate call '"); }
  int callsEstablished() const { return count("Call established"); }

  // The WAVs of what it received, one per call in call order; complete once the call ended.
  std::vector<std::string> recordings() const { return pathsAfter("sndfile: dumping decode audio to "); }

  // RFC 4733 digits it received, in order (one per key press).
  std::string digitsReceived() const {
    std::string digits, text = log();
    const std::string mark = "received event: '";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
      std::size_t key = at + mark.size();
      if (text.compare(key + 1, 9, "' (end=0)") == 0) digits += text[key];
    }
    return digits;
  }

 private:
  int count(const std::string& what) const {
    std::string text = log();
    int seen = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++seen;
    return seen;
  }

  std::vector<std::string> pathsAfter(const std::string& mark) const {
    std::vector<std::string> paths;
    std::string text = log();
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
      std::size_t start = at + mark.size();
      paths.push_back(text.substr(start, text.find_first_of("\r\n", start) - start));
    }
    return paths;
  }

  std::string dir_;
  std::string address_;
  std::uint16_t port_ = 0;
  std::uint16_t consolePort_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace vx::test
