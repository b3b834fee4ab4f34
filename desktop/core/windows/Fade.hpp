#pragma once
// The opacity steps of a secondary window's fades: in 0, 80, 160, 240, 255; out 255, 175, 95,
// 15, 0.
namespace vx::desktop {

struct FadeStep {
  int alpha = 0;
  bool done = false;
};

FadeStep fadeInStep(int alpha);
FadeStep fadeOutStep(int alpha);

}  // namespace vx::desktop
