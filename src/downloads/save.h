#pragma once

#include <string>

#include "core/result.h"

namespace quorix {

// Writes `content` into the user's Downloads folder under a cleaned, unused
// name derived from `filename`; gives the full path written.
Result<std::string> save_to_downloads(const std::string& filename, const std::string& content);

}  // namespace quorix
