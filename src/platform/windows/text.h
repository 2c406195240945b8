// UTF-8 <-> UTF-16, the program's text and the system's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorix::win {

// Malformed input (a stray byte, a lone surrogate) comes out as U+FFFD.
std::wstring to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

// Nothing when the input is malformed: for names that must be exact (paths, URLs).
std::optional<std::wstring> exact_utf16(std::string_view utf8);
std::optional<std::string> exact_utf8(std::wstring_view utf16);

}  // namespace quorix::win
