#pragma once
// SipMSummary: the message summary of a message-waiting notification, read from its body.
#include <array>
#include <cstddef>

#include "sip/body/SipContentData.hpp"
#include "sip/url/SipUrl.hpp"

namespace vx {

enum SipMessageClass {
  SIP_VOICE_MESSAGE,
  SIP_FAX_MESSAGE,
  SIP_MULTIMEDIA_MESSAGE,
  SIP_PAGER_MESSAGE,
  SIP_TEXT_MESSAGE,
  SIP_NONE_MESSAGE,
};
inline constexpr std::size_t kSipMessageClassCount = SIP_NONE_MESSAGE + 1;

// The counts of one message class as received, each trimmed; empty when not given.
struct SipMessageCounts {
  Data newCount;
  Data oldCount;
  Data urgentNew;
  Data urgentOld;
};

class SipMSummary final : public SipContentData {
 public:
  explicit SipMSummary(const Data& text = Data());

  // Summaries are only read: the part writes back the text it was read from.
  Data encode() const override { return text_; }
  Sptr<SipContentData> duplicate() const override { return makeSptr<SipMSummary>(*this); }

  // False when the text does not begin with a Messages-Waiting line.
  bool isValid() const { return valid_; }
  const Data& getMessagesWaiting() const { return messagesWaiting_; }
  // Empty when the summary names no account.
  const SipUrl& getMessageAccount() const { return account_; }
  const SipMessageCounts& getCounts(SipMessageClass messageClass) const;

 private:
  void parse();

  Data text_;
  bool valid_ = false;
  Data messagesWaiting_;
  SipUrl account_;
  std::array<SipMessageCounts, kSipMessageClassCount> counts_;
};

}  // namespace vx
