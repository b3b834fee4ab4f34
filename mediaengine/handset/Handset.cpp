#include "mediaengine/handset/Handset.hpp"

#include <cstdint>
#include <map>
#include <mutex>

namespace vx::media {
namespace {

constexpr int kMaxCallState = 7;  // states above are shown as idle

struct OpenHandset {
  VXHandsetCallback callback;
  void *user;
  int callState = 0;
};

std::mutex gHandsetMutex;  // guards everything below
int gServiceUsers = 0;
uint64_t gNextHandset = 1;
std::map<uint64_t, OpenHandset> gHandsets;

uint64_t idOf(VXHandset h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

}  // namespace

bool handsetReport(VXHandset handset, int event, long value1, long value2) {
  OpenHandset target{};
  {
    std::lock_guard lock(gHandsetMutex);
    auto it = gHandsets.find(idOf(handset));
    if (it == gHandsets.end()) return false;
    target = it->second;
  }
  if (target.callback) target.callback(handset, target.user, event, value1, value2);
  return true;
}

int handsetCallState(VXHandset handset) {
  std::lock_guard lock(gHandsetMutex);
  auto it = gHandsets.find(idOf(handset));
  return it == gHandsets.end() ? -1 : it->second.callState;
}

}  // namespace vx::media

using namespace vx::media;

extern "C" {

int VXHandsetInit(void) {
  std::lock_guard lock(gHandsetMutex);
  ++gServiceUsers;
  return VX_OK;
}

int VXHandsetShutdown(void) {
  std::lock_guard lock(gHandsetMutex);
  if (gServiceUsers == 0) return VX_E_NOTINIT;
  --gServiceUsers;
  return VX_OK;
}

int VXHandsetNameGet(char *name, int size) {
  if (!name || size <= 0) return VX_E_INVALIDARG;
  std::lock_guard lock(gHandsetMutex);
  if (gServiceUsers == 0) return VX_E_NOTINIT;
  name[0] = '\0';  // no telephony input device attached
  return VX_OK;
}

VXHandset VXHandsetOpen(VXHandsetCallback callback, void *user) {
  if (!callback) return nullptr;
  std::lock_guard lock(gHandsetMutex);
  if (gServiceUsers == 0) return nullptr;
  const uint64_t id = gNextHandset++;
  gHandsets[id] = {callback, user, 0};
  return reinterpret_cast<VXHandset>(static_cast<uintptr_t>(id));
}

int VXHandsetClose(VXHandset handset) {
  std::lock_guard lock(gHandsetMutex);
  return gHandsets.erase(idOf(handset)) ? VX_OK : VX_E_HANDLE;
}

int VXHandsetCallStateSet(VXHandset handset, int state, int line) {
  if (line < 0) return VX_E_INVALIDARG;
  std::lock_guard lock(gHandsetMutex);
  auto it = gHandsets.find(idOf(handset));
  if (it == gHandsets.end()) return VX_E_HANDLE;
  it->second.callState = state >= 0 && state <= kMaxCallState ? state : 0;
  return VX_OK;
}

}  // extern "C"
