/*
 * Fills a string read from the backing-less storage with its default, cut to fit the buffer.
 */
#include "params/CVXStorageDummy.hpp"

#include <cstring>

namespace vx {

void CVXStorageDummy::ReadString(const CVXArchiveParameter&, char* buffer, std::size_t size, const char* defaultValue) {
  // A zero size leaves the buffer untouched, since there is no room even for the NUL.
  if (size == 0) return;
  std::size_t length = defaultValue ? strnlen(defaultValue, size - 1) : 0;
  std::memcpy(buffer, defaultValue, length);
  buffer[length] = '\0';
}

}  // namespace vx
