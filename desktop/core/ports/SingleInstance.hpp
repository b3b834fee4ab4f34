#pragma once
// One running copy per display: the first claims the name, a later one hands it "open".
#include <functional>

namespace vx::desktop {

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // True for the first instance, which then keeps the claim until it ends.
  virtual bool claim() = 0;
  // A later instance asks the first to bring its window forward; goes nowhere if none listens.
  virtual void sendOpen() = 0;
  // The first instance's handler for "open", run on the UI thread.
  virtual void listen(std::function<void()> onOpen) = 0;
};

}  // namespace vx::desktop
