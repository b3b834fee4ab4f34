#include "control/ax/ControlModule.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/messages/MessageQueue.hpp"
#include "runtime/log/Assert.hpp"

namespace vx::module {
namespace {

std::atomic<long> gObjects{0};   // COM objects of this module, class factories included
std::atomic<long> gLocks{0};     // LockServer holds
std::atomic<long> gControls{0};  // controls constructed and not yet destroyed

constexpr UINT kAssertPromptMessage = WM_USER + 1;
std::atomic<HWND> gPromptWindow{0};  // on the host's thread, while a control lives
std::mutex gPromptMutex;             // serialises making and ending the prompt window

bool postPrompt(void* prompt) {
  return PostMessage(gPromptWindow.load(), kAssertPromptMessage, 0, reinterpret_cast<LPARAM>(prompt),
                     [](UINT, WPARAM, LPARAM p) { DiscardAssertPrompt(reinterpret_cast<void*>(p)); });
}

}  // namespace

void ObjectCreated() { ++gObjects; }
void ObjectDestroyed() { --gObjects; }
void LockServer(bool lock) { lock ? ++gLocks : --gLocks; }
bool CanUnload() { return gObjects.load() == 0 && gLocks.load() == 0; }

void ControlCreated() {
  std::lock_guard guard(gPromptMutex);
  if (gControls++ > 0) return;
  gPromptWindow = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM prompt) {
    ShowAssertPrompt(reinterpret_cast<void*>(prompt));
    return LRESULT{0};
  });
  SetAssertPromptHost(std::this_thread::get_id(), postPrompt);
}

bool ControlDestroyed() {
  std::lock_guard guard(gPromptMutex);
  if (--gControls > 0) return false;
  SetAssertPromptHost({}, nullptr);
  DestroyWindow(gPromptWindow.exchange(0));  // frees prompts not shown yet
  return true;
}

}  // namespace vx::module
