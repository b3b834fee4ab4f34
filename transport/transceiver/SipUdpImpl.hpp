#pragma once
// SipUdpImpl: the UDP side of a transceiver. A receive thread turns datagrams into decoded
// messages on the received queue; the send loop (SipRetransmitter) transmits queued containers
// through the send stack and repeats them while their count lasts.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "transport/transaction/Fifo.hpp"
#include "transport/transaction/SipMsgContainer.hpp"
#include "transport/transaction/SipRetransmitter.hpp"
#include "transport/transaction/TransactionDefaults.hpp"
#include "transport/transceiver/TransceiverDefaults.hpp"
#include "transport/udp/HostAddress.hpp"
#include "transport/udp/UdpStack.hpp"

namespace vx {

class SipUdpImpl {
 public:
  using ReceivedQueue = Fifo<SipMsgContainerPtr>;

  // Binds the receive stack through `local` (its port or range); with `separatePort` a second
  // stack at the receive port plus one sends everything. Throws UdpStackExceptionPortsInUse or
  // UdpStackExceptionInvalidAddress. The received queue must outlive this object.
  SipUdpImpl(const HostAddress& local, bool separatePort, ReceivedQueue& received,
             transaction::RetransmitTimers timers = {}, transceiver::ReceiveLimits limits = {});
  // Stops the send loop, wakes and joins the receive thread, and only then closes the stacks.
  ~SipUdpImpl();
  SipUdpImpl(const SipUdpImpl&) = delete;
  SipUdpImpl& operator=(const SipUdpImpl&) = delete;

  // Runs on the caller's thread: encodes the text once, lets go of messages nobody needs again,
  // and queues the container for the send loop.
  void send(const SipMsgContainerPtr& container);

  // For an account that takes SIP over TLS only: what arrives by datagram from now on is read
  // and dropped, never delivered, so nothing is taken or answered in clear.
  void discardReceived() { discardsReceived_ = true; }

  // Sends the two bytes CR LF through the send stack, now.
  void sendKeepAlive(const HostAddress& destination);

  std::uint16_t getLocalPort() const { return receiveStack_->getLocalPort(); }
  std::uint16_t getSendPort() const { return sendStack().getLocalPort(); }
  // Datagrams queued for the user agent, and those dropped: too long, or past a bound of the queue.
  std::uint64_t getDatagramsQueued() const { return datagramsQueued_.load(); }
  std::uint64_t getDatagramsDropped() const { return datagramsDropped_.load(); }

 private:
  UdpStack& sendStack() const { return sendStack_ ? *sendStack_ : *receiveStack_; }
  int transmit(SipMsgContainer& container);
  void receiveLoop();
  void deliver(const char* datagram, std::size_t length, HostAddress& sender);
  void dropFull();

  ReceivedQueue& received_;
  const transceiver::ReceiveLimits limits_;
  std::atomic<std::uint64_t> datagramsQueued_{0};
  std::atomic<std::uint64_t> datagramsDropped_{0};
  std::atomic<bool> discardsReceived_{false};
  std::unique_ptr<UdpStack> receiveStack_;
  std::unique_ptr<UdpStack> sendStack_;  // null: the receive stack sends too
  std::atomic<bool> stop_{false};
  std::unique_ptr<SipRetransmitter> retransmitter_;
  std::thread receiveThread_;
};

}  // namespace vx
