/*
 * Holds all of a message's headers in one vector sorted by type, with start_ marking where each
 * type's chain begins. Every change within a chain is followed by shiftAfter, so the starts of
 * later types keep matching the vector. Raw headers view text held by shared pointers that copies
 * share, while parsed headers are duplicated on every copy.
 */
#include "sip/message/SipRawHeader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vx {

SipRawHeaderContainer::SipRawHeaderContainer(const SipRawHeaderContainer& other)
    : all_(other.all_), start_(other.start_), text_(other.text_), others_(other.others_) {
  for (SipRawHeader& raw : all_) {
    // Copying the vector copied only the Sptr handles, so each parsed header is swapped for its
    // own duplicate; the text pointers stay shared, so the views remain valid.
    if (raw.header) raw.header = raw.header->duplicate();
  }
}

SipRawHeaderContainer& SipRawHeaderContainer::operator=(const SipRawHeaderContainer& other) {
  // The copy is built before anything here changes, so a throwing duplicate() leaves this
  // container as it was.
  if (this != &other) *this = SipRawHeaderContainer(other);
  return *this;
}

SipRawHeaderContainer::SipRawHeaderContainer(SipRawHeaderContainer&& other) noexcept
    : all_(std::move(other.all_)),
      start_(other.start_),
      text_(std::move(other.text_)),
      others_(std::move(other.others_)) {
  // The source is emptied explicitly so its start table agrees with its empty vector.
  other.all_.clear();
  other.start_.fill(0);
  other.others_.clear();
}

SipRawHeaderContainer& SipRawHeaderContainer::operator=(SipRawHeaderContainer&& other) noexcept {
  if (this != &other) {
    all_ = std::move(other.all_);
    start_ = other.start_;
    text_ = std::move(other.text_);
    others_ = std::move(other.others_);
    other.all_.clear();
    other.start_.fill(0);
    other.others_.clear();
  }
  return *this;
}

void SipRawHeaderContainer::insert(SipHeaderType type, std::size_t index, SipRawHeader header) {
  // Example: with starts 0, 2 and 5 for types 0 and 1, inserting into type 0 at index 2 puts the
  // header at position 2, and the later starts become 3 and 6.
  all_.insert(all_.begin() + start_[type] + index, std::move(header));
  shiftAfter(type, 1);
}

void SipRawHeaderContainer::erase(SipHeaderType type, std::size_t index) {
  all_.erase(all_.begin() + start_[type] + index);
  shiftAfter(type, -1);
}

void SipRawHeaderContainer::clear(SipHeaderType type) {
  std::size_t removed = count(type);
  all_.erase(all_.begin() + start_[type], all_.begin() + start_[type + 1]);
  shiftAfter(type, -static_cast<std::ptrdiff_t>(removed));
}

void SipRawHeaderContainer::copyChain(SipHeaderType type, const SipRawHeaderContainer& from) {
  // chain() is a view into from's vector, so copying from itself would read headers that clear()
  // had already erased.
  if (&from == this) return;
  Chain copied = from.chain(type);
  if (!copied.empty()) shareTextsOf(from);
  clear(type);
  auto at = all_.insert(all_.begin() + start_[type], copied.begin(), copied.end());
  for (auto end = at + static_cast<std::ptrdiff_t>(copied.size()); at != end; ++at) {
    // Until duplicated here, the inserted raw headers still share their parsed headers with from.
    if (at->header) at->header = at->header->duplicate();
  }
  shiftAfter(type, static_cast<std::ptrdiff_t>(copied.size()));
}

void SipRawHeaderContainer::addReceived(std::vector<SipRawHeader>&& received) {
  if (received.empty()) return;
  // New chain starts, counted per type; then every header is moved to the next free place of
  // its type, the held ones first, so each type keeps its order.
  std::array<std::uint32_t, kSipHeaderTypeCount + 1> start{};
  // Example with two types: one held header of type 0, and received one of type 0 and two of type
  // 1. The counts give 0, 1, 2, and the running sums then give starts 0, 2, 4.
  for (const SipRawHeader& raw : received) ++start[raw.type + 1];
  for (int type = 0; type < kSipHeaderTypeCount; ++type) {
    start[type + 1] += start[type] + static_cast<std::uint32_t>(count(static_cast<SipHeaderType>(type)));
  }
  std::array<std::uint32_t, kSipHeaderTypeCount + 1> next = start;
  std::vector<SipRawHeader> merged(all_.size() + received.size());
  for (SipRawHeader& raw : all_) merged[next[raw.type]++] = std::move(raw);
  for (SipRawHeader& raw : received) merged[next[raw.type]++] = std::move(raw);
  all_ = std::move(merged);
  start_ = start;
}

void SipRawHeaderContainer::shiftAfter(SipHeaderType type, std::ptrdiff_t delta) {
  for (int later = type + 1; later <= kSipHeaderTypeCount; ++later) {
    start_[later] = static_cast<std::uint32_t>(start_[later] + delta);
  }
}

std::string_view SipRawHeaderContainer::keepText(std::string_view text) {
  // Empty text keeps nothing and leaves the current text in place.
  if (text.empty()) return {};
  auto copy = std::make_shared_for_overwrite<char[]>(text.size());
  std::memcpy(copy.get(), text.data(), text.size());
  // Headers kept earlier still point into the text kept before.
  if (text_) others_.push_back(std::move(text_));
  text_ = std::move(copy);
  return std::string_view(text_.get(), text.size());
}

void SipRawHeaderContainer::shareTextsOf(const SipRawHeaderContainer& other) {
  keep(other.text_);
  for (const Text& text : other.others_) keep(text);
}

void SipRawHeaderContainer::keep(const Text& text) {
  // Null, current or already held texts are skipped, so sharing from the same container twice adds
  // nothing.
  if (!text || text == text_ || std::find(others_.begin(), others_.end(), text) != others_.end()) return;
  others_.push_back(text);
}

}  // namespace vx
