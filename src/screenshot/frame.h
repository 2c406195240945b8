// A grabbed screen and the steps from its pixels to the command's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorix {

inline constexpr const char* kScreenSizeError = "Could not read screen size.";
inline constexpr const char* kScreenContextError = "Could not open screen device context.";
inline constexpr const char* kMemoryContextError = "Could not create memory DC.";
inline constexpr const char* kBitmapError = "Could not create bitmap.";
inline constexpr const char* kCaptureError = "Could not capture the screen. Try again, or check display permissions.";
inline constexpr const char* kPixelsError = "Could not read screenshot pixels.";
inline constexpr const char* kJpegErrorPrefix = "JPEG encode failed: ";
inline constexpr const char* kEmptyError = "Screenshot came back empty \u2014 try again.";
inline constexpr int kJpegQuality = 85;

// Rows top to bottom, `stride` bytes apart; per pixel blue, green, red and an
// ignored fourth byte.
struct PixelFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  const std::uint8_t* bgrx = nullptr;
};

// The platform's JPEG encoder: a baseline JPEG file of the frame, or the
// encoder's own description of why it could not make one.
Result<std::string> encode_jpeg(const PixelFrame& frame, int quality);

// JPEG at quality 85, then standard padded Base64, with the command's texts
// for an encoder failure and an empty picture.
Result<std::string> screenshot_text(const PixelFrame& frame);

// Tightly packed 24-bit rows, blue, green, red per pixel; false when the
// buffer cannot be had.
bool frame_to_bgr24(const PixelFrame& frame, std::vector<std::uint8_t>& out);

}  // namespace quorix
