// The sign-in pages in a real browser: Debian's Chromium, driven headless by
// playwright-core, plays the system browser that the opener starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/base64.h"
#include "core/json.h"
#include "google_oauth/listener.h"
#include "google_oauth/sign_in.h"
#include "google_oauth/text.h"
#include "opener/opener.h"
#include "raw_client.h"
#include "token_helpers.h"

// POSIX leaves this declaration to the program. LocalCloud passes it on, so that node starts with
// the test's own environment.
extern char** environ;

using namespace quorix;
using namespace quorix::oauth;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kSource = QUORIX_SOURCE_DIR;
const fs::path kDriver = kSource / "tests/google_oauth/browser/open.mjs";

// Without a "?" in the URL, find gives npos, and npos + 1 wraps to 0, so the whole string is read
// as the query. A missing key gives an empty string.
std::string query_value(const std::string& url, const std::string& key) {
  auto q = parse_query_map(url.substr(url.find('?') + 1));
  return q.count(key) ? url_decode(q[key]) : std::string();
}

// The system opener's way of starting a program, pointed at Chromium; it can
// rewrite the authorization URL into what Google would redirect to.
class Chromium : public Opener {
 public:
  // Without a rewrite the browser gets the URL unchanged, as the test against LocalCloud needs.
  explicit Chromium(std::function<std::string(const std::string&)> rewrite = nullptr) : rewrite_(std::move(rewrite)) {
    // mkdtemp fills in the X's in place, so this must be a writable array. Each browser gets a
    // folder of its own, so one never reads another's result.json.
    char tmpl[] = "/tmp/oauth-browser-XXXXXX";
    dir_ = mkdtemp(tmpl);
    program_ = make_program_opener({"node", kDriver.string(), (dir_ / "result.json").string()});
  }
  // The result file goes with the folder, so call seen() while the object is alive.
  ~Chromium() override { fs::remove_all(dir_); }

  Status open_url(const std::string& url) override {
    // Kept as it was before the rewrite, so that a test can read the nonce the sign-in really
    // sent.
    opened = url;
    return program_->open_url(rewrite_ ? rewrite_(url) : url);
  }

  // What the browser saw, once it has finished.
  json seen() {
    fs::path file = dir_ / "result.json";
    // The result file's appearance is the signal that the browser is done; 600 rounds of 100 ms
    // wait about a minute for it.
    for (int i = 0; i < 600 && !fs::exists(file); ++i) std::this_thread::sleep_for(100ms);
    std::ifstream in(file);
    // With exceptions turned off, a missing or malformed file gives a discarded value instead of
    // throwing here.
    return json::parse(in, nullptr, false);
  }

  std::string opened;

 private:
  std::function<std::string(const std::string&)> rewrite_;
  fs::path dir_;
  std::unique_ptr<Opener> program_;
};

// Port 0 lets the system pick a free port, so a test doesn't depend on a fixed one; the redirect
// address must then be read from the URL. The default endpoint is a reserved test name, which
// redirect_with replaces before the browser sees it.
SignInOptions options(
    std::string endpoint = "https://accounts.example.test/o/oauth2/v2/auth",
    std::string client_id = "1234567890123-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com") {
  SignInOptions o;
  o.client_id = std::move(client_id);
  o.authorization_endpoint = std::move(endpoint);
  o.port = 0;
  o.listener_lifetime = 90s;
  o.wait = 95s;
  return o;
}

// Google's redirect back to us, built from the request we sent.
std::function<std::string(const std::string&)> redirect_with(
    std::function<std::string(const std::string& url)> fragment) {
  // For port 8765 and an error this gives the loopback address with that port, then
  // "/#error=access_denied&state=...". A browser doesn't send the part after "#" to the server, so
  // the page itself has to pass it on. The fragment function is captured by value because the
  // returned function outlives this call.
  return [fragment](const std::string& url) { return query_value(url, "redirect_uri") + "#" + fragment(url); };
}

void expect_clean_history(const json& seen) {
  // Checked first because [] on a const object needs the key to exist. A failed ASSERT leaves only
  // this helper; the calling test goes on.
  ASSERT_TRUE(seen.contains("history")) << seen.dump();
  for (const auto& entry : seen["history"]) {
    EXPECT_EQ(entry.get<std::string>().find("id_token"), std::string::npos) << entry;
    EXPECT_EQ(entry.get<std::string>().find("state="), std::string::npos) << entry;
  }
}

// A skip in SetUp also keeps the test body from running, so a machine without Chromium or the npm
// packages reports skipped tests, not failures.
class BrowserSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "no /usr/bin/chromium";
    if (!fs::exists(kSource / "tests/google_oauth/browser/node_modules/playwright-core"))
      GTEST_SKIP() << "run npm ci in tests/google_oauth/browser";
  }
};

// The fragment is built from the nonce and state of the request itself, so both match. The
// additional authuser parameter must not disturb the sign-in.
TEST_F(BrowserSignIn, BridgePageHandsTheTokenFromTheFragmentToTheListener) {
  Chromium browser(redirect_with([](const std::string& url) {
    return "id_token=" + oauth_test::jwt_with_nonce(query_value(url, "nonce")) + "&state=" + query_value(url, "state") +
           "&authuser=0";
  }));
  auto r = run_google_sign_in(browser, options());
  ASSERT_TRUE(r.ok()) << r.error();
  // Builds the token a second time from the nonce sent, so the result must be exactly what the
  // fragment carried.
  EXPECT_EQ(r.value(), oauth_test::jwt_with_nonce(query_value(browser.opened, "nonce")));
  json seen = browser.seen();
  EXPECT_EQ(seen.value("heading", ""), "Signed in") << seen.dump();
  expect_clean_history(seen);
}

TEST_F(BrowserSignIn, ErrorInTheFragmentBecomesTheMappedText) {
  Chromium browser(
      redirect_with([](const std::string& url) { return "error=access_denied&state=" + query_value(url, "state"); }));
  auto r = run_google_sign_in(browser, options());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), google_error_message("access_denied", ""));
  EXPECT_EQ(browser.seen().value("heading", ""), "Sign-in failed");
}

// The state is right and only the nonce is foreign, so the refusal has to come from the nonce
// check. The page must report the failure as well, not just the caller.
TEST_F(BrowserSignIn, ATokenForAnotherSignInIsNotShownAsSignedIn) {
  Chromium browser(redirect_with([](const std::string& url) {
    return "id_token=" + oauth_test::jwt_with_nonce("someone-elses-nonce") + "&state=" + query_value(url, "state");
  }));
  auto r = run_google_sign_in(browser, options());
  EXPECT_EQ(r.error(), kUnverifiedText);
  EXPECT_EQ(browser.seen().value("heading", ""), "Sign-in failed");
}

// The local stand-in for the cloud services, with its OAuth endpoint.
class LocalCloud {
 public:
  // Starts the server with its standard output on a pipe and waits for the first line, a JSON
  // object with its addresses. Both ports are given as 0, so the real ones are known only from
  // that line. If a step fails, info does not become an object and ok() is false.
  LocalCloud() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string main = (kSource / "localcloud/src/main.js").string();
    std::vector<std::string> args = {"node", main, "--port-http", "0", "--port-https", "0"};
    // These pointers refer to the strings in args, which must therefore stay alive and unchanged
    // until the spawn. The list has to end in a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, "node", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its write end: otherwise, if node exits without printing a line, the
    // read below would never see the end of the pipe and would hang.
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      return;
    }
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fds[0]);
    info = json::parse(line, nullptr, false);
  }
  ~LocalCloud() {
    // The guard matters: kill with -1 would signal every process this user may signal. The waitpid
    // then reaps the child, so no server outlives its test.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return info.is_object() && info.contains("oauth"); }

  // POST {admin}/oauth with a JSON body; gives the status line.
  std::string set_oauth(const json& body) {
    std::string admin = info["admin"];  // http://127.0.0.1:PORT/__admin
    // The scheme, the loopback address and the colon take 17 characters. From "40123/__admin" stoi
    // reads 40123 and stops at the slash. Needs ok() to hold first.
    auto port = static_cast<std::uint16_t>(std::stoi(admin.substr(17)));
    std::string text = body.dump();
    std::string raw = rawnet::exchange(port,
                                       "POST /__admin/oauth HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                       "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                           std::to_string(text.size()) + "\r\n\r\n" + text);
    // A reply without a line end is returned whole, as find then gives npos.
    return raw.substr(0, raw.find("\r\n"));
  }

  json info;

 private:
  pid_t pid_ = -1;
};

TEST_F(BrowserSignIn, WholeRoadThroughTheLocalCloudsAuthorizationEndpoint) {
  if (!fs::exists(kSource / "localcloud/node_modules")) GTEST_SKIP() << "run npm ci in localcloud";
  LocalCloud cloud;
  ASSERT_TRUE(cloud.ok()) << cloud.info.dump();
  SignInOptions o = options(cloud.info["oauth"], cloud.info["oauthClientId"]);

  {
    // No rewrite here: the browser really visits the endpoint, which does the redirect itself.
    Chromium browser;
    auto r = run_google_sign_in(browser, o);
    ASSERT_TRUE(r.ok()) << r.error() << "\n" << browser.seen().dump();
    std::string token = r.value();
    auto dot = token.find('.');
    // Cuts out the middle segment: in "aa.bbbb.cc" the dots are at 2 and 7, so 4 characters are
    // taken from position 3.
    auto payload = base64url_decode(token.substr(dot + 1, token.find('.', dot + 1) - dot - 1));
    ASSERT_TRUE(payload.has_value());
    json claims = json::parse(*payload);
    EXPECT_EQ(claims["email"], "google.tester@example.test");
    EXPECT_EQ(claims["aud"], cloud.info["oauthClientId"]);
    json seen = browser.seen();
    EXPECT_EQ(seen.value("heading", ""), "Signed in") << seen.dump();
    expect_clean_history(seen);
  }
  {
    // Changes how the running server answers, so this part comes after the successful sign-in. The
    // status is asserted because the run below means nothing if the switch was refused.
    ASSERT_EQ(cloud.set_oauth({{"mode", "access_denied"}}), "HTTP/1.1 200 OK");
    Chromium browser;
    auto r = run_google_sign_in(browser, o);
    EXPECT_EQ(r.error(), google_error_message("access_denied", ""));
    EXPECT_EQ(browser.seen().value("heading", ""), "Sign-in failed");
  }
}

}  // namespace
