/*
 * Compares the texts built for Win32 codes and HRESULTs with what system_message returns at run
 * time, so the expectations hold in whatever language the system answers. One test takes a code
 * that has a system message through the options, one a code that has none, and the last turns to
 * HRESULTs.
 */
#include <gtest/gtest.h>

#include "platform/windows/error_text.h"
#include "platform/windows/win32.h"

using namespace quorix::win;

namespace {

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The forms the program shows, from the system's own message for a code.
TEST(ErrorText, EachFormFromTheSystemsMessage) {
  const std::string message = system_message(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(message.empty());
  EXPECT_FALSE(ends_with(message, "\n") || ends_with(message, " "));

  EXPECT_EQ(win32_error_text(ERROR_FILE_NOT_FOUND), message + " (os error 2)");
  std::string bare = message;
  while (!bare.empty() && bare.back() == '.') bare.pop_back();
  EXPECT_EQ(win32_error_text(ERROR_FILE_NOT_FOUND, kMessageOnly), bare);
  EXPECT_EQ(win32_error_text(ERROR_FILE_NOT_FOUND, {.drop_period = true, .unknown = "socket error"}),
            bare + " (os error 2)");

  // The last error is kept per thread and other API calls may overwrite it, so it is set right
  // before the comparison.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(last_error_text(), win32_error_text(ERROR_ACCESS_DENIED));
}

TEST(ErrorText, ACodeTheSystemHasNoTextFor) {
  const std::uint32_t code = 0x2000FFFF;  // a customer code nobody defined
  ASSERT_TRUE(system_message(code).empty());
  // 0x2000FFFF is 536870912 + 65535 = 536936447, printed in decimal.
  EXPECT_EQ(win32_error_text(code), "system error (os error 536936447)");
  EXPECT_EQ(win32_error_text(code, kMessageOnly), "error 536936447");
  EXPECT_EQ(win32_error_text(code, {.drop_period = true, .unknown = "socket error"}),
            "socket error (os error 536936447)");
}

TEST(ErrorText, AnHresultWithoutErrorInformationGivesTheSystemsMessage) {
  EXPECT_EQ(hresult_text(E_OUTOFMEMORY), system_message(static_cast<std::uint32_t>(E_OUTOFMEMORY)));
  // Without a system message this stays empty, where win32_error_text falls back to a text with
  // the number.
  EXPECT_TRUE(hresult_text(static_cast<long>(0xA000FFFF)).empty());
}

}  // namespace
