/*
 * Drives the redirect listener over real loopback connections and checks both the page a browser
 * would get and the outcome the waiting side receives. Each test starts a Running, which binds a
 * port the system chooses and serves it on its own thread; the test then sends raw requests
 * through rawnet and collects the outcome with result(). Other requests are answered and leave the
 * listener waiting, while a /done with the right state, or the deadline, ends it. Because result()
 * joins the thread, checks made after it can rely on serve_oauth_redirect having returned.
 */
#include <gtest/gtest.h>

#include <thread>

#include "google_oauth/listener.h"
#include "google_oauth/text.h"
#include "raw_client.h"
#include "token_helpers.h"

using namespace quorix;
using namespace quorix::oauth;
using namespace std::chrono_literals;
using oauth_test::jwt_with_nonce;

namespace {

const std::string kNonce = "0123456789abcdef0123456789abcdef";
const std::string kState = "fedcba9876543210fedcba9876543210";
// Must stay below kNonce: globals in one file are initialised in the order they are defined, and
// this one reads it.
const std::string kToken = jwt_with_nonce(kNonce);

// The defaults suit tests that finish with an accepted /done. Tests about time limits pass their
// own values, lifetime first.
ListenerOptions options(std::chrono::milliseconds lifetime = 60s, std::chrono::milliseconds receive = 5s) {
  ListenerOptions o;
  o.nonce = kNonce;
  o.state = kState;
  o.lifetime = lifetime;
  o.receive_timeout = receive;
  o.poll_interval = 20ms;
  return o;
}

// A listener on a free port, run on a thread the test joins.
class Running {
 public:
  // Binds before the thread starts, so the port is known and a client can connect as soon as the
  // constructor returns; until the thread accepts it, the connection waits in the backlog.
  explicit Running(ListenerOptions o) : channel_(ResultChannel::make()) {
    auto s = net::listen_loopback(0, 128);
    EXPECT_TRUE(s.ok()) << s.error();
    net::Socket sock = std::move(s).value();
    EXPECT_TRUE(net::set_nonblocking(sock).ok());
    // Has to be read here, because the next statement moves the socket into the thread.
    port = net::local_port(sock).value();
    // Hands over the sending half of the channel; the receiving half stays in channel_ for
    // result().
    thread_ = std::thread(serve_oauth_redirect, std::move(sock), std::move(channel_.first), std::move(o));
  }
  // Destroying a joinable std::thread terminates the process, so this join covers tests that
  // return early on a failed ASSERT. It can then block until the listener's lifetime is over.
  ~Running() {
    if (thread_.joinable()) thread_.join();
  }
  // The one message, once the thread has ended.
  std::optional<SignInResult> result() {
    // Empty if no message came within 30 s. The join after it has no limit of its own and lasts
    // until the listener returns.
    auto r = channel_.second.wait_for(30s);
    if (thread_.joinable()) thread_.join();
    return r;
  }
  std::uint16_t port = 0;

 private:
  std::pair<ResultChannel::Sender, ResultChannel::Receiver> channel_;
  std::thread thread_;
};

// The body must already be form-encoded. Content-Length is taken from its real size, so a test can
// cut the finished request short and leave the header promising more than arrives.
std::string post_done(const std::string& body) {
  return "POST /done HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }
// The request that completes a sign-in: matching state and a token with the expected nonce. The
// state is plain hex digits, so it needs no encoding.
std::string good_done() { return post_done("id_token=" + url_encode(kToken) + "&state=" + kState); }

// Checks what holds for every answer read through it: it parses, its Content-Length equals the
// bytes received, and it announces the close. An unparseable answer becomes an empty Response, so
// the caller's comparisons fail instead of crashing.
rawnet::Response expect_response(const std::string& raw) {
  auto r = rawnet::parse_response(raw);
  EXPECT_TRUE(r.has_value()) << raw;
  if (!r) return {};
  // operator[] yields an empty string for an absent header, so a missing header fails the
  // comparison too.
  EXPECT_EQ(r->headers["Content-Length"], std::to_string(r->body.size()));
  EXPECT_EQ(r->headers["Connection"], "close");
  return *r;
}

// An empty part is found in any string, so table rows with "" leave the body unchecked.
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// All rows go to one listener on purpose: the good /done at the end can succeed only if none of
// them ended it. The wrong state in the query is the right one with a "0" in front, so a
// comparison that looked just at the ending would let it through.
TEST(Listener, AnswersEveryRouteAndKeepsWaitingUntilAGoodDone) {
  Running l(options());
  struct Case {
    std::string name, request, status, body_part;
  } cases[] = {
      {"root", get("/"), "HTTP/1.1 200 OK", "Signing you in…"},
      {"root with query", get("/?x=1"), "HTTP/1.1 200 OK", "Signing you in…"},
      {"one word", "HELLO\r\n\r\n", "HTTP/1.1 200 OK", "Signing you in…"},
      {"icon", get("/favicon.ico"), "HTTP/1.1 404 Not Found", "Not Found"},
      {"done without query", get("/done"), "HTTP/1.1 404 Not Found", "Not Found"},
      {"no state", get("/done?id_token=" + kToken), "HTTP/1.1 400 Bad Request", "Bad Request"},
      {"wrong state", get("/done?error=access_denied&state=0" + kState), "HTTP/1.1 400 Bad Request", "Bad Request"},
      {"wrong state in a form", post_done("id_token=" + kToken + "&state=x"), "HTTP/1.1 400 Bad Request",
       "Bad Request"},
      {"form cut short", good_done().substr(0, good_done().size() - 10), "HTTP/1.1 400 Bad Request", "Bad Request"},
      {"oversized head", "GET / HTTP/1.1\r\nX-Pad: " + std::string(9000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", ""},
      {"oversized form", "POST /done HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", "HTTP/1.1 413 Payload Too Large", ""},
  };
  for (const auto& c : cases) {
    auto c_conn = rawnet::Client::connect(l.port);
    ASSERT_TRUE(c_conn) << c.name;
    c_conn->send(c.request);
    // The form lacks its last 10 bytes. Closing the sending side shows the listener that they will
    // not come, so it need not sit out its 5 s receive limit.
    if (c.name == "form cut short") c_conn->shutdown_write();
    auto r = expect_response(c_conn->read_all());
    EXPECT_EQ(r.status_line, c.status) << c.name;
    EXPECT_TRUE(contains(r.body, c.body_part)) << c.name;
    bool page = c.status.find("200") != std::string::npos;
    // Counted before the lookup below, since operator[] would insert the header and hide that it
    // was absent.
    EXPECT_EQ(r.headers.count("Content-Type"), page ? 1u : 0u) << c.name;
    if (page) {
      EXPECT_EQ(r.headers["Content-Type"], "text/html; charset=utf-8");
    }
  }
  // A reload of the bridge page still works, and so does an empty request.
  EXPECT_TRUE(contains(rawnet::exchange(l.port, get("/")), "Signing you in…"));
  {
    // Nothing is sent before the sending side closes, so the listener sees an empty request and
    // treats it like "/".
    auto c = rawnet::Client::connect(l.port);
    c->shutdown_write();
    EXPECT_TRUE(contains(c->read_all(), "Signing you in…"));
  }

  auto final_page = expect_response(rawnet::exchange(l.port, good_done()));
  EXPECT_TRUE(contains(final_page.body, "Signed in"));
  auto r = l.result();
  ASSERT_TRUE(r && r->ok()) << (r ? r->error() : "no message");
  EXPECT_EQ(r->value(), kToken);
  // Nothing listens any more.
  EXPECT_FALSE(rawnet::Client::connect(l.port).has_value());
}

// Each row needs its own listener, because every request here carries the right state and so ends
// the one it reaches. Failures also get status 200; just the page text and the result tell them
// apart from successes.
TEST(Listener, DoneRequestsDecideTheOutcomeAndThePage) {
  const std::string s = "&state=" + kState;
  // Decodes to the token followed by "+x y": "%2B" becomes a plus and the bare "+" a space. The
  // payload with the nonce is untouched, so the token is still accepted.
  const std::string plus_token = jwt_with_nonce(kNonce) + "%2Bx+y";  // in the signature segment
  struct Case {
    std::string name, request;
    bool ok;
    std::string text, page;
  } cases[] = {
      {"form post", good_done(), true, kToken, "Signed in"},
      {"query", get("/done?id_token=" + kToken + s), true, kToken, "Signed in"},
      {"escapes and plus", get("/done?id_token=" + plus_token + s), true, kToken + "+x y", "Signed in"},
      {"later token wins", get("/done?id_token=bad&id_token=" + kToken + s), true, kToken, "Signed in"},
      {"token wins over error", get("/done?error=access_denied&id_token=" + kToken + s), true, kToken, "Signed in"},
      {"token for another sign-in", post_done("id_token=" + jwt_with_nonce("other") + s), false,
       std::string(kUnverifiedText), "Sign-in failed"},
      {"empty token", get("/done?id_token=" + s), false, std::string(kUnverifiedText), "Sign-in failed"},
      {"capital key", get("/done?ID_TOKEN=" + kToken + s), false,
       "Google sign-in failed (unknown_error). Try email/password instead.", "Sign-in failed"},
      {"error from the bridge", post_done("error=missing_id_token&error_description=" + s), false,
       "Google sign-in failed (missing_id_token). Try email/password instead.", "Sign-in failed"},
      {"error in the query", get("/done?error=Bad&error_description=Some%20Thing" + s), false,
       "Google sign-in failed (Bad: Some Thing). Try email/password instead.", "Sign-in failed"},
      {"control characters and length", get("/done?error=E%0D%0A%1B&error_description=" + std::string(400, 'd') + s),
       false, "Google sign-in failed (E: " + std::string(300, 'd') + "…). Try email/password instead.",
       "Sign-in failed"},
  };
  // In the last row the three escaped control characters vanish, leaving "E", and the 400 letters
  // are cut to 300 plus an ellipsis. "ID_TOKEN" is not taken for "id_token", so that row has
  // neither token nor error and reports unknown_error.
  for (const auto& c : cases) {
    Running l(options());
    auto page = expect_response(rawnet::exchange(l.port, c.request));
    EXPECT_EQ(page.status_line, "HTTP/1.1 200 OK") << c.name;
    EXPECT_TRUE(contains(page.body, c.page)) << c.name << "\n" << page.body;
    auto r = l.result();
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(r->ok(), c.ok) << c.name;
    EXPECT_EQ(r->ok() ? r->value() : r->error(), c.text) << c.name;
  }
}

TEST(Listener, ReadsARequestThatArrivesInPieces) {
  Running l(options());
  auto c = rawnet::Client::connect(l.port);
  ASSERT_TRUE(c);
  std::string request = good_done();
  // Six cut points make five pieces. The cuts fall inside the path (after "POST /don"), inside the
  // Content-Type value, between the two line ends that close the head, and five bytes before the
  // end of the state.
  std::size_t cuts[] = {0, 9, 60, request.find("\r\n\r\n") + 2, request.size() - 5, request.size()};
  for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
    c->send(request.substr(cuts[i], cuts[i + 1] - cuts[i]));
    // Without a pause TCP could join the pieces, and the listener would see them in a single read.
    std::this_thread::sleep_for(30ms);
  }
  EXPECT_TRUE(contains(c->read_all(), "Signed in"));
  auto r = l.result();
  ASSERT_TRUE(r && r->ok());
  EXPECT_EQ(r->value(), kToken);
}

TEST(Listener, ASilentConnectionDoesNotHoldUpTheRealOne) {
  // The silent connection alone would hold a one-at-a-time listener for a minute.
  Running l(options(/*lifetime=*/120s, /*receive=*/60s));
  // Has to stay in scope to the end of the test, as its destructor closes the connection.
  auto silent = rawnet::Client::connect(l.port);
  ASSERT_TRUE(silent);
  // Gives the listener time to take the silent connection first.
  std::this_thread::sleep_for(50ms);
  // The client gives up after 20 quiet seconds, well under the 60 s receive limit, so a listener
  // stuck on the silent connection fails here.
  EXPECT_TRUE(contains(rawnet::exchange(l.port, good_done()), "Signed in"));
  auto r = l.result();
  ASSERT_TRUE(r && r->ok());
}

TEST(Listener, AnswersASilentConnectionWithTheBridgePageAfterItsTimeOut) {
  Running l(options(60s, /*receive=*/300ms));
  auto silent = rawnet::Client::connect(l.port);
  ASSERT_TRUE(silent);
  EXPECT_TRUE(contains(silent->read_all(), "Signing you in…"));
  // Ends the listener early. Its 60 s lifetime is longer than the 30 s result() waits, so without
  // this request no message would arrive in time.
  rawnet::exchange(l.port, good_done());
  EXPECT_TRUE(l.result().has_value());
}

TEST(Listener, SendsTheTimeOutOnceAtItsDeadlineAndFreesThePort) {
  Running l(options(/*lifetime=*/400ms, /*receive=*/60s));
  // A connection taken before the deadline does not keep the listener past it.
  auto late = rawnet::Client::connect(l.port);
  ASSERT_TRUE(late);
  // The time-out comes after about 400 ms, while the 60 s receive limit of the open connection is
  // still running.
  auto r = l.result();
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->ok());
  EXPECT_EQ(r->error(), kTimedOutText);
  // The return value is ignored because the connection may already be closed. What counts is that
  // no success page comes back.
  late->send(good_done());
  EXPECT_FALSE(contains(late->read_all(2s), "Signed in"));
  EXPECT_FALSE(rawnet::Client::connect(l.port).has_value());
  EXPECT_TRUE(net::listen_loopback(l.port, 128).ok());
}

// Serves two connections before binding again, because closed connections can linger in the TCP
// stack and make a plain bind to the same port fail.
TEST(Listener, PortCanBeBoundAgainTheMomentTheResultArrives) {
  Running l(options());
  std::uint16_t port = l.port;
  rawnet::exchange(port, get("/"));
  rawnet::exchange(port, good_done());
  ASSERT_TRUE(l.result().has_value());
  auto again = net::listen_loopback(port, 128);
  EXPECT_TRUE(again.ok()) << again.error();
}

}  // namespace
