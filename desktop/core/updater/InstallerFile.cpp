/*
 * Creates the installer file in a fresh folder, reads it back for the signature check and makes it
 * executable. The file and folder are removed on destruction unless keep() was called. The
 * expected order is create, write through fd(), contents(), makeExecutable(), then keep() once
 * spawnInstaller has started it. A move hands the descriptor and paths over, leaving the source
 * with nothing to close or delete.
 */
#include "desktop/core/updater/InstallerFile.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "desktop/core/updater/UpdaterDefaults.hpp"

extern char** environ;

namespace vx::desktop {

std::optional<InstallerFile> InstallerFile::create(const std::string& temporaryFolder) {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
  // null-terminated buffer.
  std::string pattern = temporaryFolder + "/" + kInstallerFolderPrefix + "XXXXXX";
  std::vector<char> folder(pattern.begin(), pattern.end());
  folder.push_back('\0');
  if (!mkdtemp(folder.data())) return std::nullopt;
  std::string folderPath(folder.data());
  std::string path = folderPath + "/" + kInstallerFileName;
  // O_EXCL with O_NOFOLLOW makes the open fail if anything, including a symbolic link, already
  // exists at the path. Mode 0600 limits the file to its owner, and O_CLOEXEC keeps the descriptor
  // from passing to spawned programs.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // errno is saved across rmdir so the caller sees why the open failed.
    int error = errno;
    ::rmdir(folderPath.c_str());
    errno = error;
    return std::nullopt;
  }
  return InstallerFile(std::move(folderPath), std::move(path), fd);
}

InstallerFile::InstallerFile(InstallerFile&& other) noexcept
    : folder_(std::move(other.folder_)), path_(std::move(other.path_)), fd_(other.fd_), kept_(other.kept_) {
  // Leaving the source with no descriptor and an empty folder means its destructor neither closes
  // nor deletes anything.
  other.fd_ = -1;
  other.folder_.clear();
  other.path_.clear();
}

InstallerFile::~InstallerFile() {
  if (fd_ >= 0) ::close(fd_);
  // The descriptor is closed in every case; a kept or moved-from object deletes nothing.
  if (kept_ || folder_.empty()) return;
  ::unlink(path_.c_str());
  ::rmdir(folder_.c_str());
}

std::optional<std::string> InstallerFile::contents(std::uint64_t limit) const {
  struct stat status {};
  // The size comes from fstat before reading. pread reads at explicit offsets, so the descriptor's
  // write position is left as it was.
  if (fd_ < 0 || ::fstat(fd_, &status) != 0 || static_cast<std::uint64_t>(status.st_size) > limit) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // An end of file before the expected size, or any error other than EINTR, gives nothing.
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

bool InstallerFile::makeExecutable() {
  // 0500 means owner read and execute, and no write.
  if (fd_ < 0 || ::fchmod(fd_, 0500) != 0) return false;
  // A file still open for writing cannot be executed (ETXTBSY).
  ::close(fd_);
  fd_ = -1;
  return true;
}

pid_t spawnInstaller(const std::string& path) {
  posix_spawnattr_t attributes;
  // The posix_spawn functions return an error number instead of setting errno, so it is returned
  // negated.
  if (int error = posix_spawnattr_init(&attributes)) return -error;
  // Process group 0 puts the child in a new group led by itself. Its signal mask is empty, and
  // every signal is reset to default, so it inherits nothing this program blocks or ignores.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  // argv holds only the path itself as the program's name.
  char* argv[] = {name.data(), nullptr};
  pid_t child = -1;
  int error = posix_spawn(&child, path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  // A positive result is the child's id; a failure is the negated error number.
  return error ? -error : child;
}

}  // namespace vx::desktop
