#pragma once
// VX_LOG: the logging call for lines whose arguments cost something to build (a copy of a
// datagram, a printed address, a count): with logging off they are not evaluated at all.
#include "runtime/log/Log.hpp"

#define VX_LOG(channel, level, ...)                                      \
  do {                                                                   \
    if (::vx::LogEnabled()) ::vx::Log((channel), (level), __VA_ARGS__); \
  } while (false)
