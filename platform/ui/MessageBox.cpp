#include "platform/ui/MessageBox.hpp"

#include <atomic>
#include <deque>
#include <mutex>

namespace vx {
namespace {

struct Seam {
  std::mutex mutex;
  MessageBoxBackend backend;   // guarded by mutex; empty means headless
  std::deque<int> scripted;    // guarded by mutex
  std::atomic<MessageBoxLogger> logger{nullptr};
};

// Never destroyed: an assertion may show a box while the process exits.
Seam& seam() {
  static Seam* instance = new Seam;
  return *instance;
}

// What the headless backend answers when nothing is scripted: never a destructive choice.
int headlessDefaultAnswer(UINT flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
      return IDIGNORE;
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}

}  // namespace

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
  MessageBoxBackend backend;
  int answer = 0;
  {
    std::lock_guard guard(seam().mutex);
    if (seam().backend) {
      backend = seam().backend;
    } else if (seam().scripted.empty()) {
      answer = headlessDefaultAnswer(flags);
    } else {
      answer = seam().scripted.front();
      seam().scripted.pop_front();
    }
  }
  if (backend) return backend(owner, text, caption, flags);  // may block on a user: never under the lock
  if (MessageBoxLogger logger = seam().logger.load()) logger(text, caption, flags, answer);
  return answer;
}

void SetMessageBoxLogger(MessageBoxLogger logger) { seam().logger.store(logger); }

void SetMessageBoxBackend(MessageBoxBackend backend) {
  std::lock_guard guard(seam().mutex);
  seam().backend = std::move(backend);
}

void ScriptMessageBoxAnswer(int answer) {
  std::lock_guard guard(seam().mutex);
  seam().scripted.push_back(answer);
}

}  // namespace vx
