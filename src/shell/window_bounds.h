// Where a window may go: sizes and positions asked for by the page are kept on
// the monitor that holds the window, so that no request can make the display
// server allocate a window larger than the screen, or lose the window far off it.
#pragma once

namespace quorix {

// A monitor's bounds, in the units of the window system's calls.
struct MonitorArea {
  double x = 0, y = 0, width = 0, height = 0;
};

// For a window that no monitor holds: everything an int can express.
inline constexpr MonitorArea kUnboundedArea{-2147483648.0, -2147483648.0, 4294967296.0, 4294967296.0};

struct PixelPair {
  int first = 0, second = 0;
};

// A window size from 1 up to the monitor's size, in whole pixels.
PixelPair size_within(double width, double height, const MonitorArea& monitor);

// A window's top-left corner inside the monitor, in whole pixels.
PixelPair position_within(double x, double y, const MonitorArea& monitor);

}  // namespace quorix
