#pragma once
// Closing a stream: out of the engine's tables with every session and signal in it, then its graph
// torn down on the worker thread, within a deadline.
#include <memory>

#include "mediaengine/api/HandledEngine.hpp"
#include "mediaengine/engine/Stream.hpp"

namespace vx::media {

// Closes a stream and everything in it (the stream manager's close and the engine's shutdown).
void closeStream(HandledEngine &engine, const std::shared_ptr<Stream> &stream);

}  // namespace vx::media
