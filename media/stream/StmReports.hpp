#pragma once
// What a call dialog raises for its stream's reports (delivered on the "VXStm events" thread):
// silence, meters, levels, the end of a played file and DTMF found in the received audio.
#include <cstdint>

#include "engineapi/IVXSIPNotify.hpp"

namespace vx {

// Raises the notification for one report of the stream of the call on `line` (-1 once the dialog has
// handed its line back); false when the report raises nothing (generator ends and first media are the
// dialog's own business, and nothing about silence or digits goes out for a call without a line).
bool ReportStreamEvent(IVXSIPNotify& notify, std::int32_t line, int event, long a, long b);

}  // namespace vx
