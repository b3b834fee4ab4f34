// Both engine libraries must use the process's one runtime, not copies of their own: one thread
// pool, one timer thread, one log state. A copy linked in statically stays hidden, so looking a
// runtime entry up through a library finds either the shared one or nothing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "runtime/log/Log.hpp"
#include "runtime/thread/VXThreadManager.hpp"

namespace vx {
namespace {

std::string symbolName(void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_sname) return "";
  return info.dli_sname;
}

TEST(SharedRuntime, EveryEngineLibraryResolvesTheRuntimeOfTheProcess) {
  void* log = reinterpret_cast<void*>(&Log);
  void* pool = reinterpret_cast<void*>(&VXThreadManager::Instance);
  const std::string entries[] = {symbolName(log), symbolName(pool)};
  ASSERT_FALSE(entries[0].empty());
  ASSERT_FALSE(entries[1].empty());

  for (const char* library : {VX_SIPAX_PATH, VX_LSIP_PATH}) {
    SCOPED_TRACE(library);
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_EQ(dlsym(handle, entries[0].c_str()), log);
    EXPECT_EQ(dlsym(handle, entries[1].c_str()), pool);
    dlclose(handle);
  }
}

}  // namespace
}  // namespace vx
