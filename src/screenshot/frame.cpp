/*
 * Turns a pixel frame into the Base64 text of a JPEG, with encoder failure, an empty file and
 * exhausted memory each reported as an error. The packing into 24-bit rows is a separate helper
 * for an encoder that needs it.
 */
#include "screenshot/frame.h"

#include <cstdint>
#include <new>
#include <stdexcept>

#include "core/base64.h"

namespace quorix {

Result<std::string> screenshot_text(const PixelFrame& frame) {
  try {
    auto jpeg = encode_jpeg(frame, kJpegQuality);
    if (!jpeg.ok()) return Error{kJpegErrorPrefix + jpeg.error()};
    if (jpeg.value().empty()) return Error{kEmptyError};
    return base64_encode(jpeg.value());
  } catch (const std::bad_alloc&) {
    return Error{std::string(kJpegErrorPrefix) + "out of memory"};
  }
}

bool frame_to_bgr24(const PixelFrame& frame, std::vector<std::uint8_t>& out) {
  const std::size_t row = static_cast<std::size_t>(frame.width) * 3;
  // Dividing tests the product without overflowing; the height check avoids division by zero.
  if (frame.height != 0 && row > SIZE_MAX / frame.height) return false;
  try {
    out.resize(row * frame.height);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    // Source rows advance by stride, which skips any padding; a 3-pixel output row is exactly 9
    // bytes.
    const std::uint8_t* src = frame.bgrx + y * frame.stride;
    std::uint8_t* dst = out.data() + y * row;
    for (std::uint32_t x = 0; x < frame.width; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  return true;
}

}  // namespace quorix
