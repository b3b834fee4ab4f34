#pragma once
// The engine's reference counted life behind the interface: the first init starts it, the last
// shutdown closes every stream still open and stops it.
#include <memory>

#include "mediaengine/api/HandledEngine.hpp"

namespace vx::media {

// The engine while initialised, else null.
std::shared_ptr<HandledEngine> currentEngine();
int engineInit();
int engineShutdown();

}  // namespace vx::media
