#include "shell/window_bounds.h"

#include <algorithm>
#include <cmath>

namespace quorix {
namespace {

// Clamps in floating point first, so that the conversion to int always fits.
int within(double v, double low, double high) {
  low = std::max(low, -2147483648.0);
  high = std::clamp(high, low, 2147483647.0);
  if (std::isnan(v)) v = low;
  return static_cast<int>(std::lround(std::clamp(v, low, high)));
}

}  // namespace

PixelPair size_within(double width, double height, const MonitorArea& m) {
  return {within(width, 1, m.width), within(height, 1, m.height)};
}

PixelPair position_within(double x, double y, const MonitorArea& m) {
  return {within(x, m.x, m.x + m.width - 1), within(y, m.y, m.y + m.height - 1)};
}

}  // namespace quorix
