#pragma once
// What every fuzz target does before its first input: an assertion of the engine aborts the
// process, so that libFuzzer reports it with the input that reached it.
#include <cstdlib>

#include "runtime/log/Assert.hpp"

namespace vx::fuzz {

inline void abortOnAssert() {
  static const bool installed = [] {
    SetAssertModeSource([]() -> DWORD { std::abort(); });
    return true;
  }();
  (void)installed;
}

}  // namespace vx::fuzz
