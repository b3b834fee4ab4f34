#pragma once
// The handset glue: keeps the engine's handset service started while anybody uses it, opens handsets
// for the user agent and forwards their events, and passes call states to them. The user agent turns
// the events into phone notifications with HandsetEventNotify.
#include <cstdint>
#include <string>

#include "engineapi/IVXSIPNotify.hpp"
#include "mediaengine/include/VXSSip.h"

namespace vx {

// The owner's handset callback: (user data, event, first value, second value).
using CVXHandsetCallback = int (*)(void* user, int event, long value1, long value2);

// An open handset. Forwarded events reach the callback on the engine's thread; one already on its way
// when HandsetClose returns may still arrive, so an owner that can go away looks itself up.
struct CVXHandsetRecord {
  VXHandset handle = nullptr;
  CVXHandsetCallback callback = nullptr;
  void* user = nullptr;
  std::uint64_t id = 0;
};

class CVXHandset {
 public:
  static void HandsetInit();
  // Does nothing when no user is left.
  static void HandsetShutdown();
  static int ServiceUsers();
  // A record that joins the list of open handsets, or null when the engine opens none.
  static CVXHandsetRecord* HandsetOpen(CVXHandsetCallback callback, void* user);
  // Frees the record; one not in the list is ignored.
  static void HandsetClose(CVXHandsetRecord* record);
  // Call states 0 to 7 as they are, any other as 0.
  static bool HandsetCallStateSet(CVXHandsetRecord* record, std::int32_t line, std::int32_t state);
  static std::string HandsetName();
  static std::size_t OpenCount();
};

// The user agent's translation of a handset event into its notification; false when it raises none.
bool HandsetEventNotify(IVXSIPNotify& notify, int event, long value1, long value2);

}  // namespace vx
