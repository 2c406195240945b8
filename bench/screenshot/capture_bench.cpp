// Screen capture at 1920x1080: grab + JPEG + Base64 (the whole command)
// against JPEG encoding alone of the same pixels, and the first capture of
// the process on its own, on a private Xvfb of that size ($DISPLAY when Xvfb
// cannot be started). One line per figure.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "screenshot/capture.h"
#include "screenshot/frame.h"
#include "xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Covers the screen with a window showing gradients and noise, so that the
// encoder has a picture to work on rather than a flat colour.
::Window paint_screen(Display* display, int width, int height) {
  int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  ::Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(display, window);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                               nullptr, width, height, 32, 0);
  image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
  std::mt19937 noise(42);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned r = (x * 255 / width) ^ (noise() & 15), g = (y * 255 / height) ^ (noise() & 15),
               b = ((x / 40 + y / 40) % 2) * 200;
      XPutPixel(image, x, y, (r << 16) | (g << 8) | b);
    }
  GC gc = XCreateGC(display, window, 0, nullptr);
  XPutImage(display, window, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(display, gc);
  XDestroyImage(image);
  XSync(display, False);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
  quorix::testing::XvfbServer server;
  std::unique_ptr<quorix::testing::DisplayOverride> use;
  if (server.start({"-screen", "0", "1920x1080x24", "+extension", "MIT-SHM"})) {
    use = std::make_unique<quorix::testing::DisplayOverride>(server.display());
  } else if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "no display and Xvfb could not be started\n");
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  paint_screen(display, width, height);

  XImage* pixels = XGetImage(display, DefaultRootWindow(display), 0, 0, width, height, AllPlanes, ZPixmap);
  quorix::PixelFrame frame{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                           static_cast<std::size_t>(pixels->bytes_per_line),
                           reinterpret_cast<const std::uint8_t*>(pixels->data)};

  std::vector<double> full, encode;
  std::size_t text_size = 0, jpeg_size = 0;
  for (int i = 0; i < runs; ++i) {
    // Captures come seconds apart in use; Xvfb answers a connection that
    // follows another one within milliseconds only after a long delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = Clock::now();
    auto text = quorix::capture_screen();
    auto t1 = Clock::now();
    auto jpeg = quorix::encode_jpeg(frame, quorix::kJpegQuality);
    auto t2 = Clock::now();
    if (!text.ok() || !jpeg.ok()) {
      std::fprintf(stderr, "capture failed: %s\n", text.ok() ? jpeg.error().c_str() : text.error().c_str());
      return 1;
    }
    text_size = text.value().size();
    jpeg_size = jpeg.value().size();
    full.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    encode.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  XDestroyImage(pixels);
  XCloseDisplay(display);

  const double f = median_ms(full), e = median_ms(encode);
  std::printf("screenshot %dx%d runs: %d\n", width, height, runs);
  // The first capture also opens the connection and sets up the shared
  // segment that the later ones reuse.
  std::printf("screenshot first capture: %.2f ms\n", full.front());
  std::printf("screenshot grab+encode+base64 median: %.2f ms\n", f);
  std::printf("screenshot encode alone median: %.2f ms\n", e);
  std::printf("screenshot grab+base64 overhead: %.2f ms\n", f - e);
  std::printf("screenshot whole/encode ratio: %.2f\n", e > 0 ? f / e : 0.0);
  std::printf("screenshot jpeg bytes: %zu, base64 chars: %zu\n", jpeg_size, text_size);
  return 0;
}
