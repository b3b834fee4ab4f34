#pragma once
// Whether the service answers: probes it now and then off the UI thread and keeps the result.
// While it answers it is probed every minute, after a failure every ten seconds, and the first
// failure after a success is checked again at once.
#include <functional>
#include <memory>

#include "desktop/core/ports/HttpClient.hpp"
#include "desktop/core/ports/UiLoop.hpp"
#include "desktop/core/reach/ServiceAddress.hpp"
#include "desktop/core/settings/Properties.hpp"

namespace vx::desktop {

class CBallancer {
 public:
  // `onProxyRefused` runs once per run, the first time the web proxy refuses the credentials.
  CBallancer(UiLoop& loop, HttpClient& http, const Properties& properties, ServiceAddress address,
                  std::function<void()> onProxyRefused);
  ~CBallancer();
  CBallancer(const CBallancer&) = delete;
  CBallancer& operator=(const CBallancer&) = delete;

  // Sends the first probe.
  void start();
  // Stops the schedule; an answer still on its way is dropped.
  void stop();

  bool isServerAvailable() const { return everReached_ && lastResult_ != 0; }
  const ServiceAddress& getServerAddress() const { return address_; }

 private:
  void probe();
  void onResult(int result);
  HttpRequest probeRequest() const;

  UiLoop& loop_;
  HttpClient& http_;
  const Properties& properties_;
  ServiceAddress address_;
  std::function<void()> onProxyRefused_;
  // Lets answers that arrive after stop() find out that nobody listens any more.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int lastResult_ = 0;
  bool everReached_ = false;
  bool wasUp_ = false;
  bool proxyRefusalShown_ = false;
};

}  // namespace vx::desktop
