// One Google sign-in in the system browser: the implicit flow of OpenID
// Connect, answered on a loopback listener of our own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/result.h"
#include "core/services.h"

namespace quorix::oauth {

struct SignInOptions {
  std::string client_id;
  std::string authorization_endpoint;
  std::uint16_t port = 8765;  // 0: any free port (the redirect URI follows the port bound)
  std::chrono::milliseconds listener_lifetime{180'000};
  std::chrono::milliseconds wait{185'000};
  std::chrono::milliseconds receive_timeout{10'000};
  std::chrono::milliseconds poll_interval{120};
};

// The compiled-in client id and endpoint with the standard port and times.
SignInOptions default_sign_in_options();

// Binds the listener, opens the authorization URL with `opener`, waits for the
// listener's answer and checks the token's nonce. Gives the ID token or a text
// for the user.
Result<std::string> run_google_sign_in(Opener& opener, const SignInOptions& options);

}  // namespace quorix::oauth
