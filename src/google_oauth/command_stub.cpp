/*
 * Satisfies the same declaration with an error; no browser is opened.
 */
#include "google_oauth/command.h"

namespace quorix {
Result<std::string> google_oauth_id_token(AppHandle&) { return Error{"Google sign-in is not built yet"}; }
}  // namespace quorix
