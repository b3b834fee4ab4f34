/*
 * Page calls are handed to the injected Post function and run later on the loop through callNow.
 * callNow drops a call while the page is not ready and reports a call the page rejects in an error
 * box owned by the main frame.
 */
#include "desktop/core/bridge/MovieCallQueue.hpp"

#include "desktop/core/bridge/BridgeDefaults.hpp"

namespace vx::bridge {

MovieCallQueue::MovieCallQueue(Post post, MainMovie& movie, BoxPoster& boxes)
    : post_(std::move(post)), movie_(movie), boxes_(boxes), self_(std::make_shared<MovieCallQueue*>(this)) {}

void MovieCallQueue::callMovie(std::string request) {
  // The task captures only a weak reference to the heap cell holding this pointer. When the queue
  // is destroyed its shared_ptr goes, lock fails on the loop, and the task does nothing.
  std::weak_ptr<MovieCallQueue*> weak = self_;
  post_([weak, request = std::move(request)] {
    if (auto self = weak.lock()) (*self)->callNow(request);
  });
}

void MovieCallQueue::callNow(const std::string& request) {
  if (!movie_.ready()) return;
  if (!movie_.callFunction(request)) {
    boxes_.postErrorBox({"Function call " + request + " unsuccessful", kFlashCallErrorCaption, BoxKind::Error,
                    BoxOwner::MainFrame});
  }
}

}  // namespace vx::bridge
