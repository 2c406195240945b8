/*
 * Declares brotli decoding for data whose decoded size is known beforehand.
 */
#pragma once

#include "core/assets.h"

namespace quorix {
Result<std::string> brotli_decode(std::string_view compressed, std::size_t expected_size);
}
