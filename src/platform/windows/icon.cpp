/*
 * Copies the pixels into a 32-bit bitmap, pairs it with a blank mask and has the system build an
 * icon from the two; both bitmaps can go on return because the icon keeps copies.
 */
#include "platform/windows/icon.h"

#include <vector>

namespace quorix::win {

IconHandle icon_from_rgba(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba, std::size_t size) {
  if (width == 0 || height == 0 || size != static_cast<std::size_t>(width) * height * 4) return IconHandle();
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(width);
  // A negative height makes the rows run top to bottom, like the input's.
  header.bV5Height = -static_cast<LONG>(height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  BitmapHandle colour(
      CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!colour) return IconHandle();
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < size; i += 4) {
    // The masks above put blue in the lowest byte, so red and blue trade places: 10 20 30 FF is
    // stored as 30 20 10 FF.
    out[i + 0] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i + 0];
    out[i + 3] = rgba[i + 3];
  }
  // The alpha channel shapes the icon; the monochrome mask is all zeros.
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>((width + 15) / 16) * 2 * height, 0);
  // Mask rows are padded to 16 bits: a width of 20 gives (20 + 15) / 16 = 2 words, so 4 bytes a
  // row.
  BitmapHandle mask(CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, zeros.data()));
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour.get();
  info.hbmMask = mask.get();
  return IconHandle(CreateIconIndirect(&info));
}

}  // namespace quorix::win
