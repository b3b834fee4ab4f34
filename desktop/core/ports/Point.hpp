#pragma once
// A position on the screen, in pixels.
namespace vx::desktop {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

}  // namespace vx::desktop
