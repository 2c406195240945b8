// Text helpers of the sign-in flow: percent-encoding both ways, lossy UTF-8,
// and the cleaning of texts that arrive from the browser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorix::oauth {

// RFC 3986 percent-encoding of the UTF-8 bytes; unreserved characters stay.
std::string url_encode(std::string_view text);

// Decodes "%XX" escapes (malformed ones stay as written) and "+" as a space;
// the bytes are then read as UTF-8, invalid sequences becoming U+FFFD.
std::string url_decode(std::string_view text);

// The bytes read as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Drops control characters (U+0000-U+001F, U+007F-U+009F) from valid UTF-8 and
// keeps at most `max_chars` code points, ending a cut text with "…".
std::string clean_display_text(std::string_view utf8, std::size_t max_chars);

// Lower-case hexadecimal of the bytes.
std::string hex_lower(std::string_view bytes);

}  // namespace quorix::oauth
