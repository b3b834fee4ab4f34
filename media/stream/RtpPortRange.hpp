#pragma once
// The ports a call's RTP session may take, as the network settings give them.

namespace vx {

struct RtpPortRange {
  int min = 0;  // (0, 0): any free port
  int max = 0;
};

}  // namespace vx
