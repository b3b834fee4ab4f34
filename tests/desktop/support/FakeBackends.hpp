/*
 * Each fake keeps what it was given in fields or helpers the test can read, so tests see what the
 * code under test did. The optional Journal adds one line per call when the order of calls across
 * fakes matters. Handlers the program registers are stored and run only when the test calls the
 * matching trigger, such as finishLoad, choose, click or openFromSecondCopy. Each trigger needs
 * its handler set first, since calling an empty std::function throws std::bad_function_call.
 */
#pragma once
// The remaining small fakes: a movie host that loads at once when told to, dialogs that only
// record, a keyring in memory that may be "absent", a single-instance claim the test sets, and a
// tray and balloons that record.
#include <map>
#include <string>
#include <vector>
#include <optional>

#include "desktop/core/ports/Dialogs.hpp"
#include "desktop/core/ports/MovieHost.hpp"
#include "desktop/core/ports/Notifier.hpp"
#include "desktop/core/ports/SecretStore.hpp"
#include "desktop/core/ports/SingleInstance.hpp"
#include "desktop/core/ports/Tray.hpp"
#include "tests/desktop/support/Journal.hpp"

namespace vx::desktop::test {

class FakeMovieHost final : public MovieHost {
 public:
  explicit FakeMovieHost(Journal* journal = nullptr) : journal_(journal) {}
  void create(WindowId, ReadyStateHandler onReadyState) override {
    note("movie create");
    handler_ = std::move(onReadyState);
  }
  // loadUrl drops any HTML shown before, while loadHtml makes its base URL the current one, so
  // currentUrl names whatever was loaded last.
  void loadUrl(const std::string& url) override {
    note("load " + url);
    url_ = url;
    html_.clear();
  }
  void loadHtml(const std::string& html, const std::string& baseUrl) override {
    note("loadHtml " + baseUrl);
    html_ = html;
    url_ = baseUrl;
  }
  void setPageCallHandler(PageCallHandler handler) override { pageCalls_ = std::move(handler); }
  // Always reports success; the call is only journalled.
  bool callPage(const std::string& invokeXml) override {
    note("callPage " + invokeXml);
    return true;
  }
  // A call from the page shown, as the view hands it to the program.
  std::optional<std::string> pageCall(const std::string& xml) {
    // Without a handler set, a page call gets no answer instead of failing.
    return pageCalls_ ? pageCalls_(xml) : std::nullopt;
  }
  const std::string& currentUrl() const { return url_; }
  // The page reports that it has loaded.
  void finishLoad() { handler_(kReadyStateComplete); }
  void failLoad() { handler_(kReadyStateFailed); }
  const std::string& html() const { return html_; }

 private:
  void note(std::string entry) {
    if (journal_) journal_->add(std::move(entry));
  }
  Journal* journal_;
  PageCallHandler pageCalls_;
  ReadyStateHandler handler_;
  std::string url_;
  std::string html_;
};

class FakeDialogs final : public Dialogs {
 public:
  struct Shown {
    std::string caption;
    std::string text;
  };
  void messageBox(const std::string& caption, const std::string& text, MessageIcon) override {
    boxes.push_back({caption, text});
  }
  void about(const std::string& caption, const std::string& identity, const std::string& notice,
             const std::string& okLabel) override {
    // The about box's three texts are joined with '|' into one text, so one comparison checks them
    // all.
    abouts.push_back({caption, identity + "|" + notice + "|" + okLabel});
  }
  std::vector<Shown> boxes;
  std::vector<Shown> abouts;
};

class FakeSecretStore final : public SecretStore {
 public:
  // While false, the keyring acts absent: store refuses and lookup finds nothing. items keeps what
  // was stored earlier, so switching back makes those entries readable again.
  bool answering = true;
  std::map<std::string, std::string> items;
  bool store(const std::string& name, const std::string& secret) override {
    if (!answering) return false;
    items[name] = secret;
    return true;
  }
  std::optional<std::string> lookup(const std::string& name) override {
    auto found = items.find(name);
    if (!answering || found == items.end()) return std::nullopt;
    return found->second;
  }
};

class FakeSingleInstance final : public SingleInstance {
 public:
  explicit FakeSingleInstance(Journal* journal = nullptr) : journal_(journal) {}
  bool first = true;
  // Returns whatever first is set to; the journal entry is added either way.
  bool claim() override {
    if (journal_) journal_->add("claim");
    return first;
  }
  void sendOpen() override {
    if (journal_) journal_->add("sendOpen");
  }
  void listen(std::function<void()> onOpen) override { onOpen_ = std::move(onOpen); }
  // Another copy of the program was started.
  void openFromSecondCopy() { onOpen_(); }

 private:
  Journal* journal_;
  std::function<void()> onOpen_;
};

class FakeTray final : public Tray {
 public:
  void add(int picture, const std::string& tipText, std::vector<TrayMenuItem> items, CommandHandler onCommand,
           ClickHandler onClick) override {
    shown = true;
    icon = picture;
    tip = tipText;
    menu = std::move(items);
    onCommand_ = std::move(onCommand);
    onClick_ = std::move(onClick);
  }
  void setIcon(int picture) override { icon = picture; }
  // Removing only marks the tray as not shown; icon, tip and menu keep their last values.
  void remove() override { shown = false; }
  void choose(int command) { onCommand_(command); }
  void click(TrayClick click) { onClick_(click); }

  bool shown = false;
  int icon = 0;
  std::string tip;
  std::vector<TrayMenuItem> menu;

 private:
  CommandHandler onCommand_;
  ClickHandler onClick_;
};

class FakeNotifier final : public Notifier {
 public:
  struct Shown {
    std::string title;
    std::string text;
    BalloonIcon icon;
  };
  void balloon(const std::string& title, const std::string& text, BalloonIcon icon) override {
    balloons.push_back({title, text, icon});
  }
  std::vector<Shown> balloons;
};

}  // namespace vx::desktop::test
