/*
 * Checks the standard and the URL alphabet of the base64 code, in both directions for the standard
 * one, including how strict each decoder is.
 */
#include <gtest/gtest.h>

#include "core/base64.h"

using namespace quorix;

TEST(Base64, EncodesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe", 2), "//4="}};
  for (const auto& [raw, text] : cases) {
    EXPECT_EQ(base64_encode(raw), text);
    EXPECT_EQ(base64_decode(text), raw);
  }
}

TEST(Base64, RejectsMalformedText) {
  // Standard text needs full padding and its own alphabet. "Zh==" is refused because h leaves the
  // bits 0001 over after the single byte; the canonical form is "Zg==".
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!", "Zh==", "-_8="}) EXPECT_FALSE(base64_decode(bad)) << bad;
  // The URL form accepts text with or without padding, but not the + and / of the other alphabet.
  // One character alone carries 6 bits, too few for a byte.
  EXPECT_EQ(base64url_decode("-_8"), std::string("\xfb\xff", 2));
  EXPECT_EQ(base64url_decode("-_8="), std::string("\xfb\xff", 2));
  EXPECT_FALSE(base64url_decode("+/8="));
  EXPECT_FALSE(base64url_decode("a"));
}
