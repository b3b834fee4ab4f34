/*
 * Checks InstallerFile and spawnInstaller inside a scratch folder made for each test. create puts
 * every file in a private folder of its own under the given folder. The file can be read and
 * written only by its owner until makeExecutable, and both file and folder disappear when the
 * object is destroyed. spawnInstaller runs the file directly in a new process group and returns a
 * negative errno when the start fails.
 */
#include "desktop/core/updater/InstallerFile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vx::desktop {
namespace {

namespace fs = std::filesystem;

class InstallerFileTest : public ::testing::Test {
 protected:
  InstallerFileTest() {
    std::string pattern = (fs::temp_directory_path() / "vx-installer-test-XXXXXX").string();
    // mkdtemp writes into the string's buffer, which is why pattern.data() is passed.
    folder_ = mkdtemp(pattern.data());
  }
  ~InstallerFileTest() override { fs::remove_all(folder_); }
  // Counts only the top-level entries, so a leftover per-download folder shows as one.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {})); }
  void write(InstallerFile& file, const std::string& text) {
    // Writes through the raw descriptor the object exposes. A short write fails the test, but the
    // ASSERT returns only from this helper.
    ASSERT_EQ(::write(file.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  fs::path folder_;
};

TEST_F(InstallerFileTest, APrivateFolderAndAFileOnlyItsOwnerReadsThatGoWithTheObject) {
  std::string path;
  {
    std::optional<InstallerFile> file = InstallerFile::create(folder_);
    ASSERT_TRUE(file);
    path = file->path();
    struct stat status {};
    ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "not executable before its check";
    write(*file, "payload");
    EXPECT_EQ(file->contents(1024), "payload");
    // contents takes a byte limit. The seven bytes fit under 1024, but not under 3, which gives no
    // value.
    EXPECT_FALSE(file->contents(3)) << "larger than the limit";
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(entries(), 0u) << "the folder went too";
}

TEST_F(InstallerFileTest, EachDownloadHasAFolderOfItsOwn) {
  auto first = InstallerFile::create(folder_);
  auto second = InstallerFile::create(folder_);
  ASSERT_TRUE(first && second);
  EXPECT_NE(fs::path(first->path()).parent_path(), fs::path(second->path()).parent_path());
  EXPECT_FALSE(InstallerFile::create((folder_ / "missing").string()));
}

TEST_F(InstallerFileTest, TheKeptInstallerRunsWithoutAShellInAGroupOfItsOwn) {
  const fs::path marker = folder_ / "marker";
  auto file = InstallerFile::create(folder_);
  ASSERT_TRUE(file);
  // The script writes its process group and its arguments; a shell would have expanded "$(...)".
  write(*file, "#!/bin/sh\nps -o pgid= -p $$ | tr -d ' ' > '" + marker.string() + ".tmp'\necho \"$#\" >> '" +
                   marker.string() + ".tmp'\nmv '" + marker.string() + ".tmp' '" + marker.string() + "'\n");
  // makeExecutable leaves 0500: the owner can read and execute, and write is taken away.
  ASSERT_TRUE(file->makeExecutable());
  struct stat status {};
  ASSERT_EQ(::stat(file->path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0500u);
  pid_t child = spawnInstaller(file->path());
  ASSERT_GT(child, 0);
  int wstatus = 0;
  // The script writes a .tmp file and renames it, and waitpid waits for the child. Together these
  // mean the marker is complete before it is read.
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  std::ifstream in(marker);
  pid_t group = 0;
  int arguments = -1;
  in >> group >> arguments;
  // A child's process group id equals its pid only when it was made a group leader.
  EXPECT_EQ(group, child) << "a process group of its own";
  EXPECT_NE(group, ::getpgrp());
  EXPECT_EQ(arguments, 0);
}

TEST_F(InstallerFileTest, AStartThatFailsGivesItsError) {
  // A path that does not exist gives -ENOENT.
  EXPECT_EQ(spawnInstaller((folder_ / "missing").string()), -ENOENT);
  auto file = InstallerFile::create(folder_);
  ASSERT_TRUE(file);
  write(*file, "#!/bin/sh\n");
  // A file still at 0600 cannot be executed, so the start fails with -EACCES.
  EXPECT_EQ(spawnInstaller(file->path()), -EACCES) << "never run before it is made executable";
}

}  // namespace
}  // namespace vx::desktop
