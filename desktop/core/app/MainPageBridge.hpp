#pragma once
// The program's side of the bridge for the main window's page: it runs the page's calls through
// the main function table, queues the program's calls into the page until the page has said it is
// ready, shows the boxes the calls post once the call is over, and creates the phone manager the
// first time the page needs it. It is the page's window, the main frame and the phone's host as
// the bridge and the phone manager see them.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/core/bridge/BridgeHost.hpp"
#include "desktop/core/bridge/FlashCall.hpp"
#include "desktop/core/bridge/MovieCallQueue.hpp"
#include "desktop/core/frame/FrameHooks.hpp"
#include "desktop/core/phone/PhoneHost.hpp"
#include "desktop/core/ports/Dialogs.hpp"
#include "desktop/core/ports/MovieHost.hpp"
#include "desktop/core/ports/UiLoop.hpp"
#include "desktop/core/reach/CBallancer.hpp"
#include "desktop/core/settings/Properties.hpp"

namespace vx::phone {
class OrviMediaManager;
}

namespace vx::desktop {

class CMainFrame;

struct MainPageBridgeContext {
  UiLoop& loop;
  MovieHost& movie;
  Dialogs& dialogs;
  Properties& properties;
  const CBallancer& servers;
  CMainFrame& frame;
  std::string sipServer;               // the SIP server the phone registers with
  std::function<void()> requestExit;   // the page closes the program
  // Optional: the secondary windows and the live window effects.
  bridge::SecondaryWindows* windows = nullptr;
  std::function<bool()> windowEffects;
};

class MainPageBridge final : public bridge::BoxPoster,
                             public bridge::MainMovie,
                             public bridge::HostWindow,
                             public bridge::MainFrame,
                             public phone::PhoneHost {
 public:
  explicit MainPageBridge(MainPageBridgeContext context);
  ~MainPageBridge();
  MainPageBridge(const MainPageBridge&) = delete;
  MainPageBridge& operator=(const MainPageBridge&) = delete;

  // A call from the main window's page.
  std::optional<std::string> onPageCall(const std::string& xml);
  // A call from the page of a secondary window, through the table of its kind.
  std::optional<std::string> onSecondaryPageCall(const std::string& xml, bridge::MovieKind kind,
                                                 bridge::HostWindow& host);
  // A request into the main page, delivered once the page is ready.
  void callMovie(std::string request) { queue_.callMovie(std::move(request)); }
  bool beeperEnabled() const { return state_.beeperEnabled; }
  // The page shows its login form: logged out, loaded and ready.
  bool awaitingLogin() const { return mainPageShown() && !loggedIn_; }
  // A new page starts loading in the main window: it is not ready until it says so again.
  void pageLoading();
  void pageLoaded();
  // The phone is stopped and the page told, before the window goes.
  void shutDown();
  // What the main window asks of the page's phone and the drag the page holds.
  frame::FrameHooks frameHooks();

  // bridge::BoxPoster
  void postErrorBox(bridge::Box box) override;
  // bridge::MainMovie
  bool ready() const override { return loaded_ && saidReady_; }
  bool callFunction(const std::string& request) override { return c_.movie.callPage(request); }
  // bridge::HostWindow
  bool isMainFrame() const override { return true; }
  std::string title() const override;
  void resize(int width, int height) override;
  void show() override;
  void post(bridge::HostMessage message) override;
  std::string* exportBuffer() override { return nullptr; }
  // bridge::MainFrame
  bool docked() const override;
  bool windowEffects() const override { return c_.windowEffects && c_.windowEffects(); }
  void captureMouse() override;
  void requestExit() override;
  void requestHide() override;
  void centre() override;
  void saveExportedData(std::string, std::string) override {}
  // phone::PhoneHost
  bool mainPageShown() const override;
  bool loggedIn() const override { return loggedIn_; }
  bool networkAlive() const override { return true; }
  bool serverReachable() const override;
  void ringStart() override;
  void ringStop() override;
  void callEnded() override;
  void callerShown() override;

 private:
  void ensurePhone();
  // Once the page has both loaded and said it is ready, whichever comes last.
  void handshakeWhenReady();
  void logOut();
  void loggedIn();

  MainPageBridgeContext c_;
  bridge::BridgeState state_;
  bridge::MovieCallQueue queue_;
  std::unique_ptr<phone::OrviMediaManager> phone_;
  bool phoneTried_ = false;
  bool loaded_ = false;
  bool saidReady_ = false;
  bool handshakeDone_ = false;
  bool loggedIn_ = false;
  bool shownForCall_ = false;
  // Tasks posted to the loop check this, so none runs after the bridge is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vx::desktop
