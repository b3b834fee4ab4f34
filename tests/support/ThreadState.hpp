#pragma once
// What the kernel says about this process's threads: lets a test act once another thread has
// gone to sleep in a blocking call, and check which named threads are left.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vx::test {

inline pid_t currentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// True when thread `tid` of this process is asleep (state S: waiting on a lock, a join, a poll).
inline bool threadSleeping(pid_t tid) {
  if (tid == 0) return false;
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// The number of this process's threads named `name`.
inline int threadsNamed(const std::string& name) {
  int count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) ++count;
  }
  ::closedir(tasks);
  return count;
}

}  // namespace vx::test
