#include "sip/message/SipRawHeader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vx {

SipRawHeaderContainer::SipRawHeaderContainer(const SipRawHeaderContainer& other)
    : SipRawHeaderContainer() {
  text_ = other.text_;
  others_ = other.others_;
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
    : where_(other.where_),
      inUse_(other.inUse_),
      chains_(std::move(other.chains_)),
      text_(std::move(other.text_)),
      others_(std::move(other.others_)) {
  other.where_.fill(nullptr);
  other.inUse_ = 0;
  other.chains_.clear();
  other.others_.clear();
}

SipRawHeaderContainer& SipRawHeaderContainer::operator=(SipRawHeaderContainer&& other) noexcept {
  if (this != &other) {
    where_ = other.where_;
    inUse_ = other.inUse_;
    chains_ = std::move(other.chains_);
    text_ = std::move(other.text_);
    others_ = std::move(other.others_);
    other.where_.fill(nullptr);
    other.inUse_ = 0;
    other.chains_.clear();
    other.others_.clear();
  }
  return *this;
}

std::string_view SipRawHeaderContainer::keepText(std::string_view text) {
  if (text.empty()) return {};
  auto copy = std::make_shared_for_overwrite<char[]>(text.size());
  std::memcpy(copy.get(), text.data(), text.size());
  // Headers kept earlier still point into the text kept before.
  if (text_) others_.push_back(std::move(text_));
  text_ = std::move(copy);
  return std::string_view(text_.get(), text.size());
}

void SipRawHeaderContainer::shareTextsOf(const SipRawHeaderContainer& other) {
  if (&other == this) return;
  keep(other.text_);
  for (const Text& text : other.others_) keep(text);
}

void SipRawHeaderContainer::keep(const Text& text) {
  if (!text || text == text_ || std::find(others_.begin(), others_.end(), text) != others_.end()) return;
  others_.push_back(text);
}

}  // namespace vx
