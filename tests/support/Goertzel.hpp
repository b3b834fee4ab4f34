#pragma once
// The audio tests hear tones with the product's own measure.
#include "mediaengine/signals/ToneShare.hpp"

namespace vx::test {
using media::rms;
using media::toneShare;
}  // namespace vx::test
