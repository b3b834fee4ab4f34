#pragma once
// Presence documents: the XPIDF document this side publishes to its watchers, and the reading
// of received documents in XPIDF or PIDF into a presence state.
//
// PIDF (RFC 3863, with the RPID activities of RFC 4480) maps as follows: the first tuple's
// basic "closed" gives OFFLINE; "open" gives ONLINE unless an activity says more:
// away, vacation -> AWAY; busy, meeting, performance, presentation -> BUSY; on-the-phone ->
// ONTHEPHONE; meal -> OUTTOLUNCH; sleeping, steering, travel, permanent-absence -> INACTIVE.
// A person's activity counts whatever its tuple says, except a closed basic, which wins.
// A document that is neither, or lacks its elements, gives OFFLINE.
#include "engineapi/Enums.hpp"
#include "sip/data/Data.hpp"

namespace vx {

// The XPIDF document for the local state, presented as the account URL.
Data buildPresenceDocument(tPresenceStates state, const Data& accountUrl);

// The state a received document gives.
tPresenceStates readPresenceDocument(const Data& body);

}  // namespace vx
