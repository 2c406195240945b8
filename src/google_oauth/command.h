// The command google_oauth_id_token.
#pragma once

#include <functional>
#include <string>

#include "core/app_handle.h"
#include "core/command_table.h"
#include "core/result.h"

namespace quorix {

// Runs a Google sign-in in the system browser; blocking (up to 185 s).
Result<std::string> google_oauth_id_token(AppHandle& app);

// google_oauth_id_token, run as a task (each call its own); no arguments.
// Replies with the ID token.
void add_google_sign_in_command(CommandTable& table,
                                std::function<Result<std::string>(AppHandle&)> body = google_oauth_id_token);

}  // namespace quorix
