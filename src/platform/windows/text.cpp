/*
 * Converts between UTF-8 and UTF-16 with one helper for each direction, where the flags alone
 * decide what malformed input does: without flags it is replaced and the conversion goes on, with
 * the strict flags the result is nullopt.
 */
#include "platform/windows/text.h"

#include <climits>

#include "platform/windows/win32.h"

namespace quorix::win {
namespace {

std::optional<std::wstring> utf16(std::string_view in, DWORD flags) {
  // The system call treats a length of 0 as an error, so empty input is answered here, as a
  // success.
  if (in.empty()) return std::wstring();
  if (in.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(in.size());
  // This call only measures; the one below fills. With an explicit length no terminator is
  // counted: "é" is 2 bytes in and gives n = 1.
  const int n = MultiByteToWideChar(CP_UTF8, flags, in.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, flags, in.data(), size, out.data(), n) != n) return std::nullopt;
  return out;
}

std::optional<std::string> utf8(std::wstring_view in, DWORD flags) {
  if (in.empty()) return std::string();
  if (in.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(in.size());
  const int n = WideCharToMultiByte(CP_UTF8, flags, in.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  if (WideCharToMultiByte(CP_UTF8, flags, in.data(), size, out.data(), n, nullptr, nullptr) != n) return std::nullopt;
  return out;
}

}  // namespace

std::wstring to_utf16(std::string_view text) { return utf16(text, 0).value_or(std::wstring()); }
std::string to_utf8(std::wstring_view text) { return utf8(text, 0).value_or(std::string()); }
std::optional<std::wstring> exact_utf16(std::string_view text) { return utf16(text, MB_ERR_INVALID_CHARS); }
std::optional<std::string> exact_utf8(std::wstring_view text) { return utf8(text, WC_ERR_INVALID_CHARS); }

}  // namespace quorix::win
