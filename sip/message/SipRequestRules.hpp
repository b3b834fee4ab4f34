#pragma once
// The copying rules the request classes share: what a new request starts with, and how a
// request inside a dialog is derived from a message of that dialog.
#include "sip/data/Sptr.hpp"
#include "sip/header/SipNameAddr.hpp"
#include "sip/header/SipVia.hpp"
#include "sip/message/SipCommand.hpp"

namespace vx::detail {

// A Via of this engine at the local host, without port and branch: the sender sets those.
Sptr<SipVia> makeLocalVia();

// Request URI (a copy of uri), one new Via, a new Call-ID, CSeq 1 of the request's method and
// Max-Forwards: what every new request starts with.
void startNewRequest(SipCommand& request, const Sptr<BaseUrl>& uri);
// A new request to the URL: the above, and To the URL with its user as display name.
void startRequestTo(SipCommand& request, const Sptr<BaseUrl>& to);
// A new request whose addresses the user agent fills: an empty SIP URL as request URI, and
// empty To and From.
void startUnaddressedRequest(SipCommand& request);

// The request of the dialog that msg belongs to: Call-ID, the next CSeq, To and From (swapped
// when msg is a request received from the peer), the route set, the remote target and
// Max-Forwards. A msg that is neither request nor response is an assertion.
void deriveInDialog(SipCommand& request, SipMsg& msg);

// Route headers from msg's Record-Route, in order or reversed, after the request's own.
void addRouteSet(SipCommand& request, SipMsg& msg, bool reversed);
// The URL of msg's last Contact becomes the request URI; without one the URI is left.
void targetLastContact(SipCommand& request, SipMsg& msg);
// A first Route without lr is a strict router: it becomes the request URI, and the remote
// target moves to the end of the Route set.
void applyStrictRouting(SipCommand& request);

void setMaxForwards(SipCommand& request);
// Written on encoding anyway; set so that the message says it before it is encoded.
void setNoContent(SipMsg& msg);

// The header at index 0 of msg, or an empty one when msg has none: a missing header of the
// source gives an empty one in the derived request, and the source gains nothing.
template <typename H>
Sptr<H> firstOrEmpty(SipMsg& msg) {
  return msg.count<H>() > 0 ? msg.get<H>() : makeSptr<H>(Data());
}

// The same address, display name and parameters in a header of another name (From as To,
// Record-Route as Route).
template <typename H>
Sptr<H> convertAddress(const SipNameAddrHeader& from) {
  auto to = makeSptr<H>();
  to->setDisplayName(from.getDisplayName());
  if (from.getUrl()) to->setUrl(from.getUrl()->duplicate());
  for (const auto& [name, value] : from.getParams().getParams()) to->setParam(name.view(), value.view());
  return to;
}

}  // namespace vx::detail
