#pragma once
// The audio tests read and write WAV files with the product's own reader and writer.
#include "mediaengine/engine/WavSamples.hpp"

namespace vx::test {
using media::alawToLinear;
using media::readWav;
using media::sine;
using media::ulawToLinear;
using media::Wav;
using media::writeWav;
}  // namespace vx::test
