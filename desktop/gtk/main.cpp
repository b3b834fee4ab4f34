// vocarix-communicator: the desktop program. The command line is not used; the environment
// may point it at another service (VOCARIX_SERVICE_URL), an extra certificate authority
// (VOCARIX_CA_FILE) and another settings folder (VX_REGISTRY_DIR).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "desktop/core/app/CVocarixApp.hpp"
#include "desktop/core/reach/ReachDefaults.hpp"
#include "desktop/gtk/CurlHttpClient.hpp"
#include "desktop/gtk/GtkDialogs.hpp"
#include "desktop/gtk/GtkUiLoop.hpp"
#include "desktop/gtk/GtkWindows.hpp"
#include "desktop/gtk/LibsecretStore.hpp"
#include "desktop/gtk/LocalSingleInstance.hpp"
#include "desktop/gtk/WebKitMovieHost.hpp"
#include "platform/messages/MessageQueue.hpp"

namespace {

using namespace vx::desktop;

// The local pages lie in "data" beside the program in a build tree, and in the shared data folder
// where the program is installed.
std::string dataFolder() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    std::filesystem::path beside = program.parent_path() / "data";
    if (std::filesystem::is_directory(beside, error)) return beside.string();
  }
  return VX_DESKTOP_DATA_DIR;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The user, the session's end (SIGHUP, SIGTERM) and Ctrl-C all leave through the normal exit,
// so the settings are written.
gboolean onExitSignal(gpointer app) {
  static_cast<CVocarixApp*>(app)->requestExit();
  return G_SOURCE_CONTINUE;
}

// The phone control posts its events to this thread's queue; they are delivered from the loop.
gboolean onControlMessages(gint, GIOCondition, gpointer) {
  vx::DispatchPendingMessages();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  // Positioning and shaped windows need X11; XWayland serves on Wayland desktops.
  setenv("GDK_BACKEND", "x11", 1);
  gtk::LocalSingleInstance instance(g_get_user_runtime_dir(), environment("DISPLAY"));
  // Checked before the display is opened, so a second start ends at once.
  if (!instance.claim()) {
    instance.sendOpen();
    return 0;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "vocarix-communicator: cannot open the display\n");
    return 1;
  }
  const std::string extraCa = environment(kExtraCaVariable);
  const std::string data = dataFolder();
  ServiceAddress service = resolveServiceAddress(std::getenv(kServiceUrlVariable), VX_SERVICE_URL_BUILTIN);
  std::fprintf(stderr, "vocarix-communicator: service %s\n", service.baseUrl.c_str());

  gtk::GtkUiLoop loop;
  gtk::GtkWindows windows;
  gtk::WebKitMovieHost movie(windows, service.baseUrl, data, extraCa);
  gtk::CurlHttpClient http(loop, extraCa);
  gtk::GtkDialogs dialogs;
  gtk::LibsecretStore secrets;
  CVocarixApp app(Backends{loop, windows, movie, http, dialogs, instance, &secrets, data, service});
  movie.setProxyCredentials([&app]() -> std::pair<std::string, std::string> {
    if (!app.cache().useProxyCredentials) return {};
    return {app.properties().readCredential("ProxyUsername"), app.properties().readCredential("ProxyPassword")};
  });
  g_unix_fd_add(vx::MessageQueueEventFd(), G_IO_IN, onControlMessages, nullptr);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) g_unix_signal_add(signal, onExitSignal, &app);
  if (!app.InitInstance()) {
    app.ExitInstance();
    return 0;
  }
  loop.run();
  app.ExitInstance();
  return 0;
}
