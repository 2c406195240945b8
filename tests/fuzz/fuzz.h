// Shared by the fuzz targets: a property check that ends the run as a crash
// (so libFuzzer keeps the input), and the splitting of an input into fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

#define FUZZ_CHECK(condition)                                                                       \
  do {                                                                                              \
    if (!(condition)) {                                                                             \
      std::fprintf(stderr, "property does not hold: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                                 \
    }                                                                                               \
  } while (0)

namespace quorix::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at each `separator` into at most `count` fields; the last
// takes the rest.
inline std::vector<std::string_view> fields(std::string_view input, std::size_t count, char separator = '\n') {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    const auto at = input.find(separator);
    if (at == std::string_view::npos) break;
    out.push_back(input.substr(0, at));
    input.remove_prefix(at + 1);
  }
  out.push_back(input);
  while (out.size() < count) out.push_back({});
  return out;
}

// Well-formed UTF-8, as the JSON library (no code of ours) judges it.
inline bool valid_utf8(std::string_view s) { return is_utf8(std::string(s)); }

// A C0 control character or DEL anywhere in the text.
inline bool has_c0_or_del(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// A C1 control character (U+0080 to U+009F) encoded in UTF-8.
inline bool has_c1(std::string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) == 0xC2 && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return true;
  return false;
}

}  // namespace quorix::fuzz
