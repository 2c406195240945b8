/*
 * Checks the text functions behind the sign-in against exact byte strings, without sockets or
 * threads. Together they turn a raw request into an outcome: the path is cut out, its query is
 * split into pairs, values are decoded, and an error code and description become a message for the
 * user. Splitting has to come before decoding, or an escaped "&" inside a value would be taken for
 * a separator.
 */
#include <gtest/gtest.h>

#include "google_oauth/listener.h"
#include "google_oauth/text.h"

using namespace quorix::oauth;

namespace {

// The Deny row in sign_in_test.cpp spells out the same wording, so a change to the message has to
// be made in both places.
const std::string kBlocked =
    "Google blocked this sign-in (app is likely in Testing mode). In Google Cloud → OAuth consent screen, add your "
    "Gmail under Test users, or set the app to In production. Or sign in with email/password in Quorix AI.";
// Names port 8765, the one default_sign_in_options() sets, so the two have to change together.
const std::string kRedirect =
    "Google rejected the redirect URI. Add exactly http://127.0.0.1:8765/ under the Web OAuth client → Authorized "
    "redirect URIs, then try again. Or use email/password.";

// Works on bytes, not characters: "é" is two bytes in UTF-8 and gives two escapes, with upper-case
// digits. A space becomes "%20", never "+". The last row passes a length because its zero byte
// would otherwise end the literal.
TEST(UrlEncode, KeepsUnreservedAndEscapesEveryOtherByte) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a b", "a%20b"},
      {"é", "%C3%A9"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"http://127.0.0.1:8765/", "http%3A%2F%2F127.0.0.1%3A8765%2F"},
      {"a+b&c=d?e#f%", "a%2Bb%26c%3Dd%3Fe%23f%25"},
      {std::string("\0\xff", 2), "%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_encode(c.in), c.out) << c.in;
}

// Escapes are decoded once and the result is not scanned again, so "%2B" gives a plus and not a
// space. In "%%41" the first "%" has no two hex digits after it and stays, then "%41" gives "A".
// Bytes that do not form valid UTF-8 are replaced by U+FFFD, as with a lone "%e9".
TEST(UrlDecode, DecodesEscapesAndPlusAndLeavesMalformedEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"%41", "A"},
      {"%4", "%4"},
      {"%", "%"},
      {"%zz", "%zz"},
      {"%+5", "% 5"},  // the "+" after a stray "%" is still a space
      {"%1é", "%1é"},
      {"%é1", "%é1"},
      {"%C3%A9", "é"},
      {"%c3%a9", "é"},
      {"%e9", "\xEF\xBF\xBD"},
      {"a+b", "a b"},
      {"%2B", "+"},
      {"%2B+", "+ "},
      {"%%41", "%A"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is three invalid bytes
      {"%F0%9F%98", "\xEF\xBF\xBD"},                          // one truncated sequence, one replacement
      {"%00", std::string(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(url_decode(c.in), c.out) << c.in;
}

TEST(CleanDisplayText, DropsControlCharactersAndCapsLength) {
  // Just the escape character itself is removed; the printable "[31m" after it stays as harmless
  // text.
  EXPECT_EQ(clean_display_text("bad\r\nthing\t\x1b[31m\x7f", 100), "badthing[31m");
  EXPECT_EQ(clean_display_text("a\xC2\x85z", 100), "az");            // U+0085 (C1)
  EXPECT_EQ(clean_display_text("caf\xC3\xA9", 100), "caf\xC3\xA9");  // é stays
  // The ellipsis comes on top of the limit: three characters are kept and it follows them.
  EXPECT_EQ(clean_display_text("abcdef", 3), "abc…");
  // The limit counts characters, not bytes: these are six bytes but fit a limit of 3.
  EXPECT_EQ(clean_display_text("ééé", 3), "ééé");
  // Control characters are dropped before counting, so nothing is left over here and no ellipsis
  // appears.
  EXPECT_EQ(clean_display_text("ab\n\n", 2), "ab");
}

// Without a second word on the first line the path falls back to "/". That is why the listener
// answers a one-word or empty request with the bridge page. An empty first line counts as the
// first line; the next one is not tried.
TEST(RequestPath, TakesTheSecondWordOfTheFirstLine) {
  struct Case {
    std::string request, path;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "/"},
      {"GET /?x=1 HTTP/1.1\r\n", "/?x=1"},
      {"GET /favicon.ico HTTP/1.1", "/favicon.ico"},
      {"GET \t  /done?a=b\tHTTP/1.1\r\n", "/done?a=b"},
      {"GET\xC2\xA0/nbsp\xE3\x80\x80HTTP/1.1", "/nbsp"},  // no-break and ideographic spaces split words
      {"  GET   /lead  ", "/lead"},
      {"GET /cr\r\r\n", "/cr"},
      {"", "/"},
      {"\r\nGET /second-line HTTP/1.1", "/"},
      {"HELLO\r\n\r\n", "/"},
      {"GET /done?x=\xff HTTP/1.1", "/done?x=\xEF\xBF\xBD"},  // invalid UTF-8 becomes U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(request_path(c.request), c.path) << c.request;
}

TEST(ParseQueryMap, SplitsAtAmpersandAndFirstEqualsLaterKeysWin) {
  using Map = std::map<std::string, std::string>;
  // Even empty input yields one pair with an empty key, so the map is not empty.
  EXPECT_EQ(parse_query_map(""), (Map{{"", ""}}));
  EXPECT_EQ(parse_query_map("a=1&&b"), (Map{{"a", "1"}, {"", ""}, {"b", ""}}));
  EXPECT_EQ(parse_query_map("error=a=b"), (Map{{"error", "a=b"}}));
  EXPECT_EQ(parse_query_map("id_token=1&id_token=2"), (Map{{"id_token", "2"}}));
  EXPECT_EQ(parse_query_map("k=%41+b"), (Map{{"k", "%41+b"}}));  // values stay encoded
  // Keys are compared with their case, unlike the error codes in the next test.
  EXPECT_EQ(parse_query_map("ID_TOKEN=x").count("id_token"), 0u);
}

// Code and description are both searched, ignoring case. The blocked test runs first, then the
// redirect test, and what remains gets the general message, with the description after a colon if
// there is one. The Kelvin sign literal is split because the "E" after "\xAA" would otherwise be
// read as another digit of the escape.
TEST(GoogleErrorMessage, MapsCodesAndDescriptions) {
  struct Case {
    std::string code, description, message;
  } cases[] = {
      {"access_denied", "", kBlocked},
      {"ACCESS_BLOCKED", "", kBlocked},
      {"x", "HTTP 403", kBlocked},
      {"org_internal", "Blocked by policy", kBlocked},
      {"x",
       "BLOC\xE2\x84\xAA"
       "ED",
       kBlocked},  // Kelvin sign lower-cases to "k"
      {"invalid_request", "", kRedirect},
      {"x", "Bad redirect_uri given", kRedirect},
      {"access_denied", "redirect_uri", kBlocked},  // the blocked test comes first
      {"Bad", "Some Thing", "Google sign-in failed (Bad: Some Thing). Try email/password instead."},
      {"unknown_error", "", "Google sign-in failed (unknown_error). Try email/password instead."},
      {"missing_id_token", "", "Google sign-in failed (missing_id_token). Try email/password instead."},
      {"a=b", "", "Google sign-in failed (a=b). Try email/password instead."},
  };
  for (const auto& c : cases) EXPECT_EQ(google_error_message(c.code, c.description), c.message) << c.code;
}

}  // namespace
