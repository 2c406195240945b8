/*
 * Checks the parts of the sign-in that can be tested without starting a browser: the authorization
 * URL, the random tokens, the nonce check on an ID token and the default options. Expected results
 * are mostly written out in full, so a change of format shows up as a failure here. The tests do
 * not depend on each other, but the last one sets two environment variables and leaves them set
 * for the rest of the process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "google_oauth/authorization.h"
#include "google_oauth/sign_in.h"
#include "token_helpers.h"

using namespace quorix::oauth;
using oauth_test::base64url;
using oauth_test::jwt_with_nonce;
using oauth_test::jwt_with_payload;

namespace {

// The whole string is compared, so parameter order and escaping are fixed too: the spaces in the
// scope must become %20, not +, and the colons and slashes of the redirect address are escaped.
TEST(AuthorizationUrl, CarriesTheSixParametersAndTheState) {
  EXPECT_EQ(authorization_url("https://accounts.google.com/o/oauth2/v2/auth",
                              "1234567890123-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com",
                              redirect_uri(8765), "00ff", "s1"),
            "https://accounts.google.com/o/oauth2/v2/auth"
            "?client_id=1234567890123-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A8765%2F&response_type=id_token&scope=openid%20email%20profile"
            "&nonce=00ff&prompt=select_account&state=s1");
}

TEST(RandomToken, Is128BitsOfHexAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto t = random_token();
    ASSERT_TRUE(t.ok()) << t.error();
    // 32 hex digits of 4 bits each make the 128 bits.
    ASSERT_EQ(t.value().size(), 32u);
    EXPECT_EQ(t.value().find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(t.value());
  }
  // The set drops duplicates, so a single repeat would leave 199.
  EXPECT_EQ(seen.size(), 200u);
}

// Each refused row breaks one condition. The nonce with a "0" appended shows that a matching
// prefix is not enough, and the "+" put into the payload is a character that base64url does not
// have.
TEST(NonceCheck, PassesOnlyAThreeSegmentTokenWhosePayloadObjectCarriesTheNonce) {
  const std::string n = "8f14e45fceea167a5a36dedd4bea2543";
  std::string payload = R"({"nonce":")" + n + R"(","sub":"1"})";
  std::string head = base64url(R"({"alg":"RS256"})");
  struct Case {
    std::string name, token;
    bool passes;
  } cases[] = {
      {"unpadded payload", jwt_with_nonce(n), true},
      {"padded payload", jwt_with_payload(payload, /*padded=*/true), true},
      {"empty signature", head + "." + base64url(payload) + ".", true},
      {"other nonce", jwt_with_nonce(n + "0"), false},
      {"nonce in upper case", jwt_with_nonce("8F14E45FCEEA167A5A36DEDD4BEA2543"), false},
      {"no nonce", jwt_with_payload(R"({"sub":"1"})"), false},
      {"numeric nonce", jwt_with_payload(R"({"nonce":8})"), false},
      {"payload is an array", jwt_with_payload("[\"" + n + "\"]"), false},
      {"payload is a string", jwt_with_payload("\"" + n + "\""), false},
      {"payload is not JSON", jwt_with_payload("nonce=" + n), false},
      {"two segments", head + "." + base64url(payload), false},
      {"four segments", jwt_with_nonce(n) + ".x", false},
      {"standard alphabet", head + "." + std::string(base64url(payload)).replace(3, 1, "+") + ".s", false},
      {"empty token", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(id_token_carries_nonce(c.token, n), c.passes) << c.name;
  // An empty expected nonce is refused even though the token's nonce equals it, so a nonce left
  // unset can't match.
  EXPECT_FALSE(id_token_carries_nonce(jwt_with_nonce(""), ""));
}

TEST(DefaultSignInOptions, AreTheCompiledInSettingsWhateverTheEnvironment) {
#ifdef _WIN32
  _putenv_s("QUORIX_OAUTH_CLIENT_ID", "evil");
  _putenv_s("QUORIX_OAUTH_AUTH_ENDPOINT", "https://evil.test/");
#else
  setenv("QUORIX_OAUTH_CLIENT_ID", "evil", 1);
  setenv("QUORIX_OAUTH_AUTH_ENDPOINT", "https://evil.test/", 1);
#endif
  // Called only after the variables are set, so a lookup in the environment would show in the two
  // comparisons below.
  SignInOptions o = default_sign_in_options();
  EXPECT_EQ(o.client_id, EXPECTED_OAUTH_CLIENT_ID);
  EXPECT_EQ(o.authorization_endpoint, EXPECTED_OAUTH_AUTH_ENDPOINT);
  EXPECT_EQ(o.port, 8765);
  EXPECT_EQ(o.listener_lifetime, std::chrono::seconds(180));
  EXPECT_EQ(o.wait, std::chrono::seconds(185));
}

}  // namespace
