/*
 * Looks for control characters in the whole text first, then at the form of the scheme; what
 * follows the colon is not parsed.
 */
#include <cctype>

#include "opener/opener.h"

namespace quorix {

Status check_openable_url(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    bool c0_or_del = c < 0x20 || c == 0x7F;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    bool c1 = c == 0xC2 && i + 1 < url.size() && static_cast<unsigned char>(url[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(url[i + 1]) <= 0x9F;
    if (c0_or_del || c1) return Error{"the URL contains control characters"};
  }
  std::size_t colon = url.find(':');
  // `colon >= 2` turns away drive letters, as in "C:\x" (colon at 1), and ensures that url[0]
  // exists.
  bool scheme_ok = colon != std::string_view::npos && colon >= 2 && std::isalpha(static_cast<unsigned char>(url[0]));
  for (std::size_t i = 1; scheme_ok && i < colon; ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    scheme_ok = std::isalnum(c) || c == '+' || c == '-' || c == '.';
  }
  if (!scheme_ok) return Error{"not an absolute URL"};
  return Status{};
}

}  // namespace quorix
