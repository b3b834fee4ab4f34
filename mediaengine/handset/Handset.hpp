#pragma once
// Handsets: the service (reference counted), open handsets with their callbacks, and the seam through
// which a backend (or a test) reports key events.
#include "mediaengine/include/VXSSip.h"

namespace vx::media {

// Delivers a handset event to the handset's callback as a backend does; false for an unknown handset.
bool handsetReport(VXHandset handset, int event, long value1, long value2);
// The call state last shown on the handset, -1 for an unknown handset.
int handsetCallState(VXHandset handset);

}  // namespace vx::media
