// The system's text for a Win32 error code, as "message (os error N)".
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace quorix {

// The system allocates the message buffer, so it is given back with LocalFree. Messages end in a
// line break, which is trimmed before the code is added: on an English system 5 gives "Access is
// denied. (os error 5)". A code without a message gives "system error" instead.
inline std::string win32_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (len > 0 && buffer != nullptr) {
    while (len > 0 && (buffer[len - 1] == L'\n' || buffer[len - 1] == L'\r' || buffer[len - 1] == L' ')) --len;
    // The first call measures and the second writes. With an explicit length no terminator is
    // counted.
    int n = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(len), text.data(), n, nullptr, nullptr);
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) text = "system error";
  return text + " (os error " + std::to_string(code) + ")";
}

// Empty text returns early because MultiByteToWideChar treats a length of 0 as an error. A failed
// conversion also gives an empty string.
inline std::wstring to_wide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace quorix
