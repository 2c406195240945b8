/*
 * Builds the parts of a sign-in request and checks the token that answers it. The nonce placed in
 * the URL has to come back inside the token's payload, which ties the token to the request that
 * asked for it.
 */
#include "google_oauth/authorization.h"

#include "core/base64.h"
#include "core/json.h"
#include "google_oauth/secure_random.h"
#include "google_oauth/text.h"

namespace quorix::oauth {

Result<std::string> random_token() {
  auto bytes = secure_random_bytes(16);
  if (!bytes) return Error{bytes.error()};
  return hex_lower(bytes.value());
}

std::string redirect_uri(unsigned port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

std::string authorization_url(std::string_view endpoint, std::string_view client_id, std::string_view redirect,
                              std::string_view nonce, std::string_view state) {
  std::string url(endpoint);
  url += "?client_id=" + url_encode(client_id);
  url += "&redirect_uri=" + url_encode(redirect);
  url += "&response_type=id_token";
  url += "&scope=openid%20email%20profile";
  url += "&nonce=" + url_encode(nonce);
  url += "&prompt=select_account";
  url += "&state=" + url_encode(state);
  return url;
}

bool id_token_carries_nonce(std::string_view token, std::string_view nonce) {
  // Without this, an empty expectation would match a token whose nonce is "".
  if (nonce.empty()) return false;
  std::size_t first = token.find('.');
  if (first == std::string_view::npos) return false;
  std::size_t second = token.find('.', first + 1);
  // Exactly two dots: "a.b.c" has them at 1 and 3, so the payload is the one character from 2.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return false;

  auto payload = base64url_decode(token.substr(first + 1, second - first - 1));
  if (!payload) return false;
  // With exceptions off, a parse failure gives a discarded value, which the object test below
  // turns away.
  json claims = json::parse(*payload, nullptr, /*allow_exceptions=*/false);
  if (!claims.is_object()) return false;
  auto it = claims.find("nonce");
  if (it == claims.end() || !it->is_string()) return false;
  return it->get_ref<const std::string&>() == nonce;
}

}  // namespace quorix::oauth
