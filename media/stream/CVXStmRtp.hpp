#pragma once
// A call's RTP session inside a stream: its address records for the SDP, its coder and payload settings,
// and counted send and receive users. Owned by its stream; every operation runs under the stream lock.
#include <string>

#include "mediaengine/include/VXSSip.h"
#include "runtime/thread/VXLock.hpp"

namespace vx {

class CVXStm;

// An address and port as the dialog reads it.
struct CVXStmAddress {
  std::string address;
  int port = 0;
};

// The engine session and the addresses read when it opened.
class CVXStmBaseRtp {
 public:
  CVXStmBaseRtp(const CVXStmBaseRtp&) = delete;
  CVXStmBaseRtp& operator=(const CVXStmBaseRtp&) = delete;

  VXStreamRtp Handle() const { return rtp_; }
  const CVXStmAddress& Public() const { return public_; }
  const CVXStmAddress& PublicRtcp() const { return publicRtcp_; }
  const CVXStmAddress& Local() const { return local_; }
  const CVXStmAddress& Transmit() const { return transmit_; }
  int LocalPort() const { return local_.port; }
  int PublicPort() const { return public_.port; }
  int TransmitPort() const { return transmit_.port; }
  const std::string& PublicAddress() const { return public_.address; }

  bool SetRemote(const char* address, int port);
  bool GetRemote(CVXStmAddress* remote) const;
  bool SetRtcpRemote(const char* address, int port);
  bool GetRtcpRemote(CVXStmAddress* remote) const;

 protected:
  CVXStmBaseRtp(VXLock& lock, VXStreamRtp rtp);
  ~CVXStmBaseRtp();
  // Reads the ports and addresses of a just opened session; false when the engine does not answer.
  bool readAddresses();

  VXLock& lock_;  // the owning stream's lock
  const VXStreamRtp rtp_;
  CVXStmAddress public_, publicRtcp_, local_, transmit_;
};

class CVXStmRtp final : public CVXStmBaseRtp {
 public:
  CVXStm& Stream() const { return stream_; }

  bool SetTos(int tos);
  // Coder ids -6, -5 and -4 stand for coder 18.
  bool SetFormat(int coder, int packetMs);
  bool GetFormat(int* coder, int* packetMs) const;
  bool SetPayload(int coder, int payloadType, const char* fmtp = nullptr);
  bool GetPayload(std::string* name, int* payloadType) const;
  bool SetInputPayload(int coder, int payloadType);
  bool GetSdpFormat(std::string* rtpmap, std::string* fmtp) const;
  std::string CoderName(int payloadType) const;
  bool SetTelephoneEvent(int inputPayloadType, int outputPayloadType);
  bool GetTelephoneEvent(int* inputPayloadType, int* outputPayloadType) const;
  // SRTP with the keys signalling agreed (suite VX_SRTP_NONE: plain RTP), and the received packets
  // dropped because they failed its authentication.
  bool SetSrtp(int suite, const unsigned char* sendKey, const unsigned char* receiveKey);
  unsigned long SrtpDropped() const;

  // Counted: the first user starts, the last stops.
  bool StartSend();
  void StopSend();
  bool StartReceive();
  void StopReceive();
  int SendUsers() const;
  int ReceiveUsers() const;

  // Bridges with another session of the same stream, both ways (or parts them).
  bool ConnectTo(CVXStmRtp& other, bool connect);
  // Routes the device microphone into this session or not.
  bool RouteMicro(bool enable);
  bool MicroRouted() const;
  // Whether call tones are mixed into this session.
  void SetTakesTones(bool takes);
  bool TakesTones() const;

 private:
  friend class CVXStm;
  CVXStmRtp(CVXStm& stream, VXLock& lock, VXStreamRtp rtp);

  CVXStm& stream_;
  int sendUsers_ = 0;      // guarded by the stream lock, like everything below
  int receiveUsers_ = 0;
  bool microRouted_ = true;
  bool takesTones_ = true;
};

}  // namespace vx
