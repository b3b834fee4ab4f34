#include "transport/dns/DownServerList.hpp"

#include <utility>

#include "transport/dns/DnsLimits.hpp"
#include "transport/udp/HostAddress.hpp"

namespace vx {

DownServerList& DownServerList::instance() {
  static DownServerList list;
  return list;
}

DownServerList::DownServerList(DnsClock clock) : clock_(std::move(clock)) {}

void DownServerList::markDown(const Data& host) {
  std::uint32_t address = 0;
  if (!HostAddress::parseDotted(host.view(), address)) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (downSince_.size() >= dns::kDownListPurgeAt) purge();
  downSince_[address] = clock_();
}

// Drops entries past the age limit, and lowers the limit until few enough remain. The limit
// goes below zero at the end, where every entry goes, so the loop always ends.
void DownServerList::purge() {
  std::int64_t now = clock_();
  for (std::int64_t limit = dns::kDownSeconds;; limit -= dns::kDownPurgeStepSeconds) {
    std::erase_if(downSince_, [&](const auto& entry) { return now - entry.second > limit; });
    if (downSince_.size() <= dns::kDownListKeep) return;
  }
}

bool DownServerList::isDown(const Data& host) {
  std::uint32_t address = 0;
  if (!HostAddress::parseDotted(host.view(), address)) return true;
  std::lock_guard<std::mutex> guard(lock_);
  auto found = downSince_.find(address);
  if (found == downSince_.end()) return false;
  if (clock_() - found->second <= dns::kDownSeconds) return true;
  downSince_.erase(found);
  return false;
}

std::size_t DownServerList::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return downSince_.size();
}

}  // namespace vx
