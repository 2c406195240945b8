// Icons made from pixels, for windows and the notification area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows/handle.h"

namespace quorix::win {

// An icon of `width` x `height` pixels, 4 bytes each (red, green, blue,
// alpha), rows top to bottom; the alpha channel shapes it. Empty when the
// pixels do not fit the size or the system refuses.
IconHandle icon_from_rgba(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba, std::size_t size);

}  // namespace quorix::win
