/*
 * Orders SRV answers for trying: a stable sort by priority, then each run of equal priority is
 * placed by orderGroup, weight-0 records first in their original order and then the rest by
 * weighted draws. The draw comes in as an SrvDraw so a caller can fix it; the one-argument
 * overload uses a per-thread Mersenne Twister. describeSrvRecords turns records into one log line.
 */
#include "transport/dns/SrvRecord.hpp"

#include <algorithm>
#include <random>
#include <string>

namespace vx {
namespace {

// Appends the records of one priority group to `ordered`.
void orderGroup(std::vector<SrvRecord> group, const SrvDraw& draw, std::vector<SrvRecord>& ordered) {
  std::uint64_t remaining = 0;
  for (const SrvRecord& record : group) {
    if (record.weight == 0) ordered.push_back(record);
    remaining += record.weight;
  }
  // After this, every record left has a positive weight, so remaining is at least 1 whenever the
  // loop runs and the clamp's bounds are ordered.
  std::erase_if(group, [](const SrvRecord& record) { return record.weight == 0; });
  while (!group.empty()) {
    // 64-bit sums of 16-bit weights cannot overflow, and a draw in 1..remaining always lands
    // on a record, so each round takes exactly one.
    std::uint64_t r = std::clamp<std::uint64_t>(draw(remaining), 1, remaining);
    std::uint64_t running = 0;
    // Example: weights 10 and 30, remaining 40: a draw of 1..10 picks the first and 11..40 the
    // second; the winner's weight then leaves remaining.
    auto chosen = std::find_if(group.begin(), group.end(), [&](const SrvRecord& record) {
      running += record.weight;
      return running >= r;
    });
    remaining -= chosen->weight;
    ordered.push_back(*chosen);
    group.erase(chosen);
  }
}

std::uint64_t uniformDraw(std::uint64_t upper) {
  // One generator per thread, seeded once, so draws need no lock.
  thread_local std::mt19937_64 generator(std::random_device{}());
  return std::uniform_int_distribution<std::uint64_t>(1, upper)(generator);
}

}  // namespace

void orderSrvRecords(std::vector<SrvRecord>& records, const SrvDraw& draw) {
  std::stable_sort(records.begin(), records.end(),
                   [](const SrvRecord& a, const SrvRecord& b) { return a.priority < b.priority; });
  std::vector<SrvRecord> ordered;
  ordered.reserve(records.size());
  // After the sort, equal priorities are contiguous, so each run from first to the first differing
  // priority is one whole group.
  for (auto first = records.begin(); first != records.end();) {
    auto last = std::find_if(first, records.end(),
                             [&](const SrvRecord& record) { return record.priority != first->priority; });
    orderGroup(std::vector<SrvRecord>(first, last), draw, ordered);
    first = last;
  }
  records = std::move(ordered);
}

void orderSrvRecords(std::vector<SrvRecord>& records) { orderSrvRecords(records, uniformDraw); }

Data describeSrvRecords(const std::vector<SrvRecord>& records) {
  std::string text;
  for (const SrvRecord& record : records) {
    if (!text.empty()) text += ",";
    text += record.target.str() + ":" + std::to_string(record.port) + "(P=" + std::to_string(record.priority) +
            ",W=" + std::to_string(record.weight) + ")";
  }
  return Data(text);
}

}  // namespace vx
