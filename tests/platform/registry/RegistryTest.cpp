/*
 * Exercises the registry layer, which keeps each root key as a text hive file in REGEDIT4 form
 * with CRLF lines inside the directory of a per-test TempRegistry. Each test calls the Win32-style
 * Reg* functions, then checks the return codes and often the file text itself. The checks cover
 * case-insensitive names that keep their first spelling, Win32 result codes, deletion and
 * enumeration, and file permissions. They also cover changes across forked processes, survival of
 * a killed writer, size limits, stale temp files, the file lock, and write batches. Forked
 * children leave through _exit and report only through their exit status, so the parent asserts on
 * that.
 */
#include "platform/registry/Registry.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/registry/Hive.hpp"
#include "tests/support/TempRegistry.hpp"

namespace vx {
namespace test {
// Waits, with a deadline, for a flag or a count to reach its mark.
inline bool waitForFlag(const std::atomic<bool>& flag) {
  // Spins with yield rather than sleeping, so the flag is seen as soon as another thread sets it;
  // it gives up after ten seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}
// Same wait for a counter, with a five-second deadline; it returns true once count reaches mark,
// and at once if it already has.
inline bool waitForFlag(const std::atomic<int>& count, int mark) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (count < mark) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}
}  // namespace test

namespace {

// Key path under HKEY_LOCAL_MACHINE that most tests create; several tests look it up spelled in
// other cases to check that names fold case.
constexpr const char* kKey = "SOFTWARE\\Orvi Media\\Test";

// Gives every test a fresh TempRegistry, because gtest builds a new fixture per test, so hive
// files never leak from one test into the next.
class RegistryTest : public ::testing::Test {
 protected:
  // Uses EXPECT, not ASSERT, so a failed create returns nullptr and the test goes on to report its
  // own checks.
  HKEY create(const char* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, access, &key, nullptr), ERROR_SUCCESS);
    return key;
  }
  // Passes the address of the local copy and sizeof value, that is 4 bytes, as REG_DWORD needs.
  static LONG setDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueEx(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  // The size counts the terminating NUL, so "sip.example.com" (15 characters) is stored as 16
  // bytes, the size checked in ResultCodesFollowWin32.
  static LONG setString(HKEY key, const char* name, const std::string& text) {
    return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
  }
  // Reads in binary so the CRLF line ends stay as written; if the file cannot be opened the result
  // is empty.
  std::string readHiveFile() const {
    std::ifstream in(registry_.hiveFile("HKEY_LOCAL_MACHINE"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Source of the hive paths: hiveFile(root) names one root's file and dir() names the folder that
  // holds them all.
  test::TempRegistry registry_;
};

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
  HKEY key = create(kKey);
  ASSERT_EQ(setDword(key, "LocalPort", 5060), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  DWORD value = 0;
  // Key path and value name are both given in other cases than when written and must still match.
  EXPECT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, "software\\ORVI MEDIA\\test", "LOCALPORT", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 5060u);

  // Opening the key again under an all-caps path and writing "localport" must reuse the existing
  // entries. The file keeps the first spelling of both, and the number changes: 5061 is 0x13c5.
  HKEY again = create("SOFTWARE\\ORVI MEDIA\\TEST");
  ASSERT_EQ(setDword(again, "localport", 5061), ERROR_SUCCESS);
  RegCloseKey(again);
  std::string file = readHiveFile();
  EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvi Media\\Test]"), std::string::npos);
  EXPECT_NE(file.find("\"LocalPort\"=dword:000013c5"), std::string::npos);
}

TEST_F(RegistryTest, ResultCodesFollowWin32) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // On failure the out handle is left null.
  EXPECT_EQ(key, nullptr);

  HKEY writable = create(kKey);
  ASSERT_EQ(setString(writable, "Server", "sip.example.com"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(writable, "Nothing", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

  DWORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(writable, "Server", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 16u);  // the text and its NUL
  char small[4];
  size = sizeof small;
  // A 4-byte buffer cannot hold the 16-byte string, so the call fails with ERROR_MORE_DATA and
  // still reports the full size needed.
  EXPECT_EQ(RegQueryValueEx(writable, "Server", &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 16u);

  HKEY readOnly = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  // A handle opened with KEY_READ refuses both setting and deleting values.
  EXPECT_EQ(setDword(readOnly, "X", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(readOnly, "Server"), ERROR_ACCESS_DENIED);
  // REG_DWORD data must be 4 bytes; 2 bytes are rejected rather than padded.
  EXPECT_EQ(RegSetValueEx(writable, "Short", REG_DWORD, reinterpret_cast<const BYTE*>("ab"), 2),
            ERROR_INVALID_PARAMETER);
  // A value name with a line break is refused, since each value takes one line in the hive text.
  EXPECT_EQ(setDword(writable, "Bad\nName", 1), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(RegDeleteValue(writable, "Server"), ERROR_SUCCESS);
  // Deleting the same value twice: the second call finds nothing.
  EXPECT_EQ(RegDeleteValue(writable, "Server"), ERROR_FILE_NOT_FOUND);

  RegCloseKey(readOnly);
  RegCloseKey(writable);
  // After the first close the handle is invalid for closing again and for any query.
  EXPECT_EQ(RegCloseKey(writable), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueEx(writable, "Server", nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DeletingKeysAndEnumerating) {
  // Creating SOFTWARE\...\Audio\Devices also creates its parent Audio, so the parent gets two
  // subkeys.
  RegCloseKey(create("SOFTWARE\\Orvi Media\\SIP"));
  RegCloseKey(create("SOFTWARE\\Orvi Media\\Audio\\Devices"));
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvi Media", 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);

  std::vector<std::string> names;
  char name[64];
  // Enumerates by index until ERROR_NO_MORE_ITEMS, resetting size each round because the call
  // overwrites it.
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    LONG rc = RegEnumKeyEx(parent, i, name, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    // On success size comes back as the name length without the NUL.
    EXPECT_EQ(size, std::strlen(name));
    names.emplace_back(name);
  }
  // SIP was created before Audio yet comes second, so enumeration does not follow creation order.
  EXPECT_EQ(names, (std::vector<std::string>{"Audio", "SIP"}));

  EXPECT_EQ(RegDeleteKey(parent, "Audio"), ERROR_ACCESS_DENIED);  // it has a subkey
  // RegDeleteTree removes Audio together with its Devices subkey, where RegDeleteKey refused.
  EXPECT_EQ(RegDeleteTree(parent, "Audio"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(parent, "SIP"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(parent, "SIP"), ERROR_FILE_NOT_FOUND);
  DWORD size = sizeof name;
  // With both subkeys gone, index 0 already reports the end.
  EXPECT_EQ(RegEnumKeyEx(parent, 0, name, &size), ERROR_NO_MORE_ITEMS);
  RegCloseKey(parent);
}

TEST_F(RegistryTest, HiveFilesArePrivate) {
  HKEY key = create(kKey);
  ASSERT_EQ(setDword(key, "A", 1), ERROR_SUCCESS);
  RegCloseKey(key);
  struct stat st {};
  ASSERT_EQ(::stat(registry_.hiveFile("HKEY_LOCAL_MACHINE").c_str(), &st), 0);
  // The hive file must be 0600, and the directory may grant nothing to group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(registry_.dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(RegistryTest, ChangesByAnotherProcessAreSeen) {
  HKEY key = create(kKey);
  ASSERT_EQ(setDword(key, "Counter", 1), ERROR_SUCCESS);
  // The child writes through its own open of the key; the parent still holds its handle and must
  // still see the new value afterwards, so reads cannot rely on a copy cached when the key was
  // opened.
  pid_t child = ::fork();
  if (child == 0) {
    HKEY k = nullptr;
    // The child leaves with _exit so the forked copy of gtest runs no handlers and no tests of its
    // own; the exit code carries the result.
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &k);
    ::_exit(setDword(k, "Counter", 2) == ERROR_SUCCESS ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  DWORD value = 0;
  EXPECT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, kKey, "Counter", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
  RegCloseKey(key);
}

// Two processes write to the same hive file at once, each into its own subkey. A write that
// replaced the file from a stale copy would drop the other writer's values, so every one of the 80
// values must survive.
TEST_F(RegistryTest, ConcurrentWritersInTwoProcessesKeepEachOthersKeys) {
  constexpr int kWriters = 2;
  constexpr int kValuesEach = 40;
  pid_t children[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    children[w] = ::fork();
    if (children[w] == 0) {
      std::string path = std::string(kKey) + "\\Writer" + std::to_string(w);
      HKEY k = nullptr;
      // Exit codes tell the cases apart: 1 when the key cannot be created, 2 when a value fails.
      if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &k, nullptr) != ERROR_SUCCESS) {
        ::_exit(1);
      }
      for (int i = 0; i < kValuesEach; ++i) {
        if (setDword(k, ("V" + std::to_string(i)).c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) ::_exit(2);
      }
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  for (int w = 0; w < kWriters; ++w) {
    std::string path = std::string(kKey) + "\\Writer" + std::to_string(w);
    for (int i = 0; i < kValuesEach; ++i) {
      // Starts at 99, outside 0..39, so a read that did not fill it in cannot pass as a written
      // value.
      DWORD value = 99;
      ASSERT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, path.c_str(), ("V" + std::to_string(i)).c_str(), &value),
                ERROR_SUCCESS)
          << path << " V" << i;
      EXPECT_EQ(value, static_cast<DWORD>(i));
    }
  }
}

// The child writes forever, cycling through 50 values of about 20000 bytes each. The parent kills
// it with SIGKILL while it is in the middle of writing and then checks the hive on disk.
TEST_F(RegistryTest, WriterKilledMidWriteLeavesAHiveThatParses) {
  pid_t child = ::fork();
  if (child == 0) {
    HKEY k = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &k, nullptr);
    std::string big(20000, 'x');
    // The i % 50 keeps the hive near 50 big values, and the appended counter makes every write
    // change the text.
    for (unsigned i = 0;; ++i) setString(k, ("Big" + std::to_string(i % 50)).c_str(), big + std::to_string(i));
  }
  // Let the writer get well into its loop, then kill it without warning.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat st {};
  while (std::chrono::steady_clock::now() < deadline &&
         (::stat(registry_.hiveFile("HKEY_LOCAL_MACHINE").c_str(), &st) != 0 || st.st_size < 200000)) {
    std::this_thread::yield();
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // If the deadline passed first, st holds a smaller size and the test stops here.
  ASSERT_GE(st.st_size, 200000) << "the writer never got going";

  std::string text = readHiveFile();
  ASSERT_TRUE(text.starts_with("REGEDIT4\r\n"));
  // Parsing and formatting again must give back the exact bytes on disk, which only a whole hive
  // does.
  Hive hive = Hive::parse("HKEY_LOCAL_MACHINE", text);
  EXPECT_EQ(hive.format(), text) << "the file on disk is not a complete hive";

  // And the registry stays writable after the crash: the lock died with its holder.
  HKEY key = create(kKey);
  EXPECT_EQ(setDword(key, "After", 1), ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// A directory is made at the place of the HKEY_CURRENT_USER hive file.
TEST_F(RegistryTest, AHiveThatCannotBeReadIsAnErrorNotAnEmptyHive) {
  // A directory where the hive file belongs: it exists but reads fail.
  ASSERT_EQ(::mkdir(registry_.hiveFile("HKEY_CURRENT_USER").c_str(), 0700), 0);
  DWORD value = 0;
  // Both a read and a create fail with ERROR_READ_FAULT, and no handle is handed out that a later
  // write could use to overwrite the unreadable file with an empty hive.
  EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, "Software", "X", &value), ERROR_READ_FAULT);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Vocarix", 0, KEY_ALL_ACCESS, &key, nullptr),
            ERROR_READ_FAULT);
  EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryTest, AWriteKeepsWhatAnotherProgramWroteThatWeCannotRead) {
  {
    std::ofstream out(registry_.hiveFile("HKEY_LOCAL_MACHINE"), std::ios::binary);
    // The hex(zz) type is one the parser cannot interpret; the line must survive a later write
    // unchanged.
    out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvi Media\\Test]\r\n\"Odd\"=hex(zz):01\r\n";
  }
  HKEY key = create(kKey);
  ASSERT_EQ(setDword(key, "Added", 7), ERROR_SUCCESS);
  RegCloseKey(key);
  std::string file = readHiveFile();
  EXPECT_NE(file.find("\"Odd\"=hex(zz):01\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\"Added\"=dword:00000007\r\n"), std::string::npos) << file;
}

// Many values in one key are found by name, in any case, also after deletions moved them.
TEST_F(RegistryTest, ValuesOfABigKeyAreFoundByNameAfterDeletions) {
  // Builds a key of 3000 values straight into the file, then deletes every 300th one (10 names: 0,
  // 300 ... 2700) using upper-case names. It overwrites Value5 in lower case and reads every name
  // in lower case.
  constexpr int kValues = 3000;
  {
    std::ofstream out(registry_.hiveFile("HKEY_LOCAL_MACHINE"), std::ios::binary);
    out << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" << kKey << "]\r\n";
    char line[64];
    for (int i = 0; i < kValues; ++i) {
      // Each value's data is its own index in eight hex digits, for example 255 gives
      // dword:000000ff.
      std::snprintf(line, sizeof line, "\"Value%d\"=dword:%08x\r\n", i, i);
      out << line;
    }
  }
  HKEY key = create(kKey);
  for (int i = 0; i < kValues; i += 300) ASSERT_EQ(RegDeleteValue(key, ("VALUE" + std::to_string(i)).c_str()), ERROR_SUCCESS);
  ASSERT_EQ(setDword(key, "value5", 55555), ERROR_SUCCESS);
  for (int i = 0; i < kValues; ++i) {
    DWORD value = 0;
    LONG rc = RegGetDword(HKEY_LOCAL_MACHINE, kKey, ("value" + std::to_string(i)).c_str(), &value);
    // Indexes divisible by 300 were deleted; every other one must still be found.
    ASSERT_EQ(rc, i % 300 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND) << i;
    if (rc == ERROR_SUCCESS) {
      // Value5 was overwritten with 55555; the rest keep their index.
      ASSERT_EQ(value, i == 5 ? 55555u : static_cast<DWORD>(i));
    }
  }
  RegCloseKey(key);
}

// A hive file beyond the limit is refused and left as it is; no write may make one.
TEST_F(RegistryTest, AHiveBeyondTheSizeLimitIsRefusedAndKept) {
  HKEY key = create(kKey);
  ASSERT_EQ(setDword(key, "Kept", 1), ERROR_SUCCESS);
  // Half the limit in bytes turns into at least the whole limit in hex digits, so the write is
  // refused before anything is saved.
  std::vector<BYTE> big(kMaxHiveBytes / 2, 0x5a);
  EXPECT_EQ(RegSetValueEx(key, "Big", REG_BINARY, big.data(), static_cast<DWORD>(big.size())), ERROR_FILE_TOO_LARGE)
      << "written as hex text, it would pass the limit";
  // A string one character longer than the limit is too big by itself.
  EXPECT_EQ(setString(key, "Huge", std::string(kMaxHiveBytes + 1, 'y')), ERROR_FILE_TOO_LARGE);
  std::string before = readHiveFile();
  EXPECT_EQ(before.find("Big"), std::string::npos);
  DWORD value = 0;
  // The refused writes leave the earlier value readable.
  EXPECT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, kKey, "Kept", &value), ERROR_SUCCESS);
  RegCloseKey(key);

  {
    // Appends a comment line of kMaxHiveBytes spaces, which puts the file itself over the limit
    // while leaving its earlier text as it was.
    std::ofstream out(registry_.hiveFile("HKEY_LOCAL_MACHINE"), std::ios::binary | std::ios::app);
    out << ";" << std::string(kMaxHiveBytes, ' ') << "\r\n";
  }
  auto size = std::filesystem::file_size(registry_.hiveFile("HKEY_LOCAL_MACHINE"));
  // Reads now refuse the oversized file instead of parsing it.
  EXPECT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, kKey, "Kept", &value), ERROR_FILE_TOO_LARGE);
  HKEY again = nullptr;
  EXPECT_NE(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &again, nullptr), ERROR_SUCCESS);
  // The create was refused and the file kept its size, so nothing rewrote it.
  EXPECT_EQ(std::filesystem::file_size(registry_.hiveFile("HKEY_LOCAL_MACHINE")), size) << "the file was replaced";
}

// A writer killed between its temp file and the rename leaves the temp file; the next writer
// (holding the file lock, so no one else can be writing one) removes it.
TEST_F(RegistryTest, TempFilesOfAKilledWriterAreRemovedByTheNextWrite) {
  HKEY key = create(kKey);
  // The stale name follows the pattern <hive>.reg.tmp.<number>. The other file is a different
  // hive's real file and must be left alone, since cleanup may only touch this hive's temp files.
  std::string stale = registry_.dir() + "/HKEY_LOCAL_MACHINE.reg.tmp.999999";
  std::string other = registry_.dir() + "/HKEY_CURRENT_USER.reg";
  { std::ofstream(stale) << "half a hive"; }
  { std::ofstream(other) << "REGEDIT4\r\n"; }
  // This write is what triggers the cleanup.
  ASSERT_EQ(setDword(key, "Port", 5060), ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(other));
  RegCloseKey(key);
}

// Another process holding a hive's file lock holds up this process's writers, not its readers.
TEST_F(RegistryTest, ReadersGoOnWhileAWriterWaitsForAnotherProcesssFileLock) {
  HKEY key = create(kKey);
  ASSERT_EQ(setDword(key, "Port", 5060), ERROR_SUCCESS);
  // The .lock file sits beside the hive and exists here because of the write just above.
  int foreign = ::open((registry_.hiveFile("HKEY_LOCAL_MACHINE") + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(foreign, 0);
  ASSERT_EQ(::flock(foreign, LOCK_EX), 0);  // a separate open file: it conflicts as another process's would

  std::atomic<bool> writing{false}, written{false};
  // The writer sets its flag and then blocks in setDword until the lock is released.
  std::thread writer([&] {
    writing = true;
    EXPECT_EQ(setDword(key, "Port", 5061), ERROR_SUCCESS);
    written = true;
  });
  ASSERT_TRUE(test::waitForFlag(writing));
  std::atomic<int> reads{0};
  // Each read must go through and still return the old 5060, because the blocked write has not
  // happened yet.
  std::thread reader([&] {
    for (int i = 0; i < 2000; ++i) {
      DWORD value = 0;
      if (RegGetDword(HKEY_LOCAL_MACHINE, kKey, "Port", &value) == ERROR_SUCCESS && value == 5060) ++reads;
    }
  });
  // All 2000 reads must finish within five seconds while the writer is still waiting.
  bool readersWent = test::waitForFlag(reads, 2000);
  EXPECT_TRUE(readersWent) << "reads stopped behind the waiting writer";
  EXPECT_FALSE(written) << "the writer did not wait for the file lock";
  ::flock(foreign, LOCK_UN);
  ::close(foreign);
  // Joined only after the unlock, because the writer stays blocked on the lock until then.
  writer.join();
  reader.join();
  DWORD value = 0;
  EXPECT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, kKey, "Port", &value), ERROR_SUCCESS);
  // Once the lock was freed the waiting write went through.
  EXPECT_EQ(value, 5061u);
  RegCloseKey(key);
}

// Counts the replacements (renames into place) of one hive file while it lives.
class HiveReplacements {
 public:
  HiveReplacements(const std::string& dir, std::string file) : file_(std::move(file)) {
    // Watches the directory for IN_MOVED_TO, which fires when a file is renamed into it.
    // IN_NONBLOCK makes read fail once the queue is empty, which ends the loop in count().
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
  }
  ~HiveReplacements() { ::close(fd_); }
  // Drains every queued event and adds those naming file_, so the result is a running total since
  // construction.
  int count() {
    // Aligned for inotify_event, because events are read in place through a cast.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        // Adds 1 for a matching name and 0 otherwise; events with no name count for nothing.
        seen_ += event->len && file_ == event->name;
        // Each event is its header plus len bytes of name, padding included.
        p += sizeof(inotify_event) + event->len;
      }
    }
    return seen_;
  }

 private:
  std::string file_;
  int fd_ = -1;
  int seen_ = 0;
};

// A group saves its values in one go: one file replacement, not one per value; this process
// reads the changes while the batch is open, and the file holds them all when it ends.
TEST_F(RegistryTest, ABatchOfWritesReplacesTheHiveFileOnce) {
  HKEY key = create(kKey);
  // Started after the key exists, so only replacements made from here on are counted.
  HiveReplacements replaced(registry_.dir(), "HKEY_LOCAL_MACHINE.reg");
  {
    RegWriteBatch batch(key);
    {
      // A batch nested inside another, even on the root handle, must not write the file when it
      // ends.
      RegWriteBatch nested(HKEY_LOCAL_MACHINE);
      for (int i = 0; i < 50; ++i) ASSERT_EQ(setDword(key, ("Value" + std::to_string(i)).c_str(), i), ERROR_SUCCESS);
    }
    ASSERT_EQ(RegDeleteValue(key, "Value7"), ERROR_SUCCESS);
    DWORD value = 0;
    // Inside the batch, reads already see the batched values.
    EXPECT_EQ(RegGetDword(HKEY_LOCAL_MACHINE, kKey, "Value49", &value), ERROR_SUCCESS);
    // The count is still 0 after 50 writes, the end of the nested batch, and a delete.
    EXPECT_EQ(replaced.count(), 0) << "written before the batch ended";
  }
  // Exactly one rename happens when the outer batch ends.
  EXPECT_EQ(replaced.count(), 1);
  std::string file = readHiveFile();
  // Value49 is stored as hex 0x31.
  EXPECT_NE(file.find("\"Value49\"=dword:00000031"), std::string::npos);
  EXPECT_EQ(file.find("\"Value7\""), std::string::npos);
  ASSERT_EQ(setDword(key, "After", 1), ERROR_SUCCESS);
  // Outside a batch each write replaces the file at once, so the count goes from 1 to 2.
  EXPECT_EQ(replaced.count(), 2) << "a write after the batch is written at once";
  RegCloseKey(key);
}

// The first settings a program saves often come as a batch: with no hive file yet, each write
// of the batch must keep the ones before it.
TEST_F(RegistryTest, ABatchKeepsItsWritesBeforeTheHiveFileExists) {
  {
    // At this point HKEY_CURRENT_USER has no hive file yet.
    RegWriteBatch batch(HKEY_CURRENT_USER);
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key, &disposition), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "First", 1), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key, "Second", 2), ERROR_SUCCESS);
    DWORD value = 0;
    // A read inside the batch already finds the first write.
    EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, kKey, "First", &value), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  for (const char* name : {"First", "Second"}) {
    DWORD value = 0;
    EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, kKey, name, &value), ERROR_SUCCESS) << name;
  }
  // Opened in text mode; only a substring is checked, so line ends do not matter.
  std::ifstream in(registry_.hiveFile("HKEY_CURRENT_USER"));
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_NE(file.str().find("\"Second\"=dword:00000002"), std::string::npos) << file.str();
}

}  // namespace
}  // namespace vx
