#include "google_oauth/command.h"

#include "google_oauth/sign_in.h"

namespace quorix {

Result<std::string> google_oauth_id_token(AppHandle& app) {
  return oauth::run_google_sign_in(app.opener(), oauth::default_sign_in_options());
}

}  // namespace quorix
