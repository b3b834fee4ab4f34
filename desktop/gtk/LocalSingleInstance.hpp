#pragma once
// One copy per display: a lock file per display in a private folder under the runtime folder,
// and a Unix socket beside it over which a later copy sends "open".
#include <glib.h>

#include <functional>
#include <map>
#include <string>

#include "desktop/core/ports/SingleInstance.hpp"

namespace vx::desktop::gtk {

class LocalSingleInstance final : public SingleInstance {
 public:
  // `display` is as in $DISPLAY; `runtimeFolder` the user's private runtime folder.
  LocalSingleInstance(const std::string& runtimeFolder, const std::string& display);
  ~LocalSingleInstance() override;
  LocalSingleInstance(const LocalSingleInstance&) = delete;
  LocalSingleInstance& operator=(const LocalSingleInstance&) = delete;

  bool claim() override;
  void sendOpen() override;
  void listen(std::function<void()> onOpen) override;

 private:
  static gboolean onAccept(gint fd, GIOCondition condition, gpointer self);
  static gboolean onRead(gint fd, GIOCondition condition, gpointer connection);
  void closeConnection(int fd);

  std::string folder_;
  std::string lockPath_;
  std::string socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  guint acceptSource_ = 0;
  // Copies connected and not yet heard out, by socket: their sources point at this object, so
  // they end with it.
  std::map<int, guint> connections_;
  bool claimed_ = false;
  std::function<void()> onOpen_;
};

// "host:1.0" and "host:1" are one display; the result is safe as a file name.
std::string displayKey(const std::string& display);

}  // namespace vx::desktop::gtk
