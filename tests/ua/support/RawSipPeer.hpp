#pragma once
// A SIP peer on a bare UDP socket, with no transaction layer of its own: it records every
// datagram it receives and answers requests as the test's handler says, so a test can answer
// late, twice, wrongly or never.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sip/header/SipCSeq.hpp"
#include "sip/header/SipCallId.hpp"
#include "sip/header/SipDate.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipVia.hpp"
#include "sip/message/SipCommand.hpp"
#include "sip/message/StatusMsg.hpp"
#include "tests/runtime/thread/WaitFor.hpp"
#include "tests/transport/LoopbackPorts.hpp"

namespace vx::test {

struct Received {
  std::string text;
  Sptr<SipMsg> msg;
  std::uint16_t fromPort;
};

class RawSipPeer {
 public:
  // The text to send back for a request, or nothing to stay silent.
  using Handler = std::function<std::optional<std::string>(SipMsg& request)>;

  RawSipPeer(const char* host, Handler handler) : socket_(host, 0), host_(host), handler_(std::move(handler)) {
    thread_ = std::thread([this] { loop(); });
  }
  ~RawSipPeer() {
    stop_ = true;
    thread_.join();
  }
  RawSipPeer(const RawSipPeer&) = delete;
  RawSipPeer& operator=(const RawSipPeer&) = delete;

  std::uint16_t port() const { return socket_.port(); }
  std::string address() const { return host_ + ":" + std::to_string(port()); }
  void setHandler(Handler handler) {
    std::lock_guard guard(lock_);
    handler_ = std::move(handler);
  }
  std::vector<Received> received() {
    std::lock_guard guard(lock_);
    return received_;
  }
  // Messages received whose first line starts with `start` ("REGISTER", "SIP/2.0 405").
  std::vector<Received> receivedStarting(const std::string& start) {
    std::vector<Received> out;
    for (Received& r : received())
      if (r.text.rfind(start, 0) == 0) out.push_back(r);
    return out;
  }
  bool waitForCount(const std::string& start, std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitFor([&] { return receivedStarting(start).size() >= count; }, limit);
  }
  void sendTo(std::uint16_t port, const std::string& text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, host_.c_str(), &to.sin_addr);
    // The phone listens on its own address; the caller gives the host through the Via.
    ::sendto(socket_.fd(), text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  void sendTo(const std::string& host, std::uint16_t port, const std::string& text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    ::sendto(socket_.fd(), text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

 private:
  void loop() {
    char buffer[65536];
    while (!stop_) {
      pollfd p{socket_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t n = ::recvfrom(socket_.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      std::string text(buffer, static_cast<std::size_t>(n));
      Sptr<SipMsg> msg = SipMsg::decode(Data(text));
      Handler handler;
      {
        std::lock_guard guard(lock_);
        received_.push_back({text, msg, ntohs(from.sin_port)});
        handler = handler_;
      }
      if (!msg || !Sptr<SipCommand>::cast(msg) || !handler) continue;
      if (std::optional<std::string> reply = handler(*msg)) {
        ::sendto(socket_.fd(), reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), length);
      }
    }
  }

  PortHolder socket_;
  std::string host_;
  std::mutex lock_;
  Handler handler_;                 // guarded by lock_
  std::vector<Received> received_;  // guarded by lock_
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A response to `request` as text: its Via, From, To (with a tag), Call-ID and CSeq, then
// `extra` header lines (each ending in CRLF).
inline std::string responseText(SipMsg& request, int code, const std::string& reason, const std::string& extra = "") {
  std::string text = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n";
  // Header encoders write whole lines, name and CRLF included.
  for (int i = 0; i < request.count<SipVia>(); ++i) text += request.get<SipVia>(i)->encode().str();
  text += request.get<SipFrom>()->encode().str();
  auto to = Sptr<SipTo>::cast(request.get<SipTo>()->duplicate());
  if (to->getTag().empty()) to->setTag("peer1");
  text += to->encode().str();
  text += request.get<SipCallId>()->encode().str();
  text += request.get<SipCSeq>()->encode().str();
  text += extra + "Content-Length: 0\r\n\r\n";
  return text;
}

inline std::uint32_t expiresOf(SipMsg& request) {
  return request.count<SipExpires>() ? static_cast<std::uint32_t>(request.get<SipExpires>()->getDelta().toInt()) : 0;
}

}  // namespace vx::test
