#include "sip/message/SipRawHeader.hpp"

#include <utility>

namespace vx {

SipRawHeaderContainer::SipRawHeaderContainer(const SipRawHeaderContainer& other) : SipRawHeaderContainer() {
  for (int type = 0; type < kSipHeaderTypeCount; ++type) {
    const Chain* from = other.where_[type];
    if (!from) continue;
    Chain& copy = chain(static_cast<SipHeaderType>(type));
    copy = *from;
    for (SipRawHeader& raw : copy) {
      if (raw.header) raw.header = raw.header->duplicate();
    }
  }
}

SipRawHeaderContainer& SipRawHeaderContainer::operator=(const SipRawHeaderContainer& other) {
  if (this != &other) *this = SipRawHeaderContainer(other);
  return *this;
}

SipRawHeaderContainer::SipRawHeaderContainer(SipRawHeaderContainer&& other) noexcept
    : where_(other.where_), chains_(std::move(other.chains_)) {
  other.where_.fill(nullptr);
  other.chains_.clear();
}

SipRawHeaderContainer& SipRawHeaderContainer::operator=(SipRawHeaderContainer&& other) noexcept {
  if (this != &other) {
    where_ = other.where_;
    chains_ = std::move(other.chains_);
    other.where_.fill(nullptr);
    other.chains_.clear();
  }
  return *this;
}

}  // namespace vx
