/*
 * Takes raw frames of 4 bytes a pixel to their text form: rows are packed to 3-byte pixels, and a
 * whole frame becomes a JPEG in Base64. When the encoder refuses, the result must hold an error
 * text. A frame is given only a pointer to its pixels, so each vector has to outlive the call.
 */
#include <gtest/gtest.h>

#include "core/base64.h"
#include "screenshot/frame.h"

namespace quorix {
namespace {

TEST(Frame, PaddedBgrxRowsBecomeTightBgr) {
  // 2 x 2 pixels, rows 12 bytes apart (4 bytes of padding each).
  const std::vector<std::uint8_t> bgrx = {1, 2, 3, 99, 4,  5,  6,  99, 0xEE, 0xEE, 0xEE, 0xEE,
                                          7, 8, 9, 99, 10, 11, 12, 99, 0xEE, 0xEE, 0xEE, 0xEE};
  std::vector<std::uint8_t> bgr;
  ASSERT_TRUE(frame_to_bgr24(PixelFrame{2, 2, 12, bgrx.data()}, bgr));
  // Neither the fourth bytes (99) nor the 0xEE padding may show: 2 x 2 x 3 leaves 12 bytes.
  EXPECT_EQ(bgr, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(Frame, EncodesToBase64OfAJpeg) {
  std::vector<std::uint8_t> pixels(16 * 8 * 4, 0x80);
  auto text = screenshot_text(PixelFrame{16, 8, 16 * 4, pixels.data()});
  ASSERT_TRUE(text.ok()) << text.error();
  auto jpeg = base64_decode(text.value());
  ASSERT_TRUE(jpeg);
  // Guards the indexing below; a JPEG starts with FF D8 and ends with FF D9.
  ASSERT_GE(jpeg->size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>((*jpeg)[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>((*jpeg)[1]), 0xD8);
  EXPECT_EQ(static_cast<unsigned char>(jpeg->back()), 0xD9);
}

TEST(Frame, EncoderRefusalCarriesItsText) {
  // Wider than JPEG allows; one row is enough to show it.
  const std::uint32_t width = 70000;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * 4, 0);
  auto text = screenshot_text(PixelFrame{width, 1, static_cast<std::size_t>(width) * 4, pixels.data()});
  ASSERT_FALSE(text.ok());
  // A search from position 0 backwards can match only at the start, so this tests a prefix.
  EXPECT_EQ(text.error().rfind("JPEG encode failed: ", 0), 0u) << text.error();
  EXPECT_GT(text.error().size(), std::string("JPEG encode failed: ").size());
}

}  // namespace
}  // namespace quorix
