/*
 * Keeps a count of users of the engine's handset service, starting the service on the first
 * HandsetInit and stopping it when the count drops back to zero. Open handsets live as shared
 * records in one global list guarded by a single mutex. The engine gets each record's numeric id
 * as user data rather than a pointer, so forward looks the id up, drops events for records no
 * longer listed and calls the owner's callback outside the lock. HandsetEventNotify walks a table
 * keyed by engine event numbers to raise an off-hook, key or function-key notification.
 */
#include "media/handset/CVXHandset.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/log/Assert.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

constexpr const char* kChannel = "HDSET";
constexpr int kNameBytes = 256;
constexpr std::int32_t kMaxShownCallState = 7;  // CALLSTATE_DIALING; anything else is shown as idle

struct Global {
  std::mutex mutex;  // guards the fields below; never held while a callback runs
  int users = 0;
  // Ids start at 1 and only grow, so a late event for a closed record never matches a newer one.
  std::uint64_t nextId = 1;
  std::vector<std::shared_ptr<CVXHandsetRecord>> records;  // open handsets in opening order
};

Global& global() {
  static Global instance;
  return instance;
}

// Called by the engine on its thread with the record's id as user data.
int forward(VXHandset, void* user, int event, long value1, long value2) {
  Log(kChannel, LOG_TRACE, "OnCallback %d %lx %lx", event, static_cast<unsigned long>(value1),
      static_cast<unsigned long>(value2));
  std::shared_ptr<CVXHandsetRecord> record;
  {
    Global& g = global();
    std::lock_guard lock(g.mutex);
    // Undoes the packing done in HandsetOpen, giving back the record's id.
    const auto id = static_cast<std::uint64_t>(reinterpret_cast<uintptr_t>(user));
    const auto it = std::find_if(g.records.begin(), g.records.end(), [&](const auto& r) { return r->id == id; });
    // The record was closed or its open failed, so the event is dropped and 0 is returned.
    if (it == g.records.end()) return 0;
    record = *it;
  }
  // The copied shared_ptr keeps the record alive even if HandsetClose erases it while the callback
  // runs.
  return record->callback ? record->callback(record->user, event, value1, value2) : 0;
}

// How the user agent reads a handset event (the engine's numbering).
enum class Raise { OffHook, Key, Function };
enum class From { Fixed, Value1 };
enum class Pressed { Yes, No, Value1NonZero };
// A row matches when its event number equals the event and either anyValue is set or value equals
// value1; the first match wins. For example, event 6 with value1 0x7FFF gives FUNCTIONKEY_VOLUME
// with data 1, pressed.
struct EventRow {
  int event;
  bool anyValue;  // otherwise only for value1 == value
  long value;
  Raise raise;
  tHandsetFunctionKey key;
  From dataFrom;
  std::int32_t data;
  Pressed pressed;
};
constexpr EventRow kEvents[] = {
    {0, true, 0, Raise::OffHook, FUNCTIONKEY_MUTE, From::Fixed, 0, Pressed::Yes},
    {1, true, 0, Raise::Key, FUNCTIONKEY_MUTE, From::Fixed, 0, Pressed::Yes},
    {2, true, 0, Raise::Function, FUNCTIONKEY_MUTE, From::Fixed, 0, Pressed::Value1NonZero},
    {3, true, 0, Raise::Function, FUNCTIONKEY_REDIAL, From::Fixed, 0, Pressed::Yes},
    {4, true, 0, Raise::Function, FUNCTIONKEY_BACK, From::Fixed, 0, Pressed::Yes},
    {5, true, 0, Raise::Function, FUNCTIONKEY_SPEEDDIAL, From::Value1, 0, Pressed::Yes},
    {6, false, 1, Raise::Function, FUNCTIONKEY_VOLUME, From::Fixed, 0, Pressed::Yes},
    {6, false, -1, Raise::Function, FUNCTIONKEY_VOLUME, From::Fixed, 0, Pressed::No},
    {6, false, 0x7FFF, Raise::Function, FUNCTIONKEY_VOLUME, From::Fixed, 1, Pressed::Yes},
    {6, false, 0x8000, Raise::Function, FUNCTIONKEY_VOLUME, From::Fixed, 2, Pressed::Yes},
    {7, true, 0, Raise::Function, FUNCTIONKEY_SEND, From::Fixed, 0, Pressed::Yes},
    {9, true, 0, Raise::Function, FUNCTIONKEY_CONFERENCE, From::Fixed, 0, Pressed::Yes},
    {11, true, 0, Raise::Function, FUNCTIONKEY_FOCUS, From::Fixed, 0, Pressed::Yes},
};

}  // namespace

void CVXHandset::HandsetInit() {
  Global& g = global();
  std::lock_guard lock(g.mutex);
  // Only the call that raises the count from 0 to 1 starts the engine service.
  if (g.users++ == 0) VX_ASSERT(VXHandsetInit() == VX_OK);
}

void CVXHandset::HandsetShutdown() {
  Global& g = global();
  std::lock_guard lock(g.mutex);
  // Keeps an unmatched shutdown from driving the count below zero.
  if (g.users == 0) return;
  if (--g.users == 0) VX_ASSERT(VXHandsetShutdown() == VX_OK);
}

int CVXHandset::ServiceUsers() {
  std::lock_guard lock(global().mutex);
  return global().users;
}

CVXHandsetRecord* CVXHandset::HandsetOpen(CVXHandsetCallback callback, void* user) {
  Global& g = global();
  auto record = std::make_shared<CVXHandsetRecord>();
  record->callback = callback;
  record->user = user;
  {
    std::lock_guard lock(g.mutex);
    record->id = g.nextId++;
    g.records.push_back(record);  // listed before the engine can report through it
  }
  // Opened without the lock because forward takes the same mutex.
  record->handle = VXHandsetOpen(&forward, reinterpret_cast<void*>(static_cast<uintptr_t>(record->id)));
  if (record->handle) return record.get();
  std::lock_guard lock(g.mutex);
  // The failed record leaves the list and is freed when the local shared_ptr goes.
  std::erase(g.records, record);
  return nullptr;
}

void CVXHandset::HandsetClose(CVXHandsetRecord* record) {
  std::shared_ptr<CVXHandsetRecord> closing;
  {
    Global& g = global();
    std::lock_guard lock(g.mutex);
    // Matching by address means a stale or foreign pointer is ignored rather than dereferenced.
    const auto it = std::find_if(g.records.begin(), g.records.end(), [&](const auto& r) { return r.get() == record; });
    if (it == g.records.end()) return;
    closing = *it;
    g.records.erase(it);
  }
  // closing keeps the record alive until the engine has closed its handle.
  VX_ASSERT(VXHandsetClose(closing->handle) == VX_OK);
}

bool CVXHandset::HandsetCallStateSet(CVXHandsetRecord* record, std::int32_t line, std::int32_t state) {
  VXHandset handle = nullptr;
  {
    Global& g = global();
    std::lock_guard lock(g.mutex);
    const auto it = std::find_if(g.records.begin(), g.records.end(), [&](const auto& r) { return r.get() == record; });
    if (it == g.records.end()) return false;
    handle = (*it)->handle;
  }
  // For example, 9 or -1 becomes 0, while 5 passes through.
  if (state < 0 || state > kMaxShownCallState) state = 0;
  // The engine takes the state before the line.
  const int result = VXHandsetCallStateSet(handle, state, line);
  VX_ASSERT(result == VX_OK);
  return result == VX_OK;
}

std::string CVXHandset::HandsetName() {
  char name[kNameBytes] = {};
  // Brackets the query so the service runs even when no one else holds it; otherwise this only
  // bumps the count.
  HandsetInit();
  const int result = VXHandsetNameGet(name, sizeof name);
  HandsetShutdown();
  VX_ASSERT(result == VX_OK);
  // A failed query yields an empty name.
  return result == VX_OK ? name : "";
}

std::size_t CVXHandset::OpenCount() {
  std::lock_guard lock(global().mutex);
  return global().records.size();
}

bool HandsetEventNotify(IVXSIPNotify& notify, int event, long value1, long value2) {
  for (const EventRow& row : kEvents) {
    if (row.event != event || (!row.anyValue && row.value != value1)) continue;
    switch (row.raise) {
      case Raise::OffHook:
        // Off-hook is reported when value1 is 0, with value2 as the first argument.
        notify.OnPhoneOffHook(static_cast<std::int32_t>(value2), value1 == 0);
        break;
      case Raise::Key:
        notify.OnPhoneKey(static_cast<char>(value1));
        break;
      case Raise::Function: {
        const std::int32_t data = row.dataFrom == From::Value1 ? static_cast<std::int32_t>(value1) : row.data;
        // Only the mute row reads pressed from value1; the others take it from the row.
        const bool pressed = row.pressed == Pressed::Value1NonZero ? value1 != 0 : row.pressed == Pressed::Yes;
        notify.OnPhoneFunctionKey(row.key, data, pressed);
        break;
      }
    }
    return true;
  }
  // Reached for unknown events, or event 6 with a value outside its four rows.
  return false;
}

}  // namespace vx
