/*
 * Opens http and https addresses in the user's browser. ShellOpen first checks the address with
 * IsOpenableUrl, then hands it to the backend set through SetShellOpenBackend; when none is set,
 * it spawns xdg-open directly with the address as its only argument and reaps the child on a
 * detached thread.
 */
#include "platform/ui/ShellOpen.hpp"

#include <pthread.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace vx {
namespace {

constexpr const char* kOpener = "xdg-open";
constexpr const char* kReaperThreadName = "vx-shellopen";
constexpr const char* kOpenableSchemes[] = {"http://", "https://"};

struct Seam {
  std::mutex mutex;
  ShellOpenBackend backend;  // guarded by mutex; empty means xdg-open
};

// Created once and never deleted, so calls made while other statics are being destroyed still find
// it.
Seam& seam() {
  static Seam* instance = new Seam;
  return *instance;
}

bool spawnOpener(const std::string& url) {
  char* argv[] = {const_cast<char*>(kOpener), const_cast<char*>(url.c_str()), nullptr};
  pid_t child = 0;
  // posix_spawnp looks xdg-open up on PATH and passes the address as one argv entry, so no shell
  // ever parses it.
  if (posix_spawnp(&child, kOpener, nullptr, nullptr, argv, environ) != 0) return false;
  // The opener may wait for the browser: reap it aside instead of blocking the caller.
  std::thread([child] {
    pthread_setname_np(pthread_self(), kReaperThreadName);
    int status = 0;
    // Retries a wait cut short by a signal, so the child is collected instead of lingering as a
    // zombie.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

bool IsOpenableUrl(const std::string& url) {
  bool schemeKnown = false;
  for (const char* scheme : kOpenableSchemes) {
    std::size_t length = std::char_traits<char>::length(scheme);
    if (url.size() > length && strncasecmp(url.c_str(), scheme, length) == 0) schemeKnown = true;
  }
  if (!schemeKnown) return false;
  for (unsigned char c : url) {
    if (c <= ' ' || c == 0x7f) return false;
  }
  return true;
}

bool ShellOpen(const std::string& url) {
  if (!IsOpenableUrl(url)) return false;
  // Copied under the lock and called outside it, so a backend may itself call SetShellOpenBackend,
  // and a replacement made meanwhile does not change this call.
  ShellOpenBackend backend;
  {
    std::lock_guard guard(seam().mutex);
    backend = seam().backend;
  }
  return backend ? backend(url) : spawnOpener(url);
}

void SetShellOpenBackend(ShellOpenBackend backend) {
  std::lock_guard guard(seam().mutex);
  seam().backend = std::move(backend);
}

}  // namespace vx
