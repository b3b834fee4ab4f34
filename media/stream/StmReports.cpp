/*
 * Turns one stream report into at most one IVXSIPNotify call and returns true only when a call was
 * made.
 */
#include "media/stream/StmReports.hpp"

#include "media/stream/CVXStm.hpp"
#include "media/stream/StmRules.hpp"

namespace vx {

bool ReportStreamEvent(IVXSIPNotify& notify, std::int32_t line, int event, long a, long b) {
  // Meter and level values are b truncated to 32 bits.
  const auto level = static_cast<std::int32_t>(b);
  switch (event) {
    case STMEVENT_MONITOR:
      if (a == STMMONITOR_SILENCE) {
        if (line < 0) return false;
        notify.OnSilence(line);
      } else if (a == STMMONITOR_MICRO) {
        notify.OnMicroMeter(level);
      } else if (a == STMMONITOR_SPEAKERS) {
        notify.OnSpeakersMeter(level);
      } else {
        return false;
      }
      return true;
    case STMEVENT_PLAYER:
      if (line < 0) return false;
      notify.OnEndPlay(line);
      return true;
    case STMEVENT_LEVEL:
      // Any nonzero `a` counts as the speakers.
      if (a == 0) notify.OnLevelMicro(level);
      else notify.OnLevelSpeakers(level);
      return true;
    case STMEVENT_DTMF: {
      // Kinds outside the DTMF range decode to 0, which raises nothing.
      const char digit = stm::DtmfDigit(b);
      if (line < 0 || !digit) return false;
      notify.OnDTMF(line, digit);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vx
