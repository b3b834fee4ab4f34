#pragma once
// Handsets: the service (reference counted), open handsets with their callbacks, and the backend that
// reads Linux input devices reporting telephony keys. Key events reach the handsets through
// handsetKey (the backend, or a test, calls it).
#include <optional>

#include "mediaengine/include/VXSSip.h"

namespace vx::media {

// A handset event as the engine numbers it: 0 hook, 1 key, 2 mute, 6 volume, 7 send.
struct HandsetEvent {
  int event;
  long value1, value2;
};

// What a Linux key event (code, value 1 pressed, 0 released) means for a handset, if anything.
std::optional<HandsetEvent> translateKey(int code, int value);
// Delivers a Linux key event to every open handset; false when it means nothing.
bool handsetKey(int code, int value);
// The call state last shown on the handset, -1 for an unknown handset.
int handsetCallState(VXHandset handset);

}  // namespace vx::media
