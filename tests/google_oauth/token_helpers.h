// Unsigned JWTs shaped like Google's, for tests: only the payload matters here.
#pragma once

#include <string>

#include "core/base64.h"
#include "core/json.h"

namespace oauth_test {

// Swaps the two characters of plain base64 that differ in the URL-safe alphabet and, unless
// padding is asked for, drops the trailing "=".
inline std::string base64url(const std::string& bytes, bool padded = false) {
  std::string s = quorix::base64_encode(bytes);
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  if (!padded)
    while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

// The header and the signature segment are fixed, so two tokens differ just in their payload.
inline std::string jwt_with_payload(const std::string& payload, bool padded = false) {
  return base64url(R"({"alg":"RS256","kid":"test"})") + "." + base64url(payload, padded) + ".c2lnbmF0dXJl";
}

inline std::string jwt_with_nonce(const std::string& nonce) {
  return jwt_with_payload(
      quorix::json({{"iss", "https://accounts.google.com"}, {"nonce", nonce}, {"email", "a@b.test"}}).dump());
}

}  // namespace oauth_test
