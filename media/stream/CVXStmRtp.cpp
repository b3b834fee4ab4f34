/*
 * Wraps the engine's calls on one RTP session, each under the owning stream's lock, which every
 * session of that stream shares. Engine failures go through checked, which logs them and turns
 * them into false for the caller. The base class holds the engine handle, closes it on
 * destruction, and keeps the ports and addresses that readAddresses copies once. CVXStmRtp adds
 * coder, payload, SRTP and routing settings, and keeps counted send and receive users so that
 * several users can share one engine start.
 */
#include "media/stream/CVXStmRtp.hpp"

#include "media/stream/StmRules.hpp"
#include "runtime/log/Assert.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

// Size of the buffers engine addresses are copied into, terminator included; they start zeroed so
// they hold an empty string if nothing is written.
constexpr int kAddressBytes = 64;
constexpr int kCoder18 = 18;  // what the engine is given for the coder ids -6, -5 and -4
constexpr int kCoder18AliasFirst = -6;
constexpr int kCoder18AliasLast = -4;

// Logs a refused engine call; the caller reports false and the dialog sets the interface error.
bool checked(const char* what, int result) {
  if (result == VX_OK) return true;
  Log(stm::kChannel, LOG_ERROR, "<- CVXStmRtp::%s failed (%d)", what, result);
  return false;
}

// Takes the engine getter as a parameter so the remote and RTCP remote reads share one path; a
// null `out` fails without asking the engine, and `out` is left untouched on any failure.
bool getAddress(int (*get)(VXStreamRtp, char*, int, int*), VXStreamRtp rtp, CVXStmAddress* out) {
  if (!out) return false;
  char text[kAddressBytes] = {};
  int port = 0;
  if (!checked("GetRemote", get(rtp, text, sizeof text, &port))) return false;
  out->address = text;
  out->port = port;
  return true;
}

}  // namespace

// The lock is a reference to the stream's lock, so the stream must outlive every session it owns.
CVXStmBaseRtp::CVXStmBaseRtp(VXLock& lock, VXStreamRtp rtp) : lock_(lock), rtp_(rtp) {}

// A null handle is skipped; otherwise the engine session is closed when the object is destroyed.
CVXStmBaseRtp::~CVXStmBaseRtp() {
  if (rtp_) VXStreamRtpClose(rtp_);
}

// The getters run in order and stop at the first failure, so later ports keep their defaults; the
// strings are still copied from the buffers, empty when unanswered. The transmit address is the
// local one, and only its port is read separately.
bool CVXStmBaseRtp::readAddresses() {
  char local[kAddressBytes] = {};
  char publicAddress[kAddressBytes] = {};
  const bool ok = VXStreamRtpLocalPortGet(rtp_, &local_.port) == VX_OK &&
                  VXStreamRtpTransmitPortGet(rtp_, &transmit_.port) == VX_OK &&
                  VXStreamRtpPublicPortGet(rtp_, &public_.port) == VX_OK &&
                  VXStreamRtpLocalAddressGet(rtp_, local, sizeof local) == VX_OK &&
                  VXStreamRtpPublicAddressGet(rtp_, publicAddress, sizeof publicAddress) == VX_OK;
  VX_ASSERT(ok);  // the engine answers these for every session it opened
  local_.address = local;
  transmit_.address = local;
  public_.address = publicAddress;
  // RTCP on the public side is the public port plus one, e.g. public port 40000 gives RTCP 40001.
  publicRtcp_ = {publicAddress, public_.port + 1};
  return ok;
}

bool CVXStmBaseRtp::SetRemote(const char* address, int port) {
  VXLockHolder hold(lock_);
  return checked("SetRemote", VXStreamRtpRemoteSet(rtp_, address, port));
}

bool CVXStmBaseRtp::GetRemote(CVXStmAddress* remote) const {
  VXLockHolder hold(lock_);
  return getAddress(&VXStreamRtpRemoteGet, rtp_, remote);
}

bool CVXStmBaseRtp::SetRtcpRemote(const char* address, int port) {
  VXLockHolder hold(lock_);
  return checked("SetRtcpRemote", VXStreamRtpRtcpRemoteSet(rtp_, address, port));
}

bool CVXStmBaseRtp::GetRtcpRemote(CVXStmAddress* remote) const {
  VXLockHolder hold(lock_);
  return getAddress(&VXStreamRtpRtcpRemoteGet, rtp_, remote);
}

CVXStmRtp::CVXStmRtp(CVXStm& stream, VXLock& lock, VXStreamRtp rtp) : CVXStmBaseRtp(lock, rtp), stream_(stream) {}

bool CVXStmRtp::SetTos(int tos) {
  VXLockHolder hold(lock_);
  return checked("SetTos", VXStreamRtpTosSet(rtp_, tos));
}

bool CVXStmRtp::SetFormat(int coder, int packetMs) {
  VXLockHolder hold(lock_);
  // Only -6, -5 and -4 are rewritten to 18; -7, -3 and every other value reach the engine
  // unchanged.
  if (coder >= kCoder18AliasFirst && coder <= kCoder18AliasLast) coder = kCoder18;
  return checked("SetFormat", VXStreamRtpFormatSet(rtp_, coder, packetMs));
}

bool CVXStmRtp::GetFormat(int* coder, int* packetMs) const {
  VXLockHolder hold(lock_);
  return checked("GetFormat", VXStreamRtpFormatGet(rtp_, coder, packetMs));
}

bool CVXStmRtp::SetPayload(int coder, int payloadType, const char* fmtp) {
  VXLockHolder hold(lock_);
  return checked("SetPayload", VXStreamRtpPayloadSet(rtp_, coder, payloadType, fmtp));
}

bool CVXStmRtp::GetPayload(std::string* name, int* payloadType) const {
  VXLockHolder hold(lock_);
  char text[stm::kNameBytes] = {};
  // A null `name` fails before the engine is asked; `payloadType` is passed through as given.
  if (!name || !checked("GetPayload", VXStreamRtpPayloadGet(rtp_, text, sizeof text, payloadType))) return false;
  *name = text;
  return true;
}

bool CVXStmRtp::SetInputPayload(int coder, int payloadType) {
  VXLockHolder hold(lock_);
  return checked("SetInputPayload", VXStreamRtpInputPayloadSet(rtp_, coder, payloadType));
}

bool CVXStmRtp::GetSdpFormat(std::string* rtpmap, std::string* fmtp) const {
  VXLockHolder hold(lock_);
  char map[stm::kNameBytes] = {};
  char parameters[stm::kNameBytes] = {};
  if (!rtpmap || !fmtp ||
      !checked("GetSdpFormat", VXStreamRtpSdpFormatGet(rtp_, map, sizeof map, parameters, sizeof parameters)))
    return false;
  *rtpmap = map;
  *fmtp = parameters;
  return true;
}

std::string CVXStmRtp::CoderName(int payloadType) const {
  VXLockHolder hold(lock_);
  char text[stm::kNameBytes] = {};
  // Any engine failure yields an empty name without a log entry, unlike the checked calls.
  return VXStreamRtpCoderNameGet(rtp_, payloadType, text, sizeof text) == VX_OK ? text : "";
}

bool CVXStmRtp::SetTelephoneEvent(int inputPayloadType, int outputPayloadType) {
  VXLockHolder hold(lock_);
  return checked("SetTelephoneEvent", VXStreamRtpTelephoneEventSet(rtp_, inputPayloadType, outputPayloadType));
}

bool CVXStmRtp::GetTelephoneEvent(int* inputPayloadType, int* outputPayloadType) const {
  VXLockHolder hold(lock_);
  return checked("GetTelephoneEvent", VXStreamRtpTelephoneEventGet(rtp_, inputPayloadType, outputPayloadType));
}

bool CVXStmRtp::SetSrtp(int suite, const unsigned char* sendKey, const unsigned char* receiveKey) {
  VXLockHolder hold(lock_);
  return checked("SetSrtp", VXStreamRtpSrtpSet(rtp_, suite, sendKey, receiveKey));
}

unsigned long CVXStmRtp::SrtpDropped() const {
  VXLockHolder hold(lock_);
  unsigned long dropped = 0;
  // A failed read also returns 0, so it cannot be told apart from no dropped packets.
  return checked("SrtpDropped", VXStreamRtpSrtpDroppedGet(rtp_, &dropped)) ? dropped : 0;
}

bool CVXStmRtp::StartSend() {
  VXLockHolder hold(lock_);
  // Only the first user starts the engine. If that start fails the count stays 0, so the next
  // StartSend tries again. Example: two users give a count of 2, the first StopSend leaves 1 and
  // sending continues, and the second stops it.
  if (sendUsers_ == 0 && !checked("StartSend", VXStreamRtpSendStart(rtp_))) return false;
  ++sendUsers_;
  return true;
}

void CVXStmRtp::StopSend() {
  VXLockHolder hold(lock_);
  // A StopSend with no users is ignored, so the count never goes below zero.
  if (sendUsers_ == 0) return;
  // The count is already 0 when the stop is attempted, so a failed engine stop is only logged.
  if (--sendUsers_ == 0) checked("StopSend", VXStreamRtpSendStop(rtp_));
}

bool CVXStmRtp::StartReceive() {
  VXLockHolder hold(lock_);
  // Same counting as StartSend: the engine start is retried until one succeeds.
  if (receiveUsers_ == 0 && !checked("StartReceive", VXStreamRtpReceiveStart(rtp_))) return false;
  ++receiveUsers_;
  return true;
}

void CVXStmRtp::StopReceive() {
  VXLockHolder hold(lock_);
  // Extra stops are ignored; the last user's stop reaches the engine.
  if (receiveUsers_ == 0) return;
  if (--receiveUsers_ == 0) checked("StopReceive", VXStreamRtpReceiveStop(rtp_));
}

int CVXStmRtp::SendUsers() const {
  VXLockHolder hold(lock_);
  return sendUsers_;
}

int CVXStmRtp::ReceiveUsers() const {
  VXLockHolder hold(lock_);
  return receiveUsers_;
}

bool CVXStmRtp::ConnectTo(CVXStmRtp& other, bool connect) {
  VXLockHolder hold(lock_);
  if (&other.stream_ != &stream_) return false;  // the engine bridges sessions of one stream only
  // One engine call with the flag 1 or 0 both connects and parts the pair.
  return checked("ConnectTo", VXStreamRtpConnectTo(rtp_, other.rtp_, connect ? 1 : 0));
}

bool CVXStmRtp::RouteMicro(bool enable) {
  VXLockHolder hold(lock_);
  if (!checked("RouteMicro", VXStreamAudioInputSet(rtp_, enable ? 1 : 0))) return false;
  // The flag changes only after the engine accepted, so MicroRouted reflects the last successful
  // call, starting from true.
  microRouted_ = enable;
  return true;
}

bool CVXStmRtp::MicroRouted() const {
  VXLockHolder hold(lock_);
  return microRouted_;
}

void CVXStmRtp::SetTakesTones(bool takes) {
  VXLockHolder hold(lock_);
  // Only records the wish; the engine is not called here.
  takesTones_ = takes;
}

bool CVXStmRtp::TakesTones() const {
  VXLockHolder hold(lock_);
  return takesTones_;
}

}  // namespace vx
