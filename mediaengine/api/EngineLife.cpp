/*
 * Reference counts one shared engine behind the interface. The first engineInit starts GStreamer,
 * builds the engine with its digit handler and starts it; later calls only count. The matching
 * last engineShutdown closes its streams and stops it.
 */
#include "mediaengine/api/EngineLife.hpp"

#include <mutex>
#include <vector>

#include "mediaengine/api/StreamClose.hpp"
#include "mediaengine/engine/EngineLog.hpp"
#include "mediaengine/engine/Stream.hpp"
#include "mediaengine/rtp/RtpSession.hpp"

namespace vx::media {
namespace {

std::mutex gLifeMutex;  // guards gEngine and gUsers
std::shared_ptr<HandledEngine> gEngine;
int gUsers = 0;

}  // namespace

std::shared_ptr<HandledEngine> currentEngine() {
  std::lock_guard lock(gLifeMutex);
  return gEngine;
}

int engineInit() {
  std::lock_guard lock(gLifeMutex);
  if (gUsers > 0) {
    ++gUsers;
    return VX_OK;
  }
  GError *error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    if (error) g_error_free(error);
    return VX_E_FAIL;
  }
  routeLibraryLogs();
  auto engine = std::make_shared<HandledEngine>();
  engine->routeElementMessages(kDigitHeardMessage, [e = engine.get()](const GstStructure *message, const char *source) {
    reportDigitHeard(*e, e->tables, message, source);
  });
  // A failed start leaves gEngine null and the count at zero, so the next init starts over from
  // the beginning.
  if (!engine->start()) return VX_E_FAIL;
  gEngine = engine;
  gUsers = 1;
  return VX_OK;
}

int engineShutdown() {
  std::shared_ptr<HandledEngine> engine;
  {
    std::lock_guard lock(gLifeMutex);
    if (gUsers == 0) return VX_E_NOTINIT;
    if (--gUsers > 0) return VX_OK;
    // The engine is moved out under the lock, so currentEngine already answers null. Streams are
    // closed after the lock is released, because closeStream takes the engine's own mutex and runs
    // work on the engine within a deadline.
    engine = std::move(gEngine);
  }
  for (auto &stream : engine->tables.openStreams()) closeStream(*engine, stream);
  engine->stop();
  return VX_OK;
}

}  // namespace vx::media
