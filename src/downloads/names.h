// File names for Save to Downloads: the page's suggestion cleaned of the
// characters that file systems refuse or treat as separators, and the numbered
// names tried when a name is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorix {

// '_' for each of  " * / : < > ? \ |  and the character itself otherwise.
char32_t sanitize_file_name_char(char32_t c);
// Maps every character in order; works on UTF-8 bytes, which is the same
// because the nine characters are ASCII and never occur inside a multi-byte one.
std::string sanitize_file_name(std::string_view name);

struct StemAndExtension {
  std::string stem;
  std::string extension;  // "" or "." followed by what follows the last dot
};
// Split at the last "." when it is not the first character.
StemAndExtension split_file_name(std::string_view name);

// Candidate `n`: 0 is the cleaned name itself, then "{stem} ({n}){ext}".
std::string candidate_file_name(std::string_view cleaned, const StemAndExtension& parts, std::uint64_t n);

}  // namespace quorix
