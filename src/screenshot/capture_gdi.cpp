// The whole virtual screen through GDI: every monitor, starting at the
// leftmost and topmost one. Every object is given back on every path.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <new>
#include <vector>

#include "screenshot/capture.h"
#include "screenshot/frame.h"

namespace quorix {
namespace {

// Members initialise in declaration order, so desktop has to stay above dc, which is opened from
// it.
struct ScreenContext {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  ~ScreenContext() {
    if (dc != nullptr) ReleaseDC(desktop, dc);
  }
};

// A context made by CreateCompatibleDC ends with DeleteDC; one from GetDC goes back through
// ReleaseDC instead.
struct MemoryContext {
  HDC dc;
  ~MemoryContext() {
    if (dc != nullptr) DeleteDC(dc);
  }
};

// Has to be declared before the Selection that uses it: destruction runs in reverse, and a bitmap
// still selected into a context cannot be deleted.
struct Bitmap {
  HBITMAP handle;
  ~Bitmap() {
    if (handle != nullptr) DeleteObject(handle);
  }
};

// Keeps `bitmap` selected into `dc` until release() or the end of scope.
struct Selection {
  Selection(HDC dc, HBITMAP bitmap) : dc(dc), previous(SelectObject(dc, bitmap)) {}
  void release() {
    if (dc != nullptr) SelectObject(dc, previous);
    // Marks the selection as undone, so the destructor does nothing after an explicit release().
    dc = nullptr;
  }
  ~Selection() { release(); }
  HDC dc;
  HGDIOBJ previous;
};

}  // namespace

Result<std::string> capture_screen() {
  // The origin can be negative: a 1920-pixel-wide monitor left of an equally wide primary one
  // gives left = -1920 and width = 3840.
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width <= 0 || height <= 0) return Error{kScreenSizeError};

  ScreenContext screen;
  if (screen.dc == nullptr) return Error{kScreenContextError};
  // Declared outside the inner block, so the pixels outlast the bitmap and the memory context,
  // which are freed before encoding starts.
  std::vector<std::uint8_t> pixels;
  {
    MemoryContext memory{CreateCompatibleDC(screen.dc)};
    if (memory.dc == nullptr) return Error{kMemoryContextError};
    // Made compatible with the screen's context, because a fresh memory context holds a monochrome
    // bitmap and would yield another one.
    Bitmap bitmap{CreateCompatibleBitmap(screen.dc, width, height)};
    if (bitmap.handle == nullptr) return Error{kBitmapError};

    Selection selection(memory.dc, bitmap.handle);
    if (!BitBlt(memory.dc, 0, 0, width, height, screen.dc, left, top, SRCCOPY)) return Error{kCaptureError};
    // GetDIBits wants the bitmap out of every device context.
    selection.release();

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    try {
      // 32-bit rows need no padding, so 1920 x 1080 takes 1920 * 1080 * 4 = 8294400 bytes. The
      // casts come first so that the product is not computed in int.
      pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    } catch (const std::bad_alloc&) {
      return Error{kPixelsError};
    }
    // The result is the number of rows copied, with 0 meaning failure.
    int lines = GetDIBits(memory.dc, bitmap.handle, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    if (lines == 0) return Error{kPixelsError};
  }
  return screenshot_text(PixelFrame{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                    static_cast<std::size_t>(width) * 4, pixels.data()});
}

}  // namespace quorix
