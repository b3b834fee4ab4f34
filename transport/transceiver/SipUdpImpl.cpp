#include "transport/transceiver/SipUdpImpl.hpp"

#include <pthread.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "runtime/log/Log.hpp"
#include "runtime/log/LogLazy.hpp"
#include "sip/header/SipCSeq.hpp"
#include "transport/transceiver/TransceiverDefaults.hpp"
#include "transport/udp/RawMessageLog.hpp"
#include "transport/udp/UdpLimits.hpp"

namespace vx {

namespace {

// Only a response to INVITE (the ACK is matched against it) keeps its message once its text is
// written; everything else goes out from the text alone.
bool keepsMessage(SipMsg& msg) {
  if (msg.getType() == SIP_ACK) return false;
  if (msg.getType() != SIP_STATUS) return true;
  Sptr<const SipCSeq> cseq = msg.find<SipCSeq>();
  return cseq && cseq->getMethod() == "INVITE";
}

std::unique_ptr<UdpStack> bindSendStack(const HostAddress& local, std::uint16_t receivePort) {
  // Port 0 would bind any port; there is no port after the last one.
  if (receivePort == 0xFFFF) throw UdpStackExceptionPortsInUse();
  HostAddress sendAddress = local;
  sendAddress.setPort(static_cast<std::uint16_t>(receivePort + 1));
  return std::make_unique<UdpStack>(nullptr, &sendAddress, UDP_SENDRECV);
}

}  // namespace

SipUdpImpl::SipUdpImpl(const HostAddress& local, bool separatePort, ReceivedQueue& received,
                       transaction::RetransmitTimers timers, transceiver::ReceiveLimits limits)
    : received_(received), limits_(limits), receiveStack_(std::make_unique<UdpStack>(nullptr, &local, UDP_SENDRECV)) {
  if (separatePort) sendStack_ = bindSendStack(local, receiveStack_->getLocalPort());
  retransmitter_ = std::make_unique<SipRetransmitter>(
      received_, [this](SipMsgContainer& container) { return transmit(container); },
      SipTransactionGC::instance(), timers);
  receiveThread_ = std::thread([this] { receiveLoop(); });
  pthread_setname_np(receiveThread_.native_handle(), transceiver::kReceiveThreadName);
}

SipUdpImpl::~SipUdpImpl() {
  stop_ = true;
  retransmitter_.reset();
  receiveStack_->shutdown();
  receiveThread_.join();
}

void SipUdpImpl::send(const SipMsgContainerPtr& container) {
  container->encodeTextIfEmpty();
  Sptr<SipMsg> msg = container->getMsg();
  if (msg && !keepsMessage(*msg)) container->releaseMsg();
  retransmitter_->send(container);
}

int SipUdpImpl::transmit(SipMsgContainer& container) {
  // Resolved (or found unresolvable) by the sender; no lookup may stall this loop. Port 0 is
  // nowhere to send to either.
  HostAddress destination = container.getDestination();
  if (!destination.isResolved() || destination.getPort() == 0) return UdpStack::kSendNoRoute;
  Data text = container.getText();
  // Never emit what this side's own decoder would refuse, nor what no datagram can carry.
  if (text.length() > std::min(kMaxMessageBytes, udp::kMaxPayloadBytes)) {
    Log(transceiver::kLogChannel, LOG_ERROR, "message of %zu bytes not sent: the limit is %zu", text.length(),
        std::min(kMaxMessageBytes, udp::kMaxPayloadBytes));
    return kTransmitTooLarge;
  }
  VX_LOG(transceiver::kLogChannel, LOG_TRACE, "Network Address host=%s:%d", destination.getIpName().text(),
         destination.getPort());
  logRawText(transceiver::kRawLogChannel, text.view());
  return sendStack().sendTo(text.text(), text.length(), destination);
}

void SipUdpImpl::receiveLoop() {
  std::vector<char> buffer(std::min(limits_.datagramBytes, udp::kMaxDatagramBytes));
  while (!stop_) {
    HostAddress sender;
    int length = receiveStack_->receiveFrom(buffer.data(), buffer.size(), &sender);
    if (length > 0) {
      deliver(buffer.data(), static_cast<std::size_t>(length), sender);
    } else if (length == UdpStack::kReceiveTooLarge) {
      ++datagramsDropped_;
    } else if (length == UdpStack::kReceiveFailed && !stop_) {
      std::this_thread::sleep_for(transceiver::kReceiveErrorPause);
    }
  }
}

void SipUdpImpl::deliver(const char* datagram, std::size_t length, HostAddress& sender) {
  if (discardsReceived_) {
    ++datagramsDropped_;
    return;
  }
  const std::size_t cost = length * transceiver::kQueuedCopies;
  if (received_.size() >= limits_.maxQueuedMessages || received_.bytes() + cost > limits_.maxQueuedBytes) {
    dropFull();
    return;
  }
  Data text(datagram, length);
  logRawText(transceiver::kRawLogChannel, text.view());
  Sptr<SipMsg> msg = SipMsg::decode(text);
  if (!msg) {
    Log(transceiver::kLogChannel, LOG_TRACE, "received message did not decode\n%.*s",
        static_cast<int>(std::min(length, udp::kLogCopyBytes)), datagram);
    return;
  }
  msg->setReceivedFrom(sender.getIpName(), Data(static_cast<int>(sender.getPort())));
  auto container = std::make_shared<SipMsgContainer>(msg);
  container->setText(text);
  // Checked again as it goes in: local answers of the send loop may have filled the queue meanwhile.
  if (!received_.addWithin(container, cost, limits_.maxQueuedMessages, limits_.maxQueuedBytes)) {
    dropFull();
    return;
  }
  ++datagramsQueued_;
}

void SipUdpImpl::dropFull() {
  // The user agent is not keeping up: shed new load rather than grow without limit.
  ++datagramsDropped_;
  Log(transceiver::kLogChannel, LOG_ERROR, "received queue full, datagram dropped");
}

void SipUdpImpl::sendKeepAlive(const HostAddress& destination) {
  static constexpr char kKeepAlive[] = "\r\n";
  HostAddress to = destination;
  sendStack().sendTo(kKeepAlive, sizeof kKeepAlive - 1, to);
}

}  // namespace vx
