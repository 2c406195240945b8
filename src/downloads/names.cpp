#include "downloads/names.h"

namespace quorix {
namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of `text` as the file system counts it.
std::size_t name_length(std::string_view text, NameUnits units) {
  if (units == NameUnits::Utf8Bytes) return text.size();
  std::size_t n = 0;
  for (unsigned char b : text) {
    if (continuation(b)) continue;
    n += b >= 0xF0 ? 2 : 1;  // four-byte sequences are surrogate pairs in UTF-16
  }
  return n;
}

// The longest start of `text` that is at most `limit` long and does not end
// inside a character.
std::string_view cut(std::string_view text, std::size_t limit, NameUnits units) {
  std::size_t length = 0, end = 0;
  while (end < text.size()) {
    std::size_t next = end + 1;
    while (next < text.size() && continuation(static_cast<unsigned char>(text[next]))) ++next;
    length += name_length(text.substr(end, next - end), units);
    if (length > limit) break;
    end = next;
  }
  return text.substr(0, end);
}

}  // namespace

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
    case U'|': return U'_';
    default: break;
  }
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return U'_';
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return U'_';
  return c;
}

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    const auto b0 = static_cast<unsigned char>(name[i]);
    // The characters replaced are all one, two or three bytes long; their
    // encodings are recognised as they stand. Everything else is copied.
    char32_t c = 0;
    std::size_t len = 0;
    if (b0 < 0x80) {
      c = b0;
      len = 1;
    } else if (b0 == 0xC2 && i + 1 < name.size() && continuation(static_cast<unsigned char>(name[i + 1]))) {
      c = static_cast<char32_t>(name[i + 1] & 0x3F) | 0x80;
      len = 2;
    } else if (b0 == 0xE2 && i + 2 < name.size() && continuation(static_cast<unsigned char>(name[i + 1])) &&
               continuation(static_cast<unsigned char>(name[i + 2]))) {
      c = 0x2000 | static_cast<char32_t>(name[i + 1] & 0x3F) << 6 | static_cast<char32_t>(name[i + 2] & 0x3F);
      len = 3;
    }
    if (len > 0 && sanitize_file_name_char(c) != c) {
      out += '_';
      i += len;
    } else {
      out += name[i];
      ++i;
    }
  }
  return out;
}

StemAndExtension split_file_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string candidate_file_name(std::string_view cleaned, const StemAndExtension& parts, std::uint64_t n,
                                NameUnits units) {
  if (n == 0) return std::string(cleaned);
  const std::string suffix = " (" + std::to_string(n) + ")" + parts.extension;
  const std::size_t suffix_length = name_length(suffix, units);
  std::string_view stem = parts.stem;
  // A suffix that cannot fit even after an empty stem is left to the file
  // system to refuse.
  if (suffix_length < kMaxFileNameLength) stem = cut(stem, kMaxFileNameLength - suffix_length, units);
  return std::string(stem) + suffix;
}

}  // namespace quorix
