// The authorization request of the implicit flow and the check of the ID
// token that comes back.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace quorix::oauth {

// 128 bits from the system's secure generator, as 32 lower-case hex digits.
// Used for the nonce and the state of each sign-in.
Result<std::string> random_token();

// "http://127.0.0.1:{port}/"
std::string redirect_uri(unsigned port);

// endpoint?client_id=…&redirect_uri=…&response_type=id_token
//   &scope=openid%20email%20profile&nonce=…&prompt=select_account&state=…
std::string authorization_url(std::string_view endpoint, std::string_view client_id, std::string_view redirect,
                              std::string_view nonce, std::string_view state);

// True when the token is a JWT of three segments whose payload (base64url,
// padded or not) is a JSON object with a string member "nonce" equal to `nonce`.
bool id_token_carries_nonce(std::string_view token, std::string_view nonce);

}  // namespace quorix::oauth
