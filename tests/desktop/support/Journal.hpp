#pragma once
// What the fakes were asked to do, in order, so a test can check the order of a start or an exit.
#include <algorithm>
#include <string>
#include <vector>

namespace vx::desktop::test {

struct Journal {
  std::vector<std::string> entries;
  void add(std::string entry) { entries.push_back(std::move(entry)); }
  // Position of the first entry starting with `prefix`, or -1.
  int find(const std::string& prefix) const {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) { return e.starts_with(prefix); });
    return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
  }
  std::size_t count(const std::string& prefix) const {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [&](const std::string& e) { return e.starts_with(prefix); }));
  }
};

}  // namespace vx::desktop::test
