// vocarix-communicator: the desktop program. The command line is not used; the environment
// may point it at another service (VOCARIX_SERVICE_URL), an extra certificate authority
// (VOCARIX_CA_FILE) and another settings folder (VX_REGISTRY_DIR). Started by the crash handler
// with its report option, the program only reports the crash of another copy.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/core/app/CVocarixApp.hpp"
#include "desktop/core/app/Identity.hpp"
#include "desktop/core/updater/InstallerFile.hpp"
#include "desktop/crash/CrashDefaults.hpp"
#include "desktop/crash/CrashHandler.hpp"
#include "desktop/core/reach/ReachDefaults.hpp"
#include "desktop/gtk/CrashReport.hpp"
#include "desktop/gtk/CurlDownloader.hpp"
#include "desktop/gtk/CurlHttpClient.hpp"
#include "desktop/gtk/GstBeeper.hpp"
#include "desktop/gtk/GtkConfigSheet.hpp"
#include "desktop/gtk/GtkDefaults.hpp"
#include "desktop/gtk/GtkDialogs.hpp"
#include "desktop/gtk/GtkPopupWindows.hpp"
#include "desktop/gtk/GtkUiLoop.hpp"
#include "desktop/gtk/GtkWindows.hpp"
#include "desktop/gtk/AppIndicatorTray.hpp"
#include "desktop/gtk/LibnotifyNotifier.hpp"
#include "desktop/gtk/LogindSleepWatch.hpp"
#include "desktop/gtk/RecordingShell.hpp"
#include "desktop/gtk/LibsecretStore.hpp"
#include "desktop/gtk/GtkUpdateDialogs.hpp"
#include "desktop/gtk/LocalSingleInstance.hpp"
#include "desktop/gtk/RecordingDialogs.hpp"
#include "desktop/gtk/WebKitMovieHost.hpp"
#include "desktop/gtk/XInputPointerWatch.hpp"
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

// A docked window keeps to its edge when monitors come, go or change size.
void onMonitorsChanged(GdkScreen*, gpointer app) {
  if (CMainFrame* frame = static_cast<CVocarixApp*>(app)->mainFrame()) frame->displayChanged();
}

// The installer runs on its own; its end is only collected, so it leaves no zombie.
pid_t launchInstaller(const std::string& path) {
  pid_t child = spawnInstaller(path);
  if (child > 0) g_child_watch_add(child, [](GPid, gint, gpointer) {}, nullptr);
  return child;
}

// Tests shorten the ten minutes before away mode; anything but a positive number keeps them.
std::chrono::milliseconds idleTimeout() {
  const char* value = std::getenv(gtk::kIdleTimeoutVariable);
  char* end = nullptr;
  long long ms = value ? std::strtoll(value, &end, 10) : 0;
  if (!value || end == value || *end || ms <= 0) return kIdleTimeout;
  return std::chrono::milliseconds(ms);
}

// Tests open the settings sheet on a page without a tray to click.
gboolean openSettingsFromEnvironment(gpointer app) {
  const char* value = std::getenv(gtk::kOpenSettingsVariable);
  if (value && *value >= '0' && *value <= '3' && !value[1]) static_cast<CVocarixApp*>(app)->openConfiguration(*value - '0');
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], crash::kReportOption) == 0) return gtk::runCrashReport(argc, argv);
  // Before anything else, so the start is covered too. The report is made by a fresh start of
  // this very program file, even if an update has replaced it on disk meanwhile.
  crash::install(crash::CrashSetup{std::string(kFullName), crash::defaultDumpFolder(), "/proc/self/exe"});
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
  gtk::GtkDialogs gtkDialogs;
  gtk::GtkUpdateDialogs gtkUpdateDialogs;
  // Tests of the whole program record the dialogs and answer them instead of a user.
  std::optional<gtk::RecordingDialogs> recording;
  if (const std::string record = environment(gtk::kDialogRecordVariable); !record.empty()) {
    recording.emplace(loop, record, environment(gtk::kDialogAnswerVariable) != "no");
  }
  Dialogs& dialogs = recording ? static_cast<Dialogs&>(*recording) : gtkDialogs;
  UpdateDialogs& updateDialogs = recording ? static_cast<UpdateDialogs&>(*recording) : gtkUpdateDialogs;
  gtk::CurlDownloader downloader(loop, extraCa);
  const UpdaterBackends updater{downloader, updateDialogs, *parsePublicKey(VX_UPDATE_PUBLIC_KEY), g_get_tmp_dir(),
                                launchInstaller};
  gtk::LibsecretStore secrets;
  // Tests of the whole program record the tray and the balloons where no host or server shows them.
  const std::string shellRecord = environment(gtk::kShellRecordVariable);
  std::unique_ptr<Tray> tray;
  std::unique_ptr<Notifier> notifier;
  if (shellRecord.empty()) {
    tray = std::make_unique<gtk::AppIndicatorTray>(data + "/icons");
    notifier = std::make_unique<gtk::LibnotifyNotifier>();
  } else {
    tray = std::make_unique<gtk::RecordingTray>(shellRecord);
    notifier = std::make_unique<gtk::RecordingNotifier>(shellRecord);
  }
  // Each secondary window gets a view of its own, with the main view's trust and proxy answers.
  std::function<std::pair<std::string, std::string>()> proxyCredentials;
  gtk::GtkPopupWindows popups(windows, [&] {
    auto host = std::make_unique<gtk::WebKitMovieHost>(windows, service.baseUrl, data, extraCa);
    host->setProxyCredentials(proxyCredentials);
    return host;
  });
  gtk::GstBeeper beeper(environment(gtk::kBeeperOutputVariable));
  gtk::XInputPointerWatch pointer(loop);
  gtk::GtkConfigSheet sheet;
  Backends backends{loop, windows, movie, http, dialogs, instance, &secrets, data, service, &updater};
  backends.popups = &popups;
  backends.beeper = &beeper;
  backends.pointer = &pointer;
  backends.sheet = &sheet;
  backends.tray = tray.get();
  backends.notifier = notifier.get();
  backends.idleTimeout = idleTimeout();
  CVocarixApp app(std::move(backends));
  proxyCredentials = [&app]() -> std::pair<std::string, std::string> {
    if (!app.cache().useProxyCredentials) return {};
    return {app.properties().readCredential("ProxyUsername"), app.properties().readCredential("ProxyPassword")};
  };
  movie.setProxyCredentials(proxyCredentials);
  g_unix_fd_add(vx::MessageQueueEventFd(), G_IO_IN, onControlMessages, nullptr);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) g_unix_signal_add(signal, onExitSignal, &app);
  if (!app.InitInstance()) {
    app.ExitInstance();
    return 0;
  }
  g_idle_add(openSettingsFromEnvironment, &app);
  gtk::LogindSleepWatch sleepWatch([&app](bool sleeping) {
    if (CMainFrame* frame = app.mainFrame()) sleeping ? frame->suspend() : frame->resume();
  });
  gulong monitorsChanged = g_signal_connect(gdk_screen_get_default(), "monitors-changed",
                                            G_CALLBACK(onMonitorsChanged), &app);
  loop.run();
  g_signal_handler_disconnect(gdk_screen_get_default(), monitorsChanged);
  app.ExitInstance();
  return 0;
}
