/*
 * Runs the blocking sign-in as a task and replies with its result. The task copies the body but
 * holds the app by reference, so the app must outlive it.
 */
#include "google_oauth/command.h"

#include "google_oauth/sign_in.h"

namespace quorix {

Result<std::string> google_oauth_id_token(AppHandle& app) {
  return oauth::run_google_sign_in(app.opener(), oauth::default_sign_in_options());
}

}  // namespace quorix

namespace quorix {

void add_google_sign_in_command(CommandTable& table, std::function<Result<std::string>(AppHandle&)> body) {
  table.add("google_oauth_id_token", [body = std::move(body)](AppHandle& app, const CommandCall& call) {
    reply_from_task(
        app, call, [&app, body] { return body(app); }, "sign-in failed");
  });
}

}  // namespace quorix
