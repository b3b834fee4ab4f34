/*
 * Checks how resolveServiceAddress chooses between an environment value and the built-in URL, and
 * which host it derives.
 */
#include "desktop/core/reach/ServiceAddress.hpp"

#include <gtest/gtest.h>

namespace vx::desktop {
namespace {

TEST(ServiceAddress, TheEnvironmentOverridesTheBuiltInUrlWhenItParses) {
  struct Case {
    const char* environment;
    const char* baseUrl;
    const char* host;
  } cases[] = {
      {nullptr, "https://www.vocarix.net", "www.vocarix.net"},
      {"", "https://www.vocarix.net", "www.vocarix.net"},
      {"https://127.0.0.1:4443", "https://127.0.0.1:4443", "127.0.0.1:4443"},
      {"https://127.0.0.1:4443/", "https://127.0.0.1:4443", "127.0.0.1:4443"},
      {"http://localhost", "http://localhost", "localhost"},
      {"ftp://127.0.0.1", "https://www.vocarix.net", "www.vocarix.net"},
      {"https://127.0.0.1:0", "https://www.vocarix.net", "www.vocarix.net"},
      {"https://127.0.0.1:99999", "https://www.vocarix.net", "www.vocarix.net"},
      {"https://user@host", "https://www.vocarix.net", "www.vocarix.net"},
      {"https://host/path", "https://www.vocarix.net", "www.vocarix.net"},
      {"https://host?q", "https://www.vocarix.net", "www.vocarix.net"},
      {"https://", "https://www.vocarix.net", "www.vocarix.net"},
  };
  // Only a bare http or https address with a host and an optional port is taken, and a trailing
  // slash is dropped. Another scheme, port 0 or 99999, user info, a path, a query or an empty host
  // all fall back to the built-in URL, as do unset and empty values. host is the address without
  // its scheme, with the port kept.
  for (const Case& c : cases) {
    ServiceAddress address = resolveServiceAddress(c.environment, "https://www.vocarix.net");
    EXPECT_EQ(address.baseUrl, c.baseUrl) << (c.environment ? c.environment : "(unset)");
    EXPECT_EQ(address.host, c.host) << (c.environment ? c.environment : "(unset)");
  }
}

}  // namespace
}  // namespace vx::desktop
