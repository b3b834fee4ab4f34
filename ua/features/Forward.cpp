// Forward: a ringing call is redirected (302) to another address.
#include "ua/call/CVXSipCallDialog.hpp"

#include "sip/header/SipNameAddr.hpp"

namespace vx {
namespace {

using namespace call;

}  // namespace

bool CVXSipCallDialog::forward(const std::string& text) {
  std::optional<std::string> target = targetUrl(text);
  if (!target) return failNumber();
  auto moved = makeSptr<StatusMsg>(*invite_, 302);
  auto contact = makeSptr<SipContact>();
  contact->setUrl(makeSptr<SipUrl>(Data(*target)));
  moved->add(contact);
  setState(kIdle);
  lastResponse_ = moved;
  host_.sendCallResponse(account_, moved);
  return true;
}

}  // namespace vx
