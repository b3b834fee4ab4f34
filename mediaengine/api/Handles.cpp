/*
 * Resolves interface handles to live objects. A null handle or a stopped engine yields a null
 * object, and missing tells those two cases apart for the error code.
 */
#include "mediaengine/api/Handles.hpp"

#include "mediaengine/api/EngineLife.hpp"

namespace vx::media {

StreamRef lookupStream(VXStream handle) {
  StreamRef ref{currentEngine(), nullptr};
  if (ref.engine && handle) ref.stream = find(*ref.engine, ref.engine->tables.streams, idOf(handle));
  return ref;
}

RtpRef lookupRtp(VXStreamRtp handle) {
  RtpRef ref{currentEngine(), nullptr};
  if (ref.engine && handle) ref.rtp = find(*ref.engine, ref.engine->tables.sessions, idOf(handle));
  return ref;
}

int missing(const std::shared_ptr<HandledEngine> &engine) { return engine ? VX_E_HANDLE : VX_E_NOTINIT; }

}  // namespace vx::media
