/*
 * Keeps one running copy per display. claim takes an exclusive flock on a per-display lock file in
 * a private folder, and the holder binds a Unix socket beside it; a copy refused the lock can call
 * sendOpen to write one command line there. After listen, the GLib main loop accepts connections
 * from the same user, reads each until a newline, end of stream or 64 bytes, and calls onOpen only
 * for the exact open command.
 */
#include "desktop/gtk/LocalSingleInstance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace vx::desktop::gtk {

namespace {

constexpr std::string_view kOpenCommand = "open\n";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// A later copy's whole message; anything longer is not one of ours.
constexpr std::size_t kMaxCommandBytes = 64;
constexpr int kSendTimeoutMs = 500;
constexpr int kListenBacklog = 8;

// mkdir errors are ignored because the folder usually exists; lstat then rejects a symlink, a
// non-folder, another owner or any group or other permission bit.
bool privateFolder(const std::string& path) {
  ::mkdir(path.c_str(), kFolderMode);
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

bool socketAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The path plus its terminating zero must fit sun_path; the memset supplies that zero.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

struct Connection {
  LocalSingleInstance* owner;
  std::string received;
};

}  // namespace

// Example: ':0.0' is cut to ':0' at the dot after the last colon, then becomes '_0'; 'a.b:1.0'
// becomes 'a_b_1'; an empty display becomes 'none'.
std::string displayKey(const std::string& display) {
  std::string key = display.empty() ? "none" : display;
  std::size_t colon = key.rfind(':');
  std::size_t dot = colon == std::string::npos ? std::string::npos : key.find('.', colon);
  if (dot != std::string::npos) key.erase(dot);
  for (char& c : key) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!plain) c = '_';
  }
  return key;
}

LocalSingleInstance::LocalSingleInstance(const std::string& runtimeFolder, const std::string& display)
    : folder_(runtimeFolder + "/vocarix-communicator") {
  std::string key = displayKey(display);
  lockPath_ = folder_ + "/" + key + ".lock";
  socketPath_ = folder_ + "/" + key + ".sock";
}

LocalSingleInstance::~LocalSingleInstance() {
  while (!connections_.empty()) closeConnection(connections_.begin()->first);
  if (acceptSource_) g_source_remove(acceptSource_);
  if (listenFd_ >= 0) {
    ::unlink(socketPath_.c_str());
    ::close(listenFd_);
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool LocalSingleInstance::claim() {
  if (claimed_) return true;
  // Without a private folder nobody can be told apart safely: run, but share nothing.
  if (!privateFolder(folder_)) return claimed_ = true;
  lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (lockFd_ < 0) return claimed_ = true;
  // The lock is non-blocking: a held lock means another copy runs, the only case that returns
  // false.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    return false;
  }
  claimed_ = true;
  // The lock is ours, so a socket file left here belongs to a copy that has ended.
  ::unlink(socketPath_.c_str());
  sockaddr_un address;
  // From here on, failures still return true: this copy runs as the only one, but later copies
  // cannot reach it.
  if (!socketAddress(socketPath_, &address)) return true;
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return true;
  // chmod after bind narrows the socket to its owner before listen accepts anyone.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socketPath_.c_str(), kFileMode) != 0 || ::listen(listenFd_, kListenBacklog) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
  return true;
}

void LocalSingleInstance::sendOpen() {
  sockaddr_un address;
  if (!socketAddress(socketPath_, &address)) return;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // 500 ms, given as seconds and microseconds, bounds a send to a stuck copy.
  timeval timeout{0, kSendTimeoutMs * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // A failed connect or send is ignored; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    (void)!::send(fd, kOpenCommand.data(), kOpenCommand.size(), MSG_NOSIGNAL);
  }
  ::close(fd);
}

void LocalSingleInstance::listen(std::function<void()> onOpen) {
  onOpen_ = std::move(onOpen);
  // The accept source is added once; a second listen only replaces the callback.
  if (listenFd_ >= 0 && !acceptSource_) acceptSource_ = g_unix_fd_add(listenFd_, G_IO_IN, onAccept, this);
}

gboolean LocalSingleInstance::onAccept(gint fd, GIOCondition, gpointer self) {
  int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) return G_SOURCE_CONTINUE;
  // Only this user can reach the folder; still, a peer of another user is not listened to.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
    ::close(client);
    return G_SOURCE_CONTINUE;
  }
  auto* owner = static_cast<LocalSingleInstance*>(self);
  // Each client gets its own read source, whose Connection is deleted by the destroy notify when
  // the source is removed.
  owner->connections_[client] =
      g_unix_fd_add_full(G_PRIORITY_DEFAULT, client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onRead,
                         new Connection{owner, {}}, [](gpointer data) { delete static_cast<Connection*>(data); });
  return G_SOURCE_CONTINUE;
}

void LocalSingleInstance::closeConnection(int fd) {
  auto found = connections_.find(fd);
  if (found == connections_.end()) return;
  g_source_remove(found->second);
  connections_.erase(found);
  ::close(fd);
}

gboolean LocalSingleInstance::onRead(gint fd, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  char buffer[kMaxCommandBytes];
  ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  // A spurious wakeup or interrupted read leaves the connection waiting.
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (got > 0) connection->received.append(buffer, static_cast<std::size_t>(got));
  // Example: 'open\n' in one read ends it at once; 'op' followed by end of stream also ends it,
  // but with no match there is no callback.
  bool done = got <= 0 || connection->received.size() >= kMaxCommandBytes ||
              connection->received.find('\n') != std::string::npos;
  if (!done) return G_SOURCE_CONTINUE;
  // The owner and the match are read first because closeConnection removes the source, which
  // deletes this Connection.
  LocalSingleInstance* owner = connection->owner;
  bool open = connection->received == kOpenCommand;
  owner->closeConnection(fd);
  if (open && owner->onOpen_) owner->onOpen_();
  return G_SOURCE_REMOVE;
}

}  // namespace vx::desktop::gtk
