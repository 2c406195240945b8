#include "downloads/names.h"

namespace quorix {

char32_t sanitize_file_name_char(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return U'_';
    default:
      return c;
  }
}

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    out += u < 0x80 ? static_cast<char>(sanitize_file_name_char(u)) : c;
  }
  return out;
}

StemAndExtension split_file_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string candidate_file_name(std::string_view cleaned, const StemAndExtension& parts, std::uint64_t n) {
  if (n == 0) return std::string(cleaned);
  return parts.stem + " (" + std::to_string(n) + ")" + parts.extension;
}

}  // namespace quorix
