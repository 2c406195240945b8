// Base64: the standard padded alphabet, and URL-safe decoding for tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorix {

std::string base64_encode(std::string_view bytes);
// Strict standard alphabet; padding required.
std::optional<std::string> base64_decode(std::string_view text);
// Strict URL-safe alphabet; padding optional but, if present, correct.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace quorix
