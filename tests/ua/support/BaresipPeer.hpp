#pragma once
// baresip as a far phone on the loopback network: one account registered through a given
// proxy, one contact, and commands run at start (a MESSAGE to the contact, for instance).
// Its console output, with every SIP message it sends or receives, is its log.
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
  std::string proxy;     // "host:port"
  std::string contact;   // "sip:alice@example.test"
  std::vector<std::string> commands;  // "/contact_next", "/message text"
};

class BaresipPeer {
 public:
  explicit BaresipPeer(const BaresipOptions& options) {
    char pattern[] = "/tmp/vx-baresip-XXXXXX";
    dir_ = ::mkdtemp(pattern) ? pattern : "/tmp";
    std::uint16_t port = freePort(options.address.c_str());
    std::ofstream(dir_ + "/config") << "poll_method epoll\nsip_listen " << options.address << ":" << port
                                    << "\nmodule_path /usr/lib/baresip/modules\nmodule g711.so\nmodule menu.so\n"
                                       "module contact.so\nmodule account.so\n";
    std::ofstream(dir_ + "/accounts") << "<" << options.account << ">;auth_pass=" << options.password
                                      << ";outbound=\"sip:" << options.proxy << "\";regint=60\n";
    std::ofstream(dir_ + "/contacts") << "\"Peer\" <" << options.contact << ">\n";
    // -s traces every SIP message on the console: the log shows what arrived.
    std::vector<std::string> argv = {"baresip", "-s", "-f", dir_};
    for (const std::string& command : options.commands) argv.insert(argv.end(), {"-e", command});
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

 private:
  std::string dir_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace vx::test
