#pragma once
// The clock of the down list and the mapping table: whole seconds of a steady clock. Tests
// give their own to walk time forward.
#include <chrono>
#include <cstdint>
#include <functional>

namespace vx {

using DnsClock = std::function<std::int64_t()>;

inline std::int64_t steadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace vx
