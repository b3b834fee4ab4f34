// Which pages may call the program.
#include <gtest/gtest.h>

#include "desktop/core/bridge/BridgeOrigin.hpp"

namespace vx::bridge {
namespace {

TEST(BridgeOrigin, OnlyTheTopFrameOfTheServiceOrTheLocalPages) {
  const BridgeOrigins allowed{"https://127.0.0.1:8443", "/opt/vocarix/data"};
  struct Case {
    const char* uri;
    bool topFrame;
    bool allowed;
  };
  const Case cases[] = {
      {"https://127.0.0.1:8443/main.html", true, true},
      {"https://127.0.0.1:8443/main.html?x=1#top", true, true},
      {"HTTPS://127.0.0.1:8443/main.html", true, true},
      {"https://127.0.0.1:8443", true, true},
      // A frame inside the service's own page does not reach the bridge.
      {"https://127.0.0.1:8443/frame.html", false, false},
      // Another port, scheme or host is another site.
      {"https://127.0.0.1:8444/main.html", true, false},
      {"http://127.0.0.1:8443/main.html", true, false},
      {"https://127.0.0.2:8443/main.html", true, false},
      {"https://127.0.0.1/main.html", true, false},
      {"https://127.0.0.1:84430/main.html", true, false},
      {"https://127.0.0.1:8443x/main.html", true, false},
      {"https://127.0.0.1:8443@evil.test/main.html", true, false},
      {"https://user:pw@127.0.0.1:8443/main.html", true, false},
      {"https://127.0.0.1.evil.test:8443/main.html", true, false},
      // The program's own pages.
      {"file:///opt/vocarix/data/noconnection.html", true, true},
      {"file://localhost/opt/vocarix/data/pages/disabled.html", true, true},
      {"file:///opt/vocarix/data/noconnection.html", false, false},
      {"file:///opt/vocarix/data/../../../etc/passwd", true, false},
      {"file:///opt/vocarix/data/%2e%2e/secret.html", true, false},
      {"file:///opt/vocarix/data%2f..%2fx.html", true, false},
      {"file:///opt/vocarix/database/x.html", true, false},
      {"file:///opt/vocarix/data", true, false},
      {"file://evil.test/opt/vocarix/data/x.html", true, false},
      {"file:///tmp/x.html", true, false},
      {"file:///opt/vocarix/data/a%00.html", true, false},
      // Neither a web page nor a file.
      {"about:blank", true, false},
      {"data:text/html,<script>1</script>", true, false},
      {"javascript:alert(1)", true, false},
      {"", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(mayUseBridge(c.uri, c.topFrame, allowed), c.allowed);
  }
}

TEST(BridgeOrigin, DefaultPortsAreTheSameOrigin) {
  EXPECT_TRUE(mayUseBridge("https://svc.test/main.html", true, {"https://svc.test:443", "/d"}));
  EXPECT_TRUE(mayUseBridge("https://SVC.test:443/main.html", true, {"https://svc.test", "/d"}));
  EXPECT_FALSE(mayUseBridge("https://svc.test/main.html", true, {"", "/d"}));
  EXPECT_FALSE(mayUseBridge("file:///d/x.html", true, {"https://svc.test", ""}));
}

}  // namespace
}  // namespace vx::bridge
