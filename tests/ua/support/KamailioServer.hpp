#pragma once
// A kamailio registrar and proxy (tests/peers/kamailio/registrar.cfg) on a free port of a
// loopback address, for as long as the object lives. Its whole process group is killed at the
// end; its log is kept for the test to print on failure.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/transport/LoopbackPorts.hpp"
#include "tests/ua/support/RawSipPeer.hpp"

extern char** environ;

namespace vx::test {

inline constexpr std::size_t kSdpSubstitutions = 6;

struct KamailioOptions {
  std::string address = "127.0.0.20";
  std::string password = "secret";
  bool qop = true;
  int minExpires = 1;
  bool tcp = false;  // listens for streams too, on the same port number
  // Listens for TLS streams too, on a port of its own, with this certificate and key (PEM).
  std::string tlsCertificate;
  std::string tlsKey;
  // Up to six substitutions ("/c=IN IP4 127.0.0.2/c=IN IP4 127.0.0.9/", the first character the
  // separator) applied to every SDP it relays, so a call's media runs through a test's relay.
  std::vector<std::string> sdpSubstitutions;
};

class KamailioServer {
 public:
  explicit KamailioServer(KamailioOptions options) : options_(std::move(options)) {
    char pattern[] = "/tmp/vx-kamailio-XXXXXX";
    dir_ = ::mkdtemp(pattern) ? pattern : "/tmp";
    for (int attempt = 0; attempt < 3 && !ready_; ++attempt) start();
  }
  ~KamailioServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  KamailioServer(const KamailioServer&) = delete;
  KamailioServer& operator=(const KamailioServer&) = delete;

  bool ready() const { return ready_; }
  const std::string& address() const { return options_.address; }
  std::uint16_t port() const { return port_; }
  std::uint16_t tlsPort() const { return tlsPort_; }
  std::string hostPort() const { return options_.address + ":" + std::to_string(port_); }
  std::string log() const {
    std::ifstream in(dir_ + "/kamailio.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The Contact lines the registrar holds for user@domain, read by a REGISTER without Contact.
  std::vector<std::string> bindings(const std::string& user, const std::string& domain,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::vector<std::string> contacts;
    RawSipPeer probe(options_.address.c_str(), nullptr);
    std::string callId = "query-" + std::to_string(++queries_) + "@" + options_.address;
    std::string aor = "sip:" + user + "@" + domain;
    std::string text = "REGISTER sip:" + domain + " SIP/2.0\r\nVia: SIP/2.0/UDP " + probe.address() +
                       ";branch=z9hG4bKq" + std::to_string(queries_) + "\r\nFrom: <" + aor + ">;tag=q\r\nTo: <" + aor +
                       ">\r\nCall-ID: " + callId + "\r\nCSeq: 1 REGISTER\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    probe.sendTo(port_, text);
    if (!probe.waitForCount("SIP/2.0 200", 1, limit)) return {"<no answer>"};
    Sptr<SipMsg> answer = probe.receivedStarting("SIP/2.0 200")[0].msg;
    for (int i = 0; i < answer->count<SipContact>(); ++i) {
      auto contact = answer->get<SipContact>(i);
      contacts.push_back(contact->getUrl()->encode().str() + ";expires=" + contact->getExpires().str());
    }
    return contacts;
  }

 private:
  void start() {
    port_ = freePort(options_.address.c_str());
    std::vector<std::string> args = {"kamailio", "-f", std::string(VX_PEERS_DIR) + "/kamailio/registrar.cfg", "-DD", "-E",
                                     "-Y", dir_, "-w", dir_, "-m", "32", "-M", "4",
                                     "-A", "LISTEN=udp:" + options_.address + ":" + std::to_string(port_),
                                     "-A", "PASSWORD=\"" + options_.password + "\"",
                                     "-A", "MIN_EXPIRES=" + std::to_string(options_.minExpires)};
    if (options_.qop) args.insert(args.end(), {"-A", "QOP"});
    // The configuration names every slot; those not given find nothing (each substitution works on
    // the message as received, so one given twice would write its change twice).
    for (std::size_t i = 0; !options_.sdpSubstitutions.empty() && i < kSdpSubstitutions; ++i) {
      const std::string substitution =
          i < options_.sdpSubstitutions.size() ? options_.sdpSubstitutions[i] : "/vx-unused-slot/vx-unused-slot/";
      args.insert(args.end(), {"-A", "SDP_SUBST" + std::to_string(i + 1) + "=\"" + substitution + "\""});
    }
    if (options_.tcp) args.insert(args.end(), {"-A", "LISTEN_TCP=tcp:" + options_.address + ":" + std::to_string(port_)});
    if (!options_.tlsCertificate.empty()) {
      PortHolder probe(options_.address.c_str(), 0, SOCK_STREAM);
      tlsPort_ = probe.port();
      args.insert(args.end(), {"-A", "LISTEN_TLS=tls:" + options_.address + ":" + std::to_string(tlsPort_), "-A",
                               "TLS_CONFIG=\"" + writeTlsConfig() + "\""});
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string logPath = dir_ + "/kamailio.log";
    posix_spawn_file_actions_t files;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    ::posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    int spawned = ::posix_spawnp(&pid_, "kamailio", &files, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&files);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    ready_ = waitFor([&] { return exited() || bindings("ready", "ready.test", std::chrono::milliseconds(200)).empty(); }, std::chrono::seconds(10)) &&
             !exited();
    if (!ready_) stop();
  }

  // The server side takes TLS 1.2 or later and asks no certificate of its clients.
  std::string writeTlsConfig() {
    std::string path = dir_ + "/tls.cfg";
    std::ofstream out(path);
    out << "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n"
        << "certificate = " << options_.tlsCertificate << "\nprivate_key = " << options_.tlsKey << "\n"
        << "[client:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n";
    return path;
  }

  bool exited() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  KamailioOptions options_;
  std::string dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t tlsPort_ = 0;
  int queries_ = 0;
  bool ready_ = false;
};

}  // namespace vx::test
