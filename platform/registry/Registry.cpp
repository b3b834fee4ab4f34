/*
 * Provides Win32-style registry calls on top of one REGEDIT4 file per predefined hive in a
 * per-user directory. An HKEY points at a RegKeyHandle: three static roots, or heap handles
 * tracked in a set so that isValid rejects unknown pointers. Every call goes through the single
 * RegistryStore, which caches a parsed Hive per file and reloads it when the file's identity
 * changes. Reads run under the store mutex; writes first take an flock on a side lock file, apply
 * the change to a refreshed hive and save by temp file and rename. RegWriteBatch keeps that lock
 * across several writes and saves once at the end.
 */
#include "platform/registry/Registry.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "platform/registry/Hive.hpp"

namespace vx {

// `writable` is fixed when the handle is made: from the requested access, and for RegOpenKeyEx
// also from a filesystem check.
struct RegKeyHandle {
  int hive;          // index into kHives
  std::string path;  // below the hive root
  bool writable;
};

namespace {

struct HiveInfo {
  std::uintptr_t id;
  const char* rootName;
};
// predefinedKey maps an id to the gPredefined entry at the same index.
constexpr HiveInfo kHives[] = {
    {0x80000000, "HKEY_CLASSES_ROOT"},
    {0x80000001, "HKEY_CURRENT_USER"},
    {0x80000002, "HKEY_LOCAL_MACHINE"},
};
// Count of entries in kHives, used to size the per-hive arrays.
constexpr int kHiveCount = sizeof kHives / sizeof kHives[0];
// Owner-only permissions for hive, lock and temp files, and for the directories below.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;
// Requesting any of these rights makes a handle writable.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Same order as kHives; each root has an empty path and is always writable. Their addresses are
// the predefined HKEYs, never in the handle set and never freed.
RegKeyHandle gPredefined[kHiveCount] = {{0, "", true}, {1, "", true}, {2, "", true}};

// A cached copy of one hive file, reloaded whenever the file on disk changes. The file read
// last stays open, so its inode cannot be reused by a later file that would look the same.
struct HiveCache {
  // A placeholder; refresh replaces it with a hive named for its root before anything reads it.
  Hive hive{""};
  // False forces the next refresh to rebuild the cache from disk.
  bool loaded = false;
  // -1 together with loaded means a hive built in memory while no file exists yet.
  int fd = -1;
  struct stat identity {};
};

// Device and inode plus size and nanosecond mtime; since writers always rename in a new file, a
// replaced file shows up as a new inode.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A thread's open batch of one hive; lockFd holds the hive's file lock while it is open.
struct Batch {
  // Nesting count: only the outermost begin and end take and release the lock.
  int depth = 0;
  // Stays -1 when the lock could not be taken, and writes then lock and save one by one.
  int lockFd = -1;
  // Set by any successful changing write during the batch; endBatch saves only if it is set.
  bool dirty = false;
};
// Per thread, so a batch affects only its own thread; another thread's write opens the lock file
// itself and its flock waits until endBatch, as separate opens conflict even within one process.
thread_local Batch tBatches[kHiveCount];

class RegistryStore {
 public:
  // Runs `read` on the current contents of the hive.
  LONG read(int hive, const std::function<LONG(Hive&)>& reader) {
    // The mutex is held across refresh and `reader`, so the reader sees one consistent hive; a
    // reader must not call back into the store, as std::mutex is not recursive.
    std::lock_guard guard(mutex_);
    if (LONG rc = refresh(hive); rc != ERROR_SUCCESS) return rc;
    return reader(caches_[hive].hive);
  }

  // Runs `change` on the latest contents under the hive's file lock, then replaces the file
  // when `change` reports success and something changed.
  LONG write(int hive, const std::function<LONG(Hive&, bool&)>& change) {
    // Readers in this process see batched changes before they are saved, because the file's
    // identity has not changed and refresh keeps the cache.
    if (Batch& batch = tBatches[hive]; batch.lockFd >= 0) {
      // The file lock is held by this thread's batch: change the hive, write it when the batch ends.
      std::lock_guard guard(mutex_);
      LONG result = refresh(hive);
      bool changed = false;
      if (result == ERROR_SUCCESS) result = change(caches_[hive].hive, changed);
      // A failing write inside a batch leaves `dirty` as it was; earlier successful writes still
      // get saved at the end.
      batch.dirty = batch.dirty || (result == ERROR_SUCCESS && changed);
      return result;
    }
    std::string dir = registryDirectory();
    if (!ensureDirectory(dir)) return ERROR_ACCESS_DENIED;
    // The file lock first: while another process holds it, this process's readers go on.
    int lockFd = ::open(lockPath(hive).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    if (lockFd < 0) return ERROR_ACCESS_DENIED;
    int locked;
    // Retries only when a signal interrupted the wait; any other error gives ERROR_LOCK_FAILED.
    while ((locked = ::flock(lockFd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      ::close(lockFd);
      return ERROR_LOCK_FAILED;
    }
    std::lock_guard guard(mutex_);
    // Done only once the flock is held, which is when a leftover temp file can no longer belong to
    // a live writer.
    removeStaleTemps(hive);
    // Every writer replaces the file by a new one, so an unchanged identity means unchanged text.
    LONG result = refresh(hive);
    bool changed = false;
    if (result == ERROR_SUCCESS) result = change(caches_[hive].hive, changed);
    // A change that succeeds but reports nothing changed skips the save, leaving the file and its
    // identity untouched.
    if (result == ERROR_SUCCESS && changed) result = save(hive);
    // Forgetting the cache makes the next refresh reload the file, so a change that failed or was
    // not saved never reaches later readers.
    if (result != ERROR_SUCCESS) forget(caches_[hive]);  // drop an unsaved change
    ::close(lockFd);
    return result;
  }

  void beginBatch(int hive) {
    Batch& batch = tBatches[hive];
    // The depth is counted even when the lock below fails, so endBatch stays balanced and returns
    // early.
    if (batch.depth++ > 0) return;
    batch.dirty = false;
    if (!ensureDirectory(registryDirectory())) return;
    int fd = ::open(lockPath(hive).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) return;  // no batch: each write locks and saves on its own
    int locked;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      ::close(fd);
      return;
    }
    batch.lockFd = fd;
    // No refresh here; the batch's first write brings the cache up to date.
    std::lock_guard guard(mutex_);
    removeStaleTemps(hive);
  }

  void endBatch(int hive) {
    Batch& batch = tBatches[hive];
    // Inner ends and batches that never got the lock do nothing but count down.
    if (--batch.depth > 0 || batch.lockFd < 0) return;
    {
      std::lock_guard guard(mutex_);
      // On a failed save the cache is dropped, so the next read reloads the unchanged file and the
      // batch's changes are lost.
      if (batch.dirty && save(hive) != ERROR_SUCCESS) forget(caches_[hive]);  // the file keeps the old hive
    }
    ::close(std::exchange(batch.lockFd, -1));
  }

  // For an existing file its own write permission counts; otherwise whether the directory allows
  // creating it. access() checks the real user.
  bool canWrite(int hive) {
    std::string dir = registryDirectory();
    if (!ensureDirectory(dir)) return false;
    std::string file = hivePath(hive);
    return ::access(file.c_str(), F_OK) != 0 ? ::access(dir.c_str(), W_OK) == 0 : ::access(file.c_str(), W_OK) == 0;
  }

  // Guards `handles` only; kept apart from mutex_ so handle checks never wait for a hive load.
  std::mutex handlesMutex;
  std::set<const RegKeyHandle*> handles;  // guarded by handlesMutex

 private:
  // E.g. "<dir>/HKEY_CURRENT_USER.reg", with "<dir>/HKEY_CURRENT_USER.reg.lock" beside it.
  static std::string hivePath(int hive) { return registryDirectory() + "/" + kHives[hive].rootName + ".reg"; }
  static std::string lockPath(int hive) { return hivePath(hive) + ".lock"; }
  // save appends the process id, e.g. "HKEY_CURRENT_USER.reg.tmp.1234".
  static std::string tempPrefix(int hive) { return std::string(kHives[hive].rootName) + ".reg.tmp."; }

  // Temp files are written only under the file lock, so one found while holding it was left by
  // a writer that died before its rename.
  static void removeStaleTemps(int hive) {
    std::string dir = registryDirectory();
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    std::string prefix = tempPrefix(hive);
    while (dirent* entry = ::readdir(listing)) {
      // Only this hive's temp files match the prefix; other hives' files are left alone.
      if (std::string_view(entry->d_name).starts_with(prefix)) ::unlink((dir + "/" + entry->d_name).c_str());
    }
    ::closedir(listing);
  }

  static bool ensureDirectory(const std::string& dir) {
    // Creates each ancestor in turn ("/", "/home", ...); mkdir errors such as an existing
    // directory are ignored and only the final stat decides.
    for (size_t cut = 1; cut != std::string::npos; cut = dir.find('/', cut + 1)) {
      ::mkdir(dir.substr(0, cut).c_str(), kDirMode);
    }
    ::mkdir(dir.c_str(), kDirMode);
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  // Brings the cache up to date with the file. A file that exists but cannot be read is an
  // error, never an empty hive: a writer would otherwise save the empty hive over it.
  LONG refresh(int hive) {
    HiveCache& cache = caches_[hive];
    int fd = ::open(hivePath(hive).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // A file that exists but cannot be opened (e.g. no permission) is an error, never an empty
      // hive.
      if (errno != ENOENT) return ERROR_READ_FAULT;
      // Still no file: a hive this process built in memory (a batch not yet saved) stays.
      if (cache.loaded && cache.fd < 0) return ERROR_SUCCESS;
      forget(cache);
      cache.hive = Hive(kHives[hive].rootName);
      cache.loaded = true;
      return ERROR_SUCCESS;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return ERROR_READ_FAULT;
    }
    // Fast path: the same file as last read means the cached hive is current and nothing is read.
    if (cache.loaded && cache.fd >= 0 && sameFile(cache.identity, st)) {
      ::close(fd);
      return ERROR_SUCCESS;
    }
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxHiveBytes) {
      ::close(fd);
      forget(cache);
      return ERROR_FILE_TOO_LARGE;
    }
    std::string text;
    if (!readAll(fd, &text)) {
      ::close(fd);
      return ERROR_READ_FAULT;
    }
    // forget closes the previously held descriptor; the new one stays open as the cache's identity
    // anchor.
    forget(cache);
    cache.hive = Hive::parse(kHives[hive].rootName, text);
    cache.loaded = true;
    cache.fd = fd;
    cache.identity = st;
    return ERROR_SUCCESS;
  }

  static void forget(HiveCache& cache) {
    if (cache.fd >= 0) ::close(cache.fd);
    cache.fd = -1;
    cache.loaded = false;
  }

  // Reads to end of file, retrying reads interrupted by signals.
  static bool readAll(int fd, std::string* text) {
    char buffer[8192];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) return true;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      text->append(buffer, static_cast<size_t>(n));
    }
  }

  static bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A zero-byte write counts as failure so the loop cannot spin forever.
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Temp file, fsync, rename, fsync of the directory: a crash leaves the old or the new file.
  // The cache keeps what it saved, with the new file's identity: the next use reads nothing.
  LONG save(int hive) {
    std::string text = caches_[hive].hive.format();
    // Checked on the formatted text, which is what lands on disk.
    if (text.size() > kMaxHiveBytes) return ERROR_FILE_TOO_LARGE;  // the old file stays
    std::string path = hivePath(hive);
    // One fixed name per process is enough: the flock allows one writer per hive across processes,
    // and mutex_ one within this process.
    std::string temp = registryDirectory() + "/" + tempPrefix(hive) + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    if (fd < 0) return ERROR_ACCESS_DENIED;
    struct stat st {};
    // fstat after fsync records the new file's inode, size and mtime, which is what refresh will
    // see once it is renamed into place.
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    // rename replaces the hive file atomically; on any failure the temp file is removed and the
    // old file is untouched.
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return ERROR_WRITE_FAULT;
    }
    // The directory fsync makes the rename durable; its failure is ignored since the new file is
    // already in place.
    int dirFd = ::open(registryDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
    HiveCache& cache = caches_[hive];
    if (cache.fd >= 0) ::close(cache.fd);
    cache.fd = fd;  // held open, so that the inode cannot come back as another file
    cache.identity = st;
    cache.loaded = true;
    return ERROR_SUCCESS;
  }

  std::mutex mutex_;  // guards caches_ and serialises this process's writers
  // Indexed like kHives.
  HiveCache caches_[kHiveCount];
};

// Never destroyed: logging and assertions read the registry while the process exits.
RegistryStore& store() {
  // Leaked on purpose so that no destructor runs at exit.
  static RegistryStore* instance = new RegistryStore;
  return *instance;
}

// Compares addresses only, so no lock is needed.
bool isPredefined(HKEY key) {
  for (auto& p : gPredefined) {
    if (key == &p) return true;
  }
  return false;
}

// A pointer counts only if it is a root or still registered; closed handles are refused without
// being dereferenced.
bool isValid(HKEY key) {
  if (!key) return false;
  if (isPredefined(key)) return true;
  std::lock_guard guard(store().handlesMutex);
  return store().handles.count(key) != 0;
}

// Null means no subkey. Newlines and brackets would break the key's header line in the text form,
// and a doubled backslash would make an empty path segment.
bool validSubKey(const char* subKey) {
  if (!subKey) return true;
  for (const char* c = subKey; *c; ++c) {
    if (*c == '\n' || *c == '\r' || *c == '[' || *c == ']') return false;
  }
  return std::strstr(subKey, "\\\\") == nullptr;
}

// Joins a parent path and a relative subkey, dropping leading and trailing separators.
std::string joinPath(const std::string& parent, const char* subKey) {
  // E.g. parent "Software" and subKey "\Vendor\App\" give "Software\Vendor\App".
  std::string_view sub = subKey ? subKey : "";
  while (!sub.empty() && sub.front() == '\\') sub.remove_prefix(1);
  while (!sub.empty() && sub.back() == '\\') sub.remove_suffix(1);
  if (parent.empty()) return std::string(sub);
  if (sub.empty()) return parent;
  return parent + '\\' + std::string(sub);
}

// The handle is heap-owned until RegCloseKey removes it from the set and deletes it.
HKEY newHandle(int hive, std::string path, bool writable) {
  auto* handle = new RegKeyHandle{hive, std::move(path), writable};
  std::lock_guard guard(store().handlesMutex);
  store().handles.insert(handle);
  return handle;
}

bool isWriteAccess(REGSAM access) { return (access & kWriteRights) != 0; }

// Always reports the needed size; a null data pointer is a size query. E.g. capacity 2 and needed
// 4 give *size 4, ERROR_MORE_DATA and no copy.
LONG copyOut(const void* src, DWORD needed, BYTE* data, DWORD* size) {
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD capacity = *size;
  *size = needed;
  if (!data) return ERROR_SUCCESS;
  if (capacity < needed) return ERROR_MORE_DATA;
  if (needed) std::memcpy(data, src, needed);
  return ERROR_SUCCESS;
}

// The size counts the NUL on input and on ERROR_MORE_DATA but not on success: "abc" with *size 3
// gives 4 and ERROR_MORE_DATA; with 4 it copies 4 bytes and sets 3.
LONG copyName(const std::string& name, char* out, DWORD* size) {
  if (!out || !size) return ERROR_INVALID_PARAMETER;
  if (*size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

// Returns null for an id not in kHives.
HKEY predefinedKey(std::uintptr_t id) {
  for (int i = 0; i < kHiveCount; ++i) {
    if (kHives[i].id == id) return &gPredefined[i];
  }
  return nullptr;
}

// Recomputed on every call, so a change to these environment variables takes effect on the next
// registry call.
std::string registryDirectory() {
  if (const char* dir = std::getenv("VX_REGISTRY_DIR"); dir && *dir) return dir;
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return base + "/vocarix/registry";
}

LONG RegOpenKeyEx(HKEY parent, const char* subKey, DWORD, REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!isValid(parent)) return ERROR_INVALID_HANDLE;
  if (!validSubKey(subKey)) return ERROR_FILE_NOT_FOUND;
  std::string path = joinPath(parent->path, subKey);
  int hive = parent->hive;
  LONG found = store().read(hive, [&](Hive& h) {
    // A hive root opens even when no root key exists in the hive.
    return path.empty() || h.findKey(path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (found != ERROR_SUCCESS) return found;
  bool writable = isWriteAccess(access);
  // Write access is refused at open time when the file, or the directory for a new file, is not
  // writable.
  if (writable && !store().canWrite(hive)) return ERROR_ACCESS_DENIED;
  *result = newHandle(hive, std::move(path), writable);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY parent, const char* subKey, DWORD, REGSAM access, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!isValid(parent)) return ERROR_INVALID_HANDLE;
  if (!validSubKey(subKey)) return ERROR_INVALID_PARAMETER;
  // Creating needs a writable parent; the new handle's writability comes from `access`, with no
  // filesystem check.
  if (!parent->writable) return ERROR_ACCESS_DENIED;
  std::string path = joinPath(parent->path, subKey);
  if (!Hive::validPath(path)) return ERROR_INVALID_PARAMETER;
  int hive = parent->hive;
  bool created = false;
  LONG rc = store().write(hive, [&](Hive& h, bool& changed) {
    // An empty path is the root: nothing changes and the disposition reports an existing key.
    if (!path.empty()) created = changed = h.createKey(path).second;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = newHandle(hive, std::move(path), isWriteAccess(access));
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (isPredefined(key)) return ERROR_SUCCESS;
  {
    std::lock_guard guard(store().handlesMutex);
    // Removed from the set under the mutex first, so isValid stops accepting it before it is
    // freed.
    if (!key || store().handles.erase(key) == 0) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
  if (!isValid(key)) return ERROR_INVALID_HANDLE;
  return store().read(key->hive, [&](Hive& h) {
    RegKeyData* k = h.findKey(key->path);
    // A missing root key just means no value; a missing non-root key was deleted after the handle
    // was opened.
    if (!k) return key->path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    // A null name reads the default value, stored under "".
    RegValue* v = k->findValue(name ? name : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    return copyOut(v->data.data(), static_cast<DWORD>(v->data.size()), data, size);
  });
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
  if (!isValid(key)) return ERROR_INVALID_HANDLE;
  if (!key->writable) return ERROR_ACCESS_DENIED;
  std::string_view valueName = name ? name : "";
  // The name must fit on one quoted line of the file; a non-zero size needs data.
  if (valueName.find_first_of("\r\n") != std::string_view::npos || (size && !data)) return ERROR_INVALID_PARAMETER;
  if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
  // An early bound: a single value this large could never be saved.
  if (size > kMaxHiveBytes) return ERROR_FILE_TOO_LARGE;
  return store().write(key->hive, [&](Hive& h, bool& changed) {
    // The root may have no entry yet, so it is created on demand; other keys must still exist.
    RegKeyData* k = key->path.empty() ? h.createKey("").first : h.findKey(key->path);
    if (!k) return ERROR_KEY_DELETED;
    std::vector<BYTE> bytes(data, data + size);
    // String types get one terminating NUL when missing: "abc" with size 3 is stored as 4 bytes.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && (bytes.empty() || bytes.back() != 0)) bytes.push_back(0);
    RegValue* v = k->findValue(valueName);
    if (!v) {
      k->setValue(RegValue{std::string(valueName), type, std::move(bytes)});
    } else if (v->type != type || v->data != bytes) {
      v->type = type;
      v->data = std::move(bytes);
    } else {
      // Same type and bytes: `changed` stays false and the file is not rewritten.
      return ERROR_SUCCESS;
    }
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, const char* name) {
  if (!isValid(key)) return ERROR_INVALID_HANDLE;
  if (!key->writable) return ERROR_ACCESS_DENIED;
  std::string_view valueName = name ? name : "";
  return store().write(key->hive, [&](Hive& h, bool& changed) {
    RegKeyData* k = h.findKey(key->path);
    if (!k) return ERROR_KEY_DELETED;
    if (!k->eraseValue(valueName)) return ERROR_FILE_NOT_FOUND;
    changed = true;
    return ERROR_SUCCESS;
  });
}

namespace {

LONG deleteKey(HKEY parent, const char* subKey, bool withSubkeys) {
  if (!isValid(parent)) return ERROR_INVALID_HANDLE;
  if (!validSubKey(subKey)) return ERROR_FILE_NOT_FOUND;
  std::string path = joinPath(parent->path, subKey);
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a hive root cannot be deleted
  return store().write(parent->hive, [&](Hive& h, bool& changed) {
    if (!h.findKey(path)) return ERROR_FILE_NOT_FOUND;
    // RegDeleteKey refuses a key with children; RegDeleteTree removes them all.
    if (!withSubkeys && h.hasSubkeys(path)) return ERROR_ACCESS_DENIED;
    h.removeTree(path);
    changed = true;
    return ERROR_SUCCESS;
  });
}

}  // namespace

LONG RegDeleteKey(HKEY parent, const char* subKey) { return deleteKey(parent, subKey, false); }

LONG RegDeleteTree(HKEY parent, const char* subKey) { return deleteKey(parent, subKey, true); }

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* size) {
  if (!isValid(key)) return ERROR_INVALID_HANDLE;
  return store().read(key->hive, [&](Hive& h) {
    if (!key->path.empty() && !h.findKey(key->path)) return ERROR_KEY_DELETED;
    // Names in folded order, rebuilt on every call, so an index can shift if keys change between
    // calls.
    std::vector<std::string> names = h.subkeyNames(key->path);
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    return copyName(names[index], name, size);
  });
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* size, DWORD* type) {
  if (!isValid(key)) return ERROR_INVALID_HANDLE;
  return store().read(key->hive, [&](Hive& h) {
    RegKeyData* k = h.findKey(key->path);
    if (!k) return key->path.empty() ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
    // Values are indexed in the order they were first set.
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    if (type) *type = k->values[index].type;
    return copyName(k->values[index].name, name, size);
  });
}

LONG RegGetDword(HKEY root, const char* subKey, const char* name, DWORD* value) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyEx(root, subKey, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = 0;
  DWORD size = sizeof(DWORD);
  DWORD data = 0;
  rc = RegQueryValueEx(key, name, &type, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return rc;
  // A value larger than four bytes already fails in the query with ERROR_MORE_DATA; this rejects
  // smaller or non-dword ones.
  if (type != REG_DWORD || size != sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
  if (value) *value = data;
  return ERROR_SUCCESS;
}

LONG RegGetString(HKEY root, const char* subKey, const char* name, std::string* value) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyEx(root, subKey, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = 0;
  DWORD size = 0;
  // Two queries, size then data; if the value grows in between, the second returns
  // ERROR_MORE_DATA.
  rc = RegQueryValueEx(key, name, &type, nullptr, &size);
  std::string text(size, '\0');
  if (rc == ERROR_SUCCESS) rc = RegQueryValueEx(key, name, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
  text.resize(size);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (value) *value = std::move(text);
  return ERROR_SUCCESS;
}

// An invalid key gives hive_ -1 and no batch; batches nest per thread and hive.
RegWriteBatch::RegWriteBatch(HKEY key) : hive_(isValid(key) ? key->hive : -1) {
  if (hive_ >= 0) store().beginBatch(hive_);
}

RegWriteBatch::~RegWriteBatch() {
  if (hive_ >= 0) store().endBatch(hive_);
}

}  // namespace vx
