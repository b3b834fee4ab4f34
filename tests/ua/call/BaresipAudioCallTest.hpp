#pragma once
// Calls with audio between the phone and baresip, both registered with kamailio: baresip plays
// 440 Hz, records what it hears, and answers by itself or dials at start. A test places the
// phone, starts baresip with startBaresip and waits until baresip heard enough of the call.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/ua/call/AudioCallTest.hpp"
#include "tests/ua/support/BaresipPeer.hpp"
#include "tests/ua/support/KamailioServer.hpp"
#include "tests/ua/support/TestPhone.hpp"

namespace vx::test {

class BaresipAudioCallTest : public AudioCallTest {
 protected:
  void TearDown() override {
    phone_.reset();
    if (HasFailure()) {
      if (baresip_) std::cerr << "baresip:\n" << baresip_->log();
      if (kamailio_) std::cerr << "\nkamailio:\n" << kamailio_->log();
    }
    baresip_.reset();
  }

  // bob on baresip, with `dial` called at start (none: it waits and answers).
  void startBaresip(const std::string& dial) {
    BaresipOptions options;
    options.account = "sip:bob@example.test";
    options.password = "secret";
    options.proxy = kamailio_->hostPort();
    options.contact = "sip:alice@example.test";
    options.play = dir_ + "/theirs.wav";
    options.autoAnswer = true;
    options.dial = dial;
    baresip_ = std::make_unique<BaresipPeer>(options);
  }

  // Waits until baresip has received `kHeard` of audio of the running call.
  bool baresipHeardEnough() {
    return waitFor([&] {
      std::vector<std::string> files = baresip_->recordings();
      std::error_code error;
      return !files.empty() && std::filesystem::file_size(files.back(), error) >= 2 * kRate * kHeard.count() / 1000;
    }, 10s);
  }

  std::unique_ptr<KamailioServer> kamailio_;
  std::unique_ptr<TestPhone> phone_;
  std::unique_ptr<BaresipPeer> baresip_;
};

}  // namespace vx::test
