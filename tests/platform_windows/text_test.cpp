/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions, in a lenient form that
 * returns a string and an exact form that returns nothing for malformed input. Well-formed pairs
 * must come out the same from both forms. The malformed samples begin with a sound "ab", which the
 * lenient form must keep.
 */
#include <gtest/gtest.h>

#include "platform/windows/text.h"

using namespace quorix::win;

namespace {

struct Case {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};

// Well-formed text goes both ways unchanged, exact or not.
TEST(Text, WellFormedTextRoundTrips) {
  // The NUL row passes its length of 3, since a string built from the bare literal would end at
  // the NUL.
  const Case cases[] = {
      {"empty", "", L""},
      {"ascii", "Downloads", L"Downloads"},
      {"two-byte and three-byte", "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC", L"r\u00E9sum\u00E9 \u20AC"},
      // U+1F600, outside the basic plane: four bytes, one surrogate pair.
      {"surrogate pair", "a\xF0\x9F\x98\x80z", std::wstring(L"a") + wchar_t(0xD83D) + wchar_t(0xDE00) + L"z"},
      {"NUL inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_utf16(c.utf8), c.utf16);
    EXPECT_EQ(to_utf8(c.utf16), c.utf8);
    EXPECT_EQ(exact_utf16(c.utf8), c.utf16);
    EXPECT_EQ(exact_utf8(c.utf16), c.utf8);
  }
}

// Malformed text: the exact forms refuse it; the others keep what is sound
// and mark what is not with U+FFFD.
TEST(Text, MalformedTextIsRefusedOrReplaced) {
  // E2 82 lacks its third byte, C0 AF would spell "/" (0x2F) in two bytes, and ED A0 80 would give
  // the surrogate U+D800.
  const struct {
    const char* name;
    std::string utf8;
  } bad_utf8[] = {
      {"stray continuation byte", "ab\x80z"},
      {"truncated sequence", "ab\xE2\x82"},
      {"overlong encoding", "ab\xC0\xAFz"},
      {"encoded surrogate", "ab\xED\xA0\x80z"},
  };
  for (const auto& c : bad_utf8) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exact_utf16(c.utf8), std::nullopt);
    const std::wstring lenient = to_utf16(c.utf8);
    // Only the sound start and the presence of a mark are required, not how many marks one fault
    // gives.
    EXPECT_EQ(lenient.rfind(L"ab", 0), 0u);
    EXPECT_NE(lenient.find(wchar_t(0xFFFD)), std::wstring::npos);
  }
  const struct {
    const char* name;
    std::wstring utf16;
  } bad_utf16[] = {
      {"lone high surrogate", std::wstring(L"ab") + wchar_t(0xD83D) + L"z"},
      {"lone low surrogate at the end", std::wstring(L"ab") + wchar_t(0xDE00)},
      {"pair in the wrong order", std::wstring(L"ab") + wchar_t(0xDE00) + wchar_t(0xD83D) + L"z"},
  };
  for (const auto& c : bad_utf16) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exact_utf8(c.utf16), std::nullopt);
    const std::string lenient = to_utf8(c.utf16);
    EXPECT_EQ(lenient.rfind("ab", 0), 0u);
    // These three bytes are U+FFFD in UTF-8.
    EXPECT_NE(lenient.find("\xEF\xBF\xBD"), std::string::npos);
  }
}

}  // namespace
