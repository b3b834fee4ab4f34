// The control's call features: each needs an initialized control and hands the work to the user
// agent, which reports its failures through SetError.
#include <string>

#include "control/ax/CVXSIP.hpp"

namespace vx {

// A false from RequireInitialized ends the call with E_FAIL before the user agent is touched;
// otherwise the agent's bool becomes S_OK or E_FAIL, and the methods below follow this same
// pattern.
HRESULT CVXSIP::DoLocalConference(std::int32_t line, std::int32_t otherLine, bool join) {
  if (!RequireInitialized()) return E_FAIL;
  return UserAgent()->LocalConference(line, otherLine, join) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoTransfer(std::int32_t line, std::int32_t otherLine) {
  if (!RequireInitialized()) return E_FAIL;
  return UserAgent()->Transfer(line, otherLine) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoBlindTransfer(std::int32_t line, const std::string& address) {
  if (!RequireInitialized()) return E_FAIL;
  // substr keeps at most control::kMaxCallAddress characters and passes a shorter address whole,
  // so an over-long address reaches the agent with its tail cut instead of being refused, as in
  // Park and Forward.
  return UserAgent()->BlindTransfer(line, address.substr(0, control::kMaxCallAddress)) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoPark(std::int32_t line, const std::string& number) {
  if (!RequireInitialized()) return E_FAIL;
  return UserAgent()->Park(line, number.substr(0, control::kMaxCallAddress)) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoPickup(control::PickupKind kind, std::int32_t line, const std::string& number,
                         std::int32_t media) {
  if (!RequireInitialized()) return E_FAIL;
  auto userAgent = UserAgent();
  std::string text = number.substr(0, control::kMaxCallAddress);
  // The integer is cast to tMediaType without a range check, as in the media mode and Conference
  // calls.
  auto type = static_cast<tMediaType>(media);
  // placed stays false when kind matches none of the cases, and that ends in E_FAIL.
  bool placed = false;
  switch (kind) {
    case control::PickupKind::Pickup:
      placed = userAgent->Pickup(line, text, type);
      break;
    case control::PickupKind::Directed:
      placed = userAgent->DirectedPickup(line, text, type);
      break;
    case control::PickupKind::Group:
      placed = userAgent->GroupPickup(line, text, type);
      break;
  }
  if (!placed) return E_FAIL;
  // Line audio is applied only after the pickup was placed, so a failed pickup leaves the line's
  // audio as it was.
  ApplyLineAudio(line);
  return S_OK;
}

HRESULT CVXSIP::DoGetMediaMode(std::int32_t line, std::int32_t type, std::int32_t* mode) {
  if (!RequireInitialized()) return E_FAIL;
  // The caller's mode is written only when GetMediaMode succeeds; on failure *mode keeps whatever
  // the caller had there.
  tMediaMode value = MEDIAMODE_NONE;
  if (!UserAgent()->GetMediaMode(line, static_cast<tMediaType>(type), &value)) return E_FAIL;
  *mode = value;
  return S_OK;
}

HRESULT CVXSIP::DoSetMediaMode(std::int32_t line, std::int32_t type, std::int32_t mode) {
  if (!RequireInitialized()) return E_FAIL;
  return UserAgent()->SetMediaMode(line, static_cast<tMediaType>(type), static_cast<tMediaMode>(mode)) ? S_OK
                                                                                                       : E_FAIL;
}

HRESULT CVXSIP::DoUpdateCall(std::int32_t line) {
  if (!RequireInitialized()) return E_FAIL;
  return UserAgent()->UpdateCall(line) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoForward(std::int32_t line, const std::string& address) {
  if (!RequireInitialized()) return E_FAIL;
  return UserAgent()->Forward(line, address.substr(0, control::kMaxCallAddress)) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoConference(std::int32_t line, std::int32_t media) {
  if (!RequireInitialized()) return E_FAIL;
  if (!UserAgent()->Conference(line, static_cast<tMediaType>(media))) return E_FAIL;
  // As with pickups, line audio is applied only once the conference was set up.
  ApplyLineAudio(line);
  return S_OK;
}

HRESULT CVXSIP::DoAddToConference(std::int32_t line, std::int32_t conferenceLine) {
  if (!RequireInitialized()) return E_FAIL;
  return UserAgent()->AddToConference(line, conferenceLine) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoConferenceLineNo(std::int32_t line, std::int32_t* conferenceLine) {
  if (!RequireInitialized()) return E_FAIL;
  // conferenceLine goes straight to the user agent, which is the one that writes it.
  return UserAgent()->GetConferenceLineNo(line, conferenceLine) ? S_OK : E_FAIL;
}

HRESULT CVXSIP::DoIsConference(std::int32_t line, bool* conference) {
  if (!RequireInitialized()) return E_FAIL;
  return UserAgent()->GetIsConference(line, conference) ? S_OK : E_FAIL;
}

}  // namespace vx
