#pragma once
// SipMsg: a SIP request or response as headers kept raw until read, and a body.
//
// decode() is the one entry for received text. Headers are kept by type in arrival order
// and parsed on first read through the catalogue's factory; encode() writes them in a fixed
// order with the Content-Length of the body it writes. A body rebuilt from parts also writes
// the Content-Type and Content-Disposition its parts call for, in place of the message's own.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "sip/body/SipContentDataContainer.hpp"
#include "sip/data/Data.hpp"
#include "sip/data/Sptr.hpp"
#include "sip/message/SipHeader.hpp"
#include "sip/message/SipMethod.hpp"
#include "sip/message/SipMsgLimits.hpp"
#include "sip/message/SipRawHeader.hpp"

namespace vx {

class SipMsg {
 public:
  virtual ~SipMsg() = default;

  virtual SipMethodType getType() const = 0;
  Data encode() const;
  // True for every request but ACK; for a response, when it is final and answers an INVITE.
  virtual bool expectsReply() const = 0;
  virtual Sptr<SipMsg> duplicate() const = 0;

  // The message of received text, or null: no start line, a start line that is not SIP,
  // or text past one of the limits.
  static Sptr<SipMsg> decode(const Data& text, const SipMsgLimits& limits = SipMsgLimits());

  // Header access by type. The getter parses on first read and never returns null: an index
  // past the chain adds empty headers up to it, which stay in the message.
  int getNumHeaders(SipHeaderType type) const {
    return isValidHeaderType(type) ? static_cast<int>(headers_.count(type)) : 0;
  }
  Sptr<SipHeader> getHeader(SipHeaderType type, int index = 0);
  void setHeader(SipHeaderType type, int index, const Sptr<SipHeader>& header);
  void insertHeader(SipHeaderType type, int index, const Sptr<SipHeader>& header);
  void appendHeader(SipHeaderType type, const Sptr<SipHeader>& header);
  void removeHeader(SipHeaderType type, int index);
  void removeAllHeaders(SipHeaderType type);
  // The headers of a type as held: valid until the next change to any header of the message.
  // Names and values point into the message's received text; copy one to keep it.
  SipRawHeaderContainer::Chain getRawHeaders(SipHeaderType type) const;
  // Replaces the chain of a type with a copy of another message's chain: unread headers keep
  // their text as received, read ones are duplicated.
  void copyHeaders(SipHeaderType type, const SipMsg& from);

  // Typed access by header class (H::kType names its type), e.g. msg.get<SipVia>(0). get never
  // returns null: a header of another class in its place (one set through the untyped calls,
  // or parsed while another factory was installed) is read again as an H from its raw text.
  template <typename H>
  Sptr<H> get(int index = 0) {
    Sptr<SipHeader> header = getHeader(H::kType, index);
    if (Sptr<H> typed = Sptr<H>::cast(header)) return typed;
    auto raw = Sptr<SipRawValueHeader>::cast(header);
    auto typed = makeSptr<H>(raw ? raw->getValue() : Data());
    replaceParsedHeader(H::kType, index, typed);
    return typed;
  }
  // Reading by header class, for code that only looks: parses on first read like get, but the
  // message stays as it is. A header only read is encoded as received, and an index past the
  // chain gives an empty header without adding one.
  template <typename H>
  Sptr<const H> read(int index = 0) const {
    const Sptr<SipHeader>* cached = readHeader(H::kType, index);
    if (!cached) return makeSptr<H>(Data());
    // The exact class is the usual case and needs no search of the class tree.
    const SipHeader* header = cached->get();
    const H* typed = typeid(*header) == typeid(H) ? static_cast<const H*>(header) : dynamic_cast<const H*>(header);
    if (typed) return Sptr<const H>(std::shared_ptr<const H>(cached->shared(), typed));
    auto* raw = dynamic_cast<const SipRawValueHeader*>(header);
    return makeSptr<H>(raw ? raw->getValue() : Data());
  }
  // The header at index read as an H, or null when the message has none there: for headers a
  // received message may lack. Nothing is added, and the header is still encoded as received.
  template <typename H>
  Sptr<const H> find(int index = 0) const {
    if (index < 0 || index >= count<H>()) return nullptr;
    return read<H>(index);
  }
  template <typename H>
  int count() const {
    return getNumHeaders(H::kType);
  }
  template <typename H>
  void set(int index, const Sptr<H>& header) {
    setHeader(H::kType, index, header);
  }
  template <typename H>
  void insert(int index, const Sptr<H>& header) {
    insertHeader(H::kType, index, header);
  }
  template <typename H>
  void add(const Sptr<H>& header) {
    appendHeader(H::kType, header);
  }
  template <typename H>
  void remove(int index) {
    removeHeader(H::kType, index);
  }
  template <typename H>
  void removeAll() {
    removeAllHeaders(H::kType);
  }

  // The body's parts, read on first use with the message's Content-Type and Content-Disposition.
  SipContentDataContainer& getContentData();
  // The body text as it is written.
  Data getBody() const { return body_.encode(); }
  // Text that replaces the body, described by the message's own headers.
  void setBody(const Data& body) { body_.setBody(body); }

  const Data& getTransportAddress() const { return transportAddress_; }
  void setTransportAddress(const Data& address) { transportAddress_ = address; }
  const Data& getReceivedFromHost() const { return receivedFromHost_; }
  const Data& getReceivedFromPort() const { return receivedFromPort_; }
  void setReceivedFrom(const Data& host, const Data& port) {
    receivedFromHost_ = host;
    receivedFromPort_ = port;
  }
  std::uint16_t getAccountIndex() const { return accountIndex_; }
  void setAccountIndex(std::uint16_t index) { accountIndex_ = index; }
  // Set on a response this side made up (a send failure, no answer in time), so failover can
  // tell it from the same status sent by a peer.
  bool isLocallyGenerated() const { return locallyGenerated_; }
  void setLocallyGenerated(bool local) { locallyGenerated_ = local; }

 protected:
  SipMsg() = default;
  // A copy starts without the received-from address, which belongs to the arrival.
  SipMsg(const SipMsg& other);
  SipMsg& operator=(const SipMsg&) = delete;

  virtual Data encodeStartLine() const = 0;
  virtual void decodeStartLine(std::string_view line) = 0;

  // Reads the (unfolded) header lines after the start line; afterHeaders is the raw text from
  // the empty line on, whose first separatorLength bytes are that line. False past a limit.
  bool decodeHeaders(std::string_view headerText, std::size_t separatorLength, std::string_view afterHeaders,
                     const SipMsgLimits& limits);

 private:
  // Adds the header line (a list: each element) to received; false past the limit of values.
  bool addRawHeaders(std::string_view name, std::string_view value, std::vector<SipRawHeader>& received,
                     const SipMsgLimits& limits);
  Data cutToContentLength(Data body) const;
  // A copy of the first header of class H that encoding writes; null when there is none.
  template <typename H>
  Sptr<H> copyOfFirst() const;
  bool checkIndex(SipHeaderType type, int index, std::size_t size, const char* what) const;
  // A copy of the headers taken under the parse lock.
  SipRawHeaderContainer lockedHeaders() const;
  // The header at index parsed and kept for later reads; null past the chain.
  const Sptr<SipHeader>* readHeader(SipHeaderType type, int index) const;
  // Puts a parsed header in place of the one at index (negative: the last), keeping its raw text.
  void replaceParsedHeader(SipHeaderType type, int index, const Sptr<SipHeader>& header);

  Data transportAddress_;
  // Guards the parsed header of each raw header while it is filled in on first read, so that a
  // message several threads only read is parsed once and seen whole by each; lock nothing else
  // while holding it.
  mutable std::mutex parseLock_;
  SipRawHeaderContainer headers_;
  SipContentDataContainer body_;
  Data receivedFromHost_;
  Data receivedFromPort_;
  std::uint16_t accountIndex_ = 0;
  bool locallyGenerated_ = false;
};

}  // namespace vx
