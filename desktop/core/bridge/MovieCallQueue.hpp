#pragma once
// Calls from the program into the main page. Each is posted onto the UI loop and delivered
// there, so no call reaches the page while one of its own calls is running; a call made
// before the page is ready is dropped.
#include <functional>
#include <memory>
#include <string>

#include "desktop/core/bridge/BridgeHost.hpp"

namespace vx::bridge {

// The main page as the queue sees it.
class MainMovie {
 public:
  virtual bool ready() const = 0;
  // False when the page could not run the request.
  virtual bool callFunction(const std::string& request) = 0;

 protected:
  ~MainMovie() = default;
};

class MovieCallQueue final : public MovieCalls {
 public:
  using Post = std::function<void(std::function<void()>)>;

  MovieCallQueue(Post post, MainMovie& movie, BoxPoster& boxes);

  void callMovie(std::string request) override;
  // The same steps at once, for the last call at logout and exit.
  void callNow(const std::string& request);

 private:
  Post post_;
  MainMovie& movie_;
  BoxPoster& boxes_;
  // Calls still on the loop when the queue goes are dropped there.
  std::shared_ptr<MovieCallQueue*> self_;
};

}  // namespace vx::bridge
