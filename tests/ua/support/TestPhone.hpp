#pragma once
// A user agent on 127.0.0.2 for tests: settings, service host and timings given by the test.
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "tests/ua/support/RecordingNotify.hpp"
#include "transport/udp/HostAddress.hpp"
#include "ua/agent/CVXSipUserAgent.hpp"

namespace vx::test {

inline constexpr const char* kPhoneAddress = "127.0.0.2";

template <std::size_t N>
void setText(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// Writes an account into the SIP record, where the user agent reads it.
inline void setAccount(UserAgentConfig& config, int index, const AccountSettings& account) {
  VXSIPParam& sip = config.sip;
  setText(index == 0 ? sip.UserAgentURI : sip.UserAgentURI2, account.uri);
  setText(index == 0 ? sip.UserAgentName : sip.UserAgentName2, account.name);
  setText(index == 0 ? sip.RegistrationUser : sip.RegistrationUser2, account.user);
  setText(index == 0 ? sip.RegistrationPassword : sip.RegistrationPassword2, account.password);
  (index == 0 ? sip.UserAgentPort : sip.UserAgentPort2) = account.port;
}

// Changes one account's settings in place.
inline void editAccount(UserAgentConfig& config, int index, const std::function<void(AccountSettings&)>& change) {
  AccountSettings account = accountSettings(config.sip, index);
  change(account);
  setAccount(config, index, account);
}

inline UserAgentConfig phoneConfig(const std::string& user = "", const std::string& password = "") {
  UserAgentConfig config;
  setAccount(config, 0, {"sip:" + (user.empty() ? std::string("phone") : user) + "@example.test", "", user, password, 0});
  config.userAgent = "vx-test";
  return config;
}

// Fast timings: retransmissions give up within a second, retries come after 200 ms.
inline useragent::Timings fastTimings() {
  useragent::Timings timings;
  timings.retransmit = {std::chrono::milliseconds(20), std::chrono::milliseconds(160)};
  timings.retryDelay = std::chrono::milliseconds(200);
  timings.shutdownWait = std::chrono::seconds(5);
  return timings;
}

struct TestPhone {
  TestPhone(UserAgentConfig config, const std::string& serviceHost, useragent::Timings timings = fastTimings(),
            std::string localAddress = kPhoneAddress, bool media = false,
            subscription::Timings subscriptionTimings = {}) {
    UserAgentOptions options;
    options.media = media;
    options.timings = timings;
    options.subscriptionTimings = subscriptionTimings;
    options.localAddress = [localAddress](const char*) {
      std::uint32_t address = 0;
      HostAddress::parseDotted(localAddress, address);
      return address;
    };
    host_->config = std::move(config);
    options.config = [host = host_] {
      std::lock_guard guard(host->mutex);
      return host->config;
    };
    options.serviceHost = [serviceHost] { return *parseServiceHost(serviceHost); };
    agent = CVXSipUserAgent::Create(&notify, options);
  }
  // Shut down as a host does before it lets go: a time-out running on the agent's timer thread
  // holds the agent beyond our reference and would report to `notify` after it is gone.
  ~TestPhone() { agent->Shutdown(); }
  TestPhone(const TestPhone&) = delete;
  TestPhone& operator=(const TestPhone&) = delete;

  bool start() {
    tConfigurePage page = CONFIGUREPAGE_NONE;
    return agent->Initialize(&page);
  }

  // Changes the configuration the phone's host gives it: calls made afterwards take it.
  void configure(const std::function<void(UserAgentConfig&)>& change) {
    std::lock_guard guard(host_->mutex);
    change(host_->config);
  }

  RecordingNotify notify;
  std::shared_ptr<CVXSipUserAgent> agent;

 private:
  struct Host {
    std::mutex mutex;  // the agent asks from its own threads
    UserAgentConfig config;
  };
  std::shared_ptr<Host> host_ = std::make_shared<Host>();
};

}  // namespace vx::test
