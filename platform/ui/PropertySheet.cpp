#include "platform/ui/PropertySheet.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ui/SheetAnswers.hpp"
#include "platform/ui/UiDefaults.hpp"

namespace vx {
namespace {

using DisplayRunner = SheetOutcome (*)(SheetModel& model);
using DisplayInstall = DisplayRunner (*)();

struct Seam {
  std::mutex mutex;
  PropertySheetBackend backend;  // guarded by mutex; empty means headless or the display backend
  bool displayTried = false;     // guarded by mutex
  DisplayRunner display = nullptr;
};

// Never destroyed: a sheet may still run while the process exits.
Seam& seam() {
  static Seam* instance = new Seam;
  return *instance;
}

bool hostHasDisplay() {
  const char* ui = std::getenv(ui::kUiVariable);
  if (ui && std::strcmp(ui, ui::kHeadless) == 0) return false;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// The GTK backend lives beside this library, so that a host without GTK never loads it.
DisplayRunner loadDisplayBackend() {
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&RunPropertySheet), &self) == 0 || !self.dli_fname) return nullptr;
  std::string path = self.dli_fname;
  std::size_t slash = path.rfind('/');
  path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ui::kGtkBackendLibrary;
  // Kept loaded for the life of the process: GTK cannot be unloaded.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) return nullptr;
  auto install = reinterpret_cast<DisplayInstall>(::dlsym(library, ui::kGtkBackendEntry));
  return install ? install() : nullptr;
}

}  // namespace

SheetOutcome RunPropertySheet(SheetModel& model) {
  PropertySheetBackend backend;
  DisplayRunner display = nullptr;
  {
    std::lock_guard guard(seam().mutex);
    backend = seam().backend;
    if (!backend && !HasSheetAnswers() && hostHasDisplay()) {
      if (!seam().displayTried) {
        seam().displayTried = true;
        seam().display = loadDisplayBackend();
      }
      display = seam().display;
    }
  }
  // Both may block on a user: never under the lock.
  if (backend) return backend(model);
  if (display) return display(model);
  return RunScriptedSheet(model);
}

bool PropertySheetWouldShow() {
  std::lock_guard guard(seam().mutex);
  if (seam().backend || HasSheetAnswers()) return true;
  // A display only counts once its backend could be loaded, which the first sheet tries.
  return hostHasDisplay() && (!seam().displayTried || seam().display);
}

void SetPropertySheetBackend(PropertySheetBackend backend) {
  std::lock_guard guard(seam().mutex);
  seam().backend = std::move(backend);
}

}  // namespace vx
