/*
 * Keeps a probe of the service running on the UI loop. probe() sends one request through the HTTP
 * client, and its answer goes to onResult(), which records the result and arms the single
 * repeating timer for the next probe. A shared flag, cleared by stop(), lets an answer that
 * arrives late see that the checker no longer listens.
 */
#include "desktop/core/reach/CBallancer.hpp"

#include "desktop/core/reach/ReachDefaults.hpp"

namespace vx::desktop {

CBallancer::CBallancer(UiLoop& loop, HttpClient& http, const Properties& properties,
                                 ServiceAddress address, std::function<void()> onProxyRefused)
    : loop_(loop),
      http_(http),
      properties_(properties),
      address_(std::move(address)),
      onProxyRefused_(std::move(onProxyRefused)) {}

CBallancer::~CBallancer() { stop(); }

void CBallancer::start() { probe(); }

// Clearing the flag, rather than dropping the pointer, keeps it valid for answers still queued.
// Destruction later frees it, and then their lock() fails.
void CBallancer::stop() {
  *alive_ = false;
  loop_.killTimer(kProbeTimer);
}

HttpRequest CBallancer::probeRequest() const {
  HttpRequest request;
  request.url = address_.baseUrl + kProbePath;
  request.headers = {kProbeAccept};
  request.userAgent = kProbeUserAgent;
  if (properties_.useProxyCredentials()) {
    request.proxyUser = properties_.readCredential("ProxyUsername");
    request.proxyPassword = properties_.readCredential("ProxyPassword");
  }
  request.connectTimeout = kProbeConnectTimeout;
  request.totalTimeout = kProbeTotalTimeout;
  return request;
}

void CBallancer::probe() {
  std::weak_ptr<bool> alive = alive_;
  http_.get(probeRequest(), [this, alive](const HttpResult& answer) {
    std::shared_ptr<bool> stillAlive = alive.lock();
    if (!stillAlive || !*stillAlive) return;
    if (answer.answered && answer.status == kProxyAuthenticationRequired && !proxyRefusalShown_) {
      proxyRefusalShown_ = true;
      if (onProxyRefused_) onProxyRefused_();
    }
    onResult(answer.answered && answer.status == 200 ? kProbeReachable : kProbeUnreachable);
  });
}

void CBallancer::onResult(int result) {
  lastResult_ = result;
  std::chrono::milliseconds next = kProbeIntervalAfterFailure;
  if (result != 0) {
    everReached_ = true;
    wasUp_ = true;
    next = kProbeIntervalAfterSuccess;
  } else if (wasUp_) {
    wasUp_ = false;
    probe();
  }
  loop_.killTimer(kProbeTimer);
  loop_.setTimer(kProbeTimer, next, [this] { probe(); });
}

}  // namespace vx::desktop
