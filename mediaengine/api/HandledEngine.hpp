#pragma once
// The engine as the interface holds it: with the tables of the handles it gave out, in which the engine
// finds its objects.
#include "mediaengine/api/HandleTables.hpp"
#include "mediaengine/engine/Engine.hpp"

namespace vx::media {

class HandledEngine : public Engine {
 public:
  HandledEngine() : tables(mutex_) { useDirectory(tables); }
  // Stopped before the tables go: no thread of the engine may look at them then.
  ~HandledEngine() { stop(); }

  HandleTables tables;
};

}  // namespace vx::media
