/*
 * Runs complete sign-ins with a fake browser in place of the real one. run_google_sign_in starts a
 * listener and passes the authorization URL to FakeBrowser, which reads the nonce, state and port
 * from it and, on a thread of its own, loads the bridge page and posts a token or an error back.
 * Tests then compare the result with the URL the browser recorded. A sign-in whose browser fails
 * to open leaves its listener running for a while, so tests that reuse a port depend on the order
 * of the runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "google_oauth/listener.h"
#include "google_oauth/sign_in.h"
#include "google_oauth/text.h"
#include "raw_client.h"
#include "token_helpers.h"

using namespace quorix;
using namespace quorix::oauth;
using namespace std::chrono_literals;
using oauth_test::jwt_with_nonce;

namespace {

// parse_query_map leaves values encoded, so they are decoded here. A missing key gives an empty
// string. Without a "?" find returns npos, npos + 1 wraps to 0, and the whole string is taken as
// the query.
std::string query_value(const std::string& url, const std::string& key) {
  auto q = parse_query_map(url.substr(url.find('?') + 1));
  return q.count(key) ? url_decode(q[key]) : std::string();
}

std::uint16_t port_of(const std::string& redirect) {  // "http://127.0.0.1:PORT/"
  return static_cast<std::uint16_t>(std::stoi(redirect.substr(17)));
}

// Plays the browser: loads the bridge page from the redirect URI, then posts
// what Google would have put in the fragment, as the bridge page's form does.
class FakeBrowser : public Opener {
 public:
  // Nothing reports success but never visits the listener, and FailToOpen returns an error. The
  // other three come back with a /done request.
  enum class Mode { SignIn, WrongNonce, Deny, Nothing, FailToOpen };
  explicit FakeBrowser(Mode m = Mode::SignIn) : mode(m) {}
  // The threads write to bridge_seen through this object, so they must end before its members are
  // destroyed.
  ~FakeBrowser() override {
    for (auto& t : threads) t.join();
  }

  // Records the URL in every mode, including the failing one, so that a test can still find the
  // port. The requests run on a separate thread, so this call returns without waiting for the
  // listener's answers.
  Status open_url(const std::string& url) override {
    std::lock_guard<std::mutex> g(mu);
    urls.push_back(url);
    if (mode == Mode::FailToOpen) return Error{"no browser here"};
    if (mode == Mode::Nothing) return Status{};
    std::string nonce = query_value(url, "nonce"), state = query_value(url, "state");
    std::uint16_t port = port_of(query_value(url, "redirect_uri"));
    std::string body;
    // WrongNonce appends an "x" to the nonce, giving a well-formed token that belongs to another
    // sign-in. The state added below is right in each case, so the listener takes the request as
    // the end of this sign-in.
    if (mode == Mode::Deny) body = "error=access_denied&error_description=";
    else body = "id_token=" + url_encode(jwt_with_nonce(mode == Mode::WrongNonce ? nonce + "x" : nonce));
    body += "&state=" + url_encode(state);
    // The port and body are captured by value because they are locals, gone once open_url returns.
    threads.emplace_back([this, port, body] {
      // Set before the post that completes the sign-in, so a test can read it as soon as a token
      // has been returned.
      bridge_seen = rawnet::exchange(port, "GET / HTTP/1.1\r\n\r\n").find("Signing you in") != std::string::npos;
      rawnet::exchange(port,
                       "POST /done HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    return Status{};
  }

  Mode mode;
  // Held by open_url while it changes urls and threads. The tests read urls without it, after
  // run_google_sign_in has returned.
  std::mutex mu;
  std::vector<std::string> urls;
  std::vector<std::thread> threads;
  // Atomic because the browser thread writes it and the test thread reads it.
  std::atomic<bool> bridge_seen{false};
};

// The authorization endpoint is never contacted, as FakeBrowser just reads the URL's parameters.
// Port 0 leaves the choice to the system, so tests do not collide.
SignInOptions test_options(std::uint16_t port = 0) {
  SignInOptions o;
  o.client_id = "1234567890123-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
  o.authorization_endpoint = "https://accounts.example.test/o/oauth2/v2/auth";
  o.port = port;
  o.listener_lifetime = 20s;
  // Longer than the listener's lifetime, so the listener's own time-out message arrives before
  // this wait runs out.
  o.wait = 25s;
  o.receive_timeout = 2s;
  o.poll_interval = 20ms;
  return o;
}

// Waits until nothing listens on `port` any more (at most 30 s).
bool port_freed(std::uint16_t port) {
  // 1500 tries 20 ms apart make the 30 s. The probing listener is a temporary, gone before the
  // function returns, so it does not hold the port itself.
  for (int i = 0; i < 1500; ++i, std::this_thread::sleep_for(20ms))
    if (net::listen_loopback(port, 1).ok()) return true;
  return false;
}

TEST(SignIn, ReturnsTheTokenThatCarriesTheNonceItSent) {
  FakeBrowser browser;
  auto r = run_google_sign_in(browser, test_options());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(browser.urls.size(), 1u);
  const std::string& url = browser.urls[0];
  std::string nonce = query_value(url, "nonce"), state = query_value(url, "state");
  // The helper puts nothing variable but the nonce into a token, so equal strings mean the token
  // carries the nonce from the URL.
  EXPECT_EQ(r.value(), jwt_with_nonce(nonce));
  EXPECT_TRUE(browser.bridge_seen);

  // The listener's port is the system's choice; the rest is fixed.
  const std::string port = std::to_string(port_of(query_value(url, "redirect_uri")));
  // Port, nonce and state are taken from the URL itself, so this pins the fixed parts, the order
  // and the encoding. The checks below cover the length of the random values and that they differ.
  EXPECT_EQ(url,
            "https://accounts.example.test/o/oauth2/v2/auth"
            "?client_id=1234567890123-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                port +
                "%2F&response_type=id_token&scope=openid%20email%20profile"
                "&nonce=" +
                nonce + "&prompt=select_account&state=" + state);
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_EQ(state.size(), 32u);
  EXPECT_NE(nonce, state);
}

TEST(SignIn, TwoSignInsInARowOnTheSamePortEachGetAFreshNonce) {
  FakeBrowser browser;
  auto first = run_google_sign_in(browser, test_options());
  ASSERT_EQ(browser.urls.size(), 1u);
  const std::uint16_t port = port_of(query_value(browser.urls[0], "redirect_uri"));
  // Reuses the port straight after the first sign-in, so it also needs the first listener to have
  // let go of it by then.
  auto second = run_google_sign_in(browser, test_options(port));
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(first.value(), second.value());
  EXPECT_EQ(query_value(browser.urls[0], "redirect_uri"), "http://127.0.0.1:" + std::to_string(port) + "/");
}

TEST(SignIn, ReportsWhatWentWrong) {
  struct Case {
    std::string name;
    FakeBrowser::Mode mode;
    std::string error;
  } cases[] = {
      {"token for another nonce", FakeBrowser::Mode::WrongNonce, std::string(kUnverifiedText)},
      {"Google says no", FakeBrowser::Mode::Deny,
       "Google blocked this sign-in (app is likely in Testing mode). In Google Cloud → OAuth consent screen, add "
       "your Gmail under Test users, or set the app to In production. Or sign in with email/password in Quorix AI."},
      {"nobody comes back", FakeBrowser::Mode::Nothing, std::string(kTimedOutText)},
      {"no browser", FakeBrowser::Mode::FailToOpen, "Could not open browser: no browser here"},
  };
  for (const auto& c : cases) {
    FakeBrowser browser(c.mode);
    SignInOptions o = test_options();
    // Makes the row where nobody comes back end after half a second. It must still leave the
    // browser thread time to answer in the first two rows. The listener left by the last row holds
    // a port of its own and disturbs no other row.
    o.listener_lifetime = 500ms;
    auto r = run_google_sign_in(browser, o);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(SignIn, WaitEndsWhenTheListenerIsGoneEvenIfItsOwnWaitIsLonger) {
  FakeBrowser browser(FakeBrowser::Mode::Nothing);
  SignInOptions o = test_options();
  o.listener_lifetime = 300ms;
  o.wait = 10min;  // the listener's time-out message ends the wait, not this
  auto r = run_google_sign_in(browser, o);
  EXPECT_EQ(r.error(), kTimedOutText);
}

TEST(SignIn, ABusyPortFailsAtOnceWithoutOpeningTheBrowser) {
  // Keeps the port occupied until the test ends.
  auto holder = net::listen_loopback(0, 1);
  std::uint16_t port = net::local_port(holder.value()).value();
  FakeBrowser browser;
  auto r = run_google_sign_in(browser, test_options(port));
  ASSERT_FALSE(r.ok());
  // The system's reason stands between this prefix and the advice checked below. It differs
  // between platforms, so it is not compared.
  std::string prefix = "Could not start sign-in helper on port " + std::to_string(port) + ": ";
  EXPECT_EQ(r.error().substr(0, prefix.size()), prefix);
  EXPECT_NE(r.error().find(". Close anything using that port and try again, or use email."), std::string::npos);
  // Shows that the port is bound before the browser is asked to open anything.
  EXPECT_TRUE(browser.urls.empty());
}

TEST(SignIn, AListenerLeftBehindByAFailedOpenHoldsThePortUntilItEnds) {
  FakeBrowser broken(FakeBrowser::Mode::FailToOpen);
  SignInOptions o = test_options();
  // Long enough for the second attempt below to find the port still taken, short enough not to
  // slow the test much.
  o.listener_lifetime = 800ms;
  EXPECT_EQ(run_google_sign_in(broken, o).error(), "Could not open browser: no browser here");
  ASSERT_EQ(broken.urls.size(), 1u);
  o.port = port_of(query_value(broken.urls[0], "redirect_uri"));

  FakeBrowser browser;
  // Has to follow the failed open at once, while the first listener's 800 ms are still running.
  auto busy = run_google_sign_in(browser, o);
  ASSERT_FALSE(busy.ok());
  EXPECT_NE(busy.error().find("Could not start sign-in helper on port " + std::to_string(o.port)), std::string::npos);

  // The lingering listener lets go of the port when its lifetime is over.
  ASSERT_TRUE(port_freed(o.port));
  // Uses the same 800 ms lifetime, so the browser has to return within it.
  auto later = run_google_sign_in(browser, o);
  EXPECT_TRUE(later.ok()) << later.error();
}

#ifdef _WIN32
// On Windows a second socket with SO_REUSEADDR may bind an address that is
// already bound unless the first one asked for it exclusively.
TEST(SignInListener, NoOtherSocketCanTakeTheAddress) {
  auto listener = net::listen_loopback(0, 1);
  ASSERT_TRUE(listener.ok()) << listener.error();
  SOCKET s = static_cast<SOCKET>(listener.value().get());
  BOOL exclusive = FALSE;
  int len = sizeof exclusive;
  ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive), &len), 0);
  EXPECT_TRUE(exclusive);

  sockaddr_in addr{};
  int addr_len = sizeof addr;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&addr), &addr_len), 0);
  SOCKET thief = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  BOOL reuse = TRUE;
  setsockopt(thief, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
  EXPECT_EQ(bind(thief, reinterpret_cast<sockaddr*>(&addr), sizeof addr), SOCKET_ERROR);
  closesocket(thief);
}
#endif

// The command's settings, checked without binding the fixed port 8765, which
// another sign-in on this machine may hold at any moment.
TEST(SignInCommand, TheBuiltInSettingsReachTheAuthorizationRequest) {
  SignInOptions o = default_sign_in_options();
  EXPECT_EQ(o.port, 8765);
  EXPECT_EQ(o.listener_lifetime, 180s);
  // Five seconds more than the listener's lifetime, which leaves room for its time-out message to
  // arrive.
  EXPECT_EQ(o.wait, 185s);
  EXPECT_EQ(o.receive_timeout, 10s);
  EXPECT_EQ(o.poll_interval, 120ms);

  // Just the port and lifetime change; the client ID and endpoint stay as built in, since they are
  // what the URL is checked for.
  o.port = 0;
  o.listener_lifetime = 20s;
  // Failing to open still records the URL and ends the sign-in at once, without a token.
  FakeBrowser browser(FakeBrowser::Mode::FailToOpen);
  EXPECT_EQ(run_google_sign_in(browser, o).error(), "Could not open browser: no browser here");
  ASSERT_EQ(browser.urls.size(), 1u);
  const std::string& url = browser.urls[0];
  EXPECT_EQ(url.substr(0, url.find('?')), EXPECTED_OAUTH_AUTH_ENDPOINT);
  EXPECT_EQ(query_value(url, "client_id"), EXPECTED_OAUTH_CLIENT_ID);
  // End the lingering listener the way a browser would.
  rawnet::exchange(port_of(query_value(url, "redirect_uri")),
                   "GET /done?error=cancelled&state=" + query_value(url, "state") + " HTTP/1.1\r\n\r\n");
}

}  // namespace
