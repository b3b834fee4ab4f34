#pragma once
// SrvRecord: one answer of an SRV query, and the order in which a client tries them.
#include <cstdint>
#include <functional>
#include <vector>

#include "sip/data/Data.hpp"

namespace vx {

struct SrvRecord {
  Data target;
  std::uint16_t port = 0;
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
};

// Gives a number drawn uniformly from 1 to `upper` (upper >= 1).
using SrvDraw = std::function<std::uint64_t(std::uint64_t upper)>;

// Lowest priority first (stable). Within a priority, the records of weight 0 first, then the
// others by repeated weighted draws: a record's chance is its weight over the weights left.
void orderSrvRecords(std::vector<SrvRecord>& records, const SrvDraw& draw);
void orderSrvRecords(std::vector<SrvRecord>& records);

// "target:port(P=priority,W=weight)" joined by ",", as the log shows a query's answer.
Data describeSrvRecords(const std::vector<SrvRecord>& records);

}  // namespace vx
