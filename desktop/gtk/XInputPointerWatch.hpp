#pragma once
// The pointer on the whole desktop through XInput2 raw events on the root window, read on a
// thread with its own X connection; keys are not watched.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop/core/idle/PointerHook.hpp"
#include "desktop/core/ports/PointerWatch.hpp"
#include "desktop/core/ports/UiLoop.hpp"

namespace vx::desktop::gtk {

class XInputPointerWatch final : public PointerWatch {
 public:
  explicit XInputPointerWatch(UiLoop& loop) : loop_(loop) {}
  ~XInputPointerWatch() override;
  XInputPointerWatch(const XInputPointerWatch&) = delete;
  XInputPointerWatch& operator=(const XInputPointerWatch&) = delete;

  bool start(Reports reports) override;
  void setEdge(const EdgeReport& edge) override;
  void stop() override;

 private:
  void run(void* display, int opcode);
  void onEvent(void* display, bool leftReleased);

  UiLoop& loop_;
  Reports reports_;
  std::mutex mutex_;  // guards hook_, which the UI thread's edge reports also reach
  PointerHook hook_;
  int wake_ = -1;     // eventfd that ends the thread
  std::thread thread_;
  // Reports still on the loop when the watch stops are dropped there.
  std::shared_ptr<std::atomic<bool>> live_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vx::desktop::gtk
