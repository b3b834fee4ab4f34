// The call's media mode (hold and its directions) as the host asks for it.
#include "ua/call/CVXSipCallDialog.hpp"

#include "engineapi/LocaleText.hpp"
#include "ua/call/CallDefaults.hpp"

namespace vx {
namespace {

using namespace call;

// A mode the host asks for while the call rings must fit what the offer allows.
bool fitsOffer(tMediaMode wanted, tMediaMode offered) {
  switch (wanted) {
    case MEDIAMODE_INACTIVE: return offered != MEDIAMODE_NONE;
    case MEDIAMODE_SENDONLY: return offered == MEDIAMODE_SENDONLY || offered == MEDIAMODE_SENDRCVE;
    case MEDIAMODE_RCVEONLY: return offered == MEDIAMODE_RCVEONLY || offered == MEDIAMODE_SENDRCVE;
    case MEDIAMODE_SENDRCVE: return offered == MEDIAMODE_SENDRCVE;
    default: return false;
  }
}

bool isMediaMode(std::int32_t mode) { return mode >= MEDIAMODE_NONE && mode <= MEDIAMODE_INACTIVE; }

}  // namespace

bool CVXSipCallDialog::setMediaMode(CallEvent& event) {
  auto mode = static_cast<tMediaMode>(event.args[0]);
  auto type = static_cast<tMediaType>(event.args[1]);
  if (!isMediaMode(event.args[0]) || (type != MEDIATYPE_AUDIO && type != MEDIATYPE_VIDEO)) {
    notify_.SetError(ERROR_INVALIDVALUE, LocaleString(kTextInvalidValue).c_str());
    return false;
  }
  if (state_ == kOffering && !fitsOffer(mode, remoteSdpSeen_ ? remoteMode_ : MEDIAMODE_SENDRCVE)) {
    notify_.SetError(ERROR_INVALIDVALUE, LocaleString(kTextInvalidValue).c_str());
    return false;
  }
  if (type == MEDIATYPE_AUDIO) audioMode_ = mode;
  return true;
}

}  // namespace vx
