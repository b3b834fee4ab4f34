#pragma once
// TimeVal: a point on the steady clock as seconds and microseconds, the due time of a timer.
#include <chrono>
#include <compare>
#include <cstdint>

namespace vx {

class TimeVal {
 public:
  using Clock = std::chrono::steady_clock;

  TimeVal() = default;
  // A span of milliseconds (negative spans count as none).
  explicit TimeVal(std::chrono::milliseconds span);

  static TimeVal now();

  std::int64_t seconds() const { return seconds_; }
  std::int64_t microseconds() const { return microseconds_; }
  Clock::time_point toTimePoint() const;

  friend TimeVal operator+(const TimeVal& a, const TimeVal& b);
  friend auto operator<=>(const TimeVal& a, const TimeVal& b) = default;

 private:
  TimeVal(std::int64_t seconds, std::int64_t microseconds);

  std::int64_t seconds_ = 0;
  std::int64_t microseconds_ = 0;  // always 0..999999
};

}  // namespace vx
