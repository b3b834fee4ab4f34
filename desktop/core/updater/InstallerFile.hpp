#pragma once
// The downloaded installer: a new file in a private folder of its own, not executable until its
// signature has been checked. Unless kept for the installer that runs, the file and its folder go
// when the object does.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vx::desktop {

class InstallerFile {
 public:
  // A fresh folder made with mkdtemp in `temporaryFolder`, the file created O_EXCL in it; nothing
  // (with errno set) when either fails.
  static std::optional<InstallerFile> create(const std::string& temporaryFolder);
  ~InstallerFile();
  InstallerFile(InstallerFile&& other) noexcept;
  InstallerFile& operator=(InstallerFile&&) = delete;
  InstallerFile(const InstallerFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The whole file, read back from its descriptor; nothing when it is larger than `limit`.
  std::optional<std::string> contents(std::uint64_t limit) const;
  // Owner read and execute only; the descriptor closes so the file can be run.
  bool makeExecutable();
  // The file stays after this object is gone: it is being run.
  void keep() { kept_ = true; }

 private:
  InstallerFile(std::string folder, std::string path, int fd) : folder_(std::move(folder)), path_(std::move(path)), fd_(fd) {}
  std::string folder_;
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

// Starts `path` with no arguments but its own name, the program's environment and no shell, in a
// process group of its own. The child's id, or the errno of the failure as a negative number.
pid_t spawnInstaller(const std::string& path);

}  // namespace vx::desktop
