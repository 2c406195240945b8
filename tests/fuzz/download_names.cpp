// File names for Save to Downloads: the page's suggested name, then the
// numbered candidates tried when it is taken.
// - a cleaned name holds no separator or other character a file system
//   refuses, no control character and no bidirectional control, and it is
//   the name unchanged where it held none of them;
// - numbered names are at most 255 bytes (Linux) or 255 UTF-16 units
//   (Windows) whenever the suffix fits at all, end with the suffix, and cut
//   the stem only at a character's boundary.
#include "downloads/names.h"
#include "fuzz.h"

using namespace quorix;

namespace {

bool refused_character(char32_t c) {
  return c == U'"' || c == U'*' || c == U'/' || c == U':' || c == U'<' || c == U'>' || c == U'?' || c == U'\\' ||
         c == U'|' || c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The code points of valid UTF-8.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::size_t utf16_units(std::string_view s) {
  std::size_t n = 0;
  for (char32_t c : code_points(s)) n += c > 0xFFFF ? 2 : 1;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the candidate's number.
  const std::uint64_t n = (std::uint64_t{data[0]} << 8 | data[1]) % 1000 + (data[0] & 0x80 ? 999'000'000 : 0);
  const std::string_view name = fuzz::text_of(data + 2, size - 2);
  const std::string cleaned = sanitize_file_name(name);
  FUZZ_CHECK(cleaned.size() <= name.size());
  FUZZ_CHECK(cleaned.find('/') == std::string::npos && cleaned.find('\\') == std::string::npos);
  FUZZ_CHECK(!fuzz::has_c0_or_del(cleaned));
  if (!fuzz::valid_utf8(name)) return 0;
  FUZZ_CHECK(fuzz::valid_utf8(cleaned));
  bool any_refused = false;
  for (char32_t c : code_points(name)) any_refused = any_refused || refused_character(c);
  for (char32_t c : code_points(cleaned)) FUZZ_CHECK(!refused_character(c));
  if (!any_refused) FUZZ_CHECK(cleaned == name);
  FUZZ_CHECK(code_points(cleaned).size() == code_points(name).size());

  const StemAndExtension parts = split_file_name(cleaned);
  FUZZ_CHECK(parts.stem + parts.extension == cleaned);
  FUZZ_CHECK(parts.extension.empty() ||
             (parts.extension[0] == '.' && parts.extension.find('.', 1) == std::string::npos));
  FUZZ_CHECK(candidate_file_name(cleaned, parts, 0, NameUnits::Utf8Bytes) == cleaned);
  const std::string suffix = " (" + std::to_string(n + 1) + ")" + parts.extension;
  for (NameUnits units : {NameUnits::Utf8Bytes, NameUnits::Utf16}) {
    const std::string numbered = candidate_file_name(cleaned, parts, n + 1, units);
    auto length = [&](std::string_view s) { return units == NameUnits::Utf8Bytes ? s.size() : utf16_units(s); };
    FUZZ_CHECK(fuzz::valid_utf8(numbered));
    FUZZ_CHECK(numbered.size() >= suffix.size() &&
               numbered.compare(numbered.size() - suffix.size(), suffix.size(), suffix) == 0);
    const std::string_view stem(numbered.data(), numbered.size() - suffix.size());
    FUZZ_CHECK(parts.stem.compare(0, stem.size(), stem) == 0);
    if (length(suffix) < kMaxFileNameLength) {
      FUZZ_CHECK(length(numbered) <= kMaxFileNameLength);
      // Cut no more than needed: one more character would not fit.
      if (stem.size() < parts.stem.size()) {
        std::size_t next = stem.size() + 1;
        while (next < parts.stem.size() && (static_cast<unsigned char>(parts.stem[next]) & 0xC0) == 0x80) ++next;
        FUZZ_CHECK(length(parts.stem.substr(0, next)) + length(suffix) > kMaxFileNameLength);
      }
    }
  }
  return 0;
}
