// The window's configured minimum size bounds the user's own resizing, not
// the page's requests: a page that asks for less (the overlay's compact bar,
// 640 x 88 under a minimum of 360 x 420) lowers the minimum of that side to
// what it asked for, and a request at or above the configured minimum gives
// the configured minimum back. Logical pixels throughout.
#pragma once

#include <algorithm>
#include <optional>

namespace quorix {

struct MinimumSize {
  std::optional<double> width, height;
  bool operator==(const MinimumSize&) const = default;
};

inline MinimumSize minimum_after_request(const MinimumSize& configured, double width, double height) {
  auto side = [](std::optional<double> minimum, double requested) -> std::optional<double> {
    if (!minimum) return std::nullopt;
    return std::min(*minimum, requested);
  };
  return {side(configured.width, width), side(configured.height, height)};
}

}  // namespace quorix
