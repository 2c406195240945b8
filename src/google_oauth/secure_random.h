// Random bytes from the operating system's secure generator.
#pragma once

#include <cstddef>
#include <string>

#include "core/result.h"

namespace quorix::oauth {

Result<std::string> secure_random_bytes(std::size_t count);

}  // namespace quorix::oauth
