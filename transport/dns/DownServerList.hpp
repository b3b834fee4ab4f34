#pragma once
// DownServerList: the servers that failed to answer, by IPv4 address, with the time they were
// found down. A server is avoided for 30 minutes, then tried again. Safe from any thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "sip/data/Data.hpp"
#include "transport/dns/DnsClock.hpp"

namespace vx {

class DownServerList {
 public:
  // The one list of the process, shared by every account.
  static DownServerList& instance();

  explicit DownServerList(DnsClock clock = steadySeconds);
  DownServerList(const DownServerList&) = delete;
  DownServerList& operator=(const DownServerList&) = delete;

  // Only a dotted address is recorded.
  void markDown(const Data& host);
  // True for text that is not a dotted address, so only numeric results are ever used.
  bool isDown(const Data& host);
  std::size_t size() const;

 private:
  void purge();  // lock_ held

  const DnsClock clock_;
  mutable std::mutex lock_;
  std::map<std::uint32_t, std::int64_t> downSince_;  // guarded by lock_
};

}  // namespace vx
