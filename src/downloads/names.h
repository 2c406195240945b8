// File names for Save to Downloads: the page's suggestion cleaned of the
// characters that file systems refuse or treat as separators, of control
// characters and of the bidirectional controls that make a name read as
// something else ("QZ\u202Etxt.exe" shows as "QZexe.txt"), and the numbered
// names tried when a name is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorix {

// '_' for each of  " * / : < > ? \ |, for the control characters (U+0000 to
// U+001F, U+007F to U+009F) and for the bidirectional embeddings, overrides and
// isolates (U+202A to U+202E, U+2066 to U+2069); the character itself otherwise.
char32_t sanitize_file_name_char(char32_t c);
// Maps every character of the UTF-8 text in order, each replaced one by one
// "_". Bytes that are not valid UTF-8 are copied unchanged.
std::string sanitize_file_name(std::string_view name);

struct StemAndExtension {
  std::string stem;
  std::string extension;  // "" or "." followed by what follows the last dot
};
// Split at the last "." when it is not the first character.
StemAndExtension split_file_name(std::string_view name);

// How the file system counts a name's length, and its limit: 255 bytes of
// UTF-8 on Linux, 255 UTF-16 code units on Windows.
enum class NameUnits { Utf8Bytes, Utf16 };
inline constexpr std::size_t kMaxFileNameLength = 255;

// Candidate `n`: 0 is the cleaned name itself, then "{stem} ({n}){ext}", the
// stem cut short (never inside a character) when the numbered name would
// exceed the limit.
std::string candidate_file_name(std::string_view cleaned, const StemAndExtension& parts, std::uint64_t n,
                                NameUnits units);

}  // namespace quorix
