/*
 * Moves an opacity one step toward full or zero, clamping the last step and marking it done: 240
 * goes to 255 and is done, and 15 goes to 0 and is done.
 */
#include "desktop/core/windows/Fade.hpp"

#include "desktop/core/windows/WindowsDefaults.hpp"

namespace vx::desktop {

FadeStep fadeInStep(int alpha) {
  int next = alpha + kFadeStep;
  if (next > kOpaque) return {kOpaque, true};
  return {next, false};
}

FadeStep fadeOutStep(int alpha) {
  int next = alpha - kFadeStep;
  if (next < 0) return {0, true};
  return {next, false};
}

}  // namespace vx::desktop
