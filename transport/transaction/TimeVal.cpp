/*
 * Keeps seconds and microseconds by carrying whole seconds out of the microsecond count, and
 * builds spans, steady-clock readings and sums through that carry.
 */
#include "transport/transaction/TimeVal.hpp"

#include <algorithm>

namespace vx {

namespace {
constexpr std::int64_t kMicrosPerSecond = 1000000;
}

TimeVal::TimeVal(std::int64_t seconds, std::int64_t microseconds)
    : seconds_(seconds + microseconds / kMicrosPerSecond), microseconds_(microseconds % kMicrosPerSecond) {}

TimeVal::TimeVal(std::chrono::milliseconds span)
    : TimeVal(0, std::max<std::int64_t>(span.count(), 0) * 1000) {}

TimeVal TimeVal::now() {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
  return TimeVal(0, micros);
}

TimeVal::Clock::time_point TimeVal::toTimePoint() const {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds_) +
                                                                       std::chrono::microseconds(microseconds_)));
}

// Adding 0.7 s and 0.6 s gives 1,300,000 microseconds, which the constructor turns into 1 s and
// 300,000.
TimeVal operator+(const TimeVal& a, const TimeVal& b) {
  return TimeVal(a.seconds_ + b.seconds_, a.microseconds_ + b.microseconds_);
}

}  // namespace vx
