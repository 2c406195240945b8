#pragma once

#include <string>

#include "core/app_handle.h"
#include "core/result.h"

namespace quorix {

// Runs a Google sign-in in the system browser; blocking (up to 185 s).
Result<std::string> google_oauth_id_token(AppHandle& app);

}  // namespace quorix
