#pragma once

#include <string>

#include "core/result.h"

namespace quorix {

// The whole virtual screen as standard padded Base64 of a baseline JPEG (quality 85).
Result<std::string> capture_screen();

}  // namespace quorix
