/*
 * Serves the browser's redirect at the end of a sign-in with a small HTTP server on one thread,
 * and sends one result when it ends. Listener::run polls the listening socket and the open
 * connections; bytes gather per connection until frame_request finds the request whole, and
 * answer_request turns it into a response and perhaps an outcome. An outcome, or the end of the
 * lifetime, leads to finish, which stops the loop. The first page is needed because browsers do
 * not send a URL's fragment to the server: its script posts the fields back to /done.
 */
#include "google_oauth/listener.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <thread>

#include "google_oauth/authorization.h"
#include "google_oauth/text.h"

namespace quorix::oauth {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kMaxHead = 8192;   // request line and headers
constexpr std::size_t kMaxBody = 16384;  // the form that carries the token
// At this count the listening socket is no longer polled, so further clients wait until a
// connection is swept away.
constexpr std::size_t kMaxConnections = 32;
constexpr std::size_t kMaxDrain = 65536;
constexpr milliseconds kLinger{1000};  // reading what the client still sends after our answer
constexpr milliseconds kWriteTimeout{5000};
constexpr std::size_t kMaxErrorCode = 100;
constexpr std::size_t kMaxErrorDescription = 300;

// The query is read only when the fragment is empty. An error wins over a token, and with neither
// the script posts missing_id_token, so /done has something to report in each case. The state is
// sent along every time, since answer_request refuses a form without it.
constexpr std::string_view kBridgePage = R"(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<title>Quorix AI</title>
<style>
body{margin:0;padding:24px;box-sizing:border-box;min-height:100vh;height:100vh;display:flex;flex-direction:column;align-items:center;justify-content:center;text-align:center;font-family:system-ui;background:#18164d;color:#fff}
p{opacity:.8}
</style>
</head>
<body>
<h1>Signing you in…</h1>
<p>You can close this tab and return to Quorix AI.</p>
<script>
(function () {
  var fragment = location.hash.substring(1);
  var query = location.search.substring(1);
  var params = new URLSearchParams(fragment !== '' ? fragment : query);
  var token = params.get('id_token') || '';
  var error = params.get('error') || '';
  var fields = error !== '' ? [['error', error], ['error_description', params.get('error_description') || '']]
    : token !== '' ? [['id_token', token]]
    : [['error', 'missing_id_token']];
  fields.push(['state', params.get('state') || '']);
  // Keep the token out of the browser's history: drop the fragment from this
  // entry and carry the result in the body of a POST.
  history.replaceState(null, '', '/');
  var form = document.createElement('form');
  form.method = 'post';
  form.action = '/done';
  fields.forEach(function (f) {
    var input = document.createElement('input');
    input.type = 'hidden';
    input.name = f[0];
    input.value = f[1];
    form.appendChild(input);
  });
  document.body.appendChild(form);
  form.submit();
})();
</script>
</body>
</html>
)";

constexpr std::string_view kSuccessPage =
    R"(<!doctype html><html><body style="margin:0;height:100vh;display:flex;align-items:center;justify-content:center;text-align:center;font-family:system-ui;background:#18164d;color:#fff"><div><h1>Signed in</h1><p>Return to the Quorix AI overlay.</p></div></body></html>)";

constexpr std::string_view kFailurePage =
    R"(<!doctype html><html><body style="margin:0;height:100vh;display:flex;align-items:center;justify-content:center;text-align:center;font-family:system-ui;background:#18164d;color:#fff"><div><h1>Sign-in failed</h1><p>Close this tab and try email sign-in in the app.</p></div></body></html>)";

// Content-Length counts bytes, not characters: the "…" in the bridge page is three bytes of UTF-8,
// and size() counts it so.
std::string page_answer(std::string_view page) {
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(page.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += page;
  return out;
}

std::string plain_answer(std::string_view status, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

// Decodes the code point at `i` of valid UTF-8 and advances `i`.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  // The input must be valid because a stray continuation byte would pass for a two-byte lead. C2
  // A0 gives length 2 and starts with 2; then 2 << 6 | 0x20 is 0xA0, the no-break space.
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = s.size() - i;
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// substr stops at the end of a shorter text, which then simply does not match.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower-cases for the substring tests below. Of all non-ASCII characters only
// the Kelvin sign lower-cases to an ASCII letter ("k"), so this matches as
// full Unicode lower-casing would.
std::string lower_for_matching(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The sign is three bytes long: two are skipped here and the third by the loop's own step.
    if (s.substr(i, 3) == "\xE2\x84\xAA") {
      out.push_back('k');
      i += 2;
    } else {
      out.push_back(ascii_lower(s[i]));
    }
  }
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Also takes a trailing "\r", which header lines still carry after being split at "\n".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// One client, in two phases. Until it is answered, data grows and the time limit is for receiving;
// afterwards data is left alone, and what still arrives is only counted in drained.
struct Connection {
  net::Socket socket;
  std::string data;
  Clock::time_point until;  // reading the request, or lingering once answered
  bool answered = false;
  std::size_t drained = 0;
};

class Listener {
 public:
  Listener(net::Socket listener, ResultChannel::Sender sender, ListenerOptions options)
      : listener_(std::move(listener)), sender_(std::move(sender)), options_(std::move(options)) {}

  void run() {
    deadline_ = Clock::now() + options_.lifetime;
    for (;;) {
      auto now = Clock::now();
      // On timeout there is no last connection to answer; those still open are closed without a
      // response.
      if (now >= deadline_) return finish(nullptr, Error{std::string(kTimedOutText)});

      for (std::size_t i = 0; i < conns_.size() && !done_; ++i) {
        // Time is up for this connection. An answered one has lingered long enough and is closed;
        // a silent one is answered from what it sent, so a lone "GET / HTTP/1.1" line still gets
        // the bridge page.
        if (now < conns_[i].until) continue;
        if (conns_[i].answered) conns_[i].socket.close();
        else handle(conns_[i], /*complete=*/false);
      }
      if (done_) return;
      // Closed sockets must go before the poll list is built, so that none is polled and the
      // list's order matches conns_.
      sweep();

      bool poll_listener = conns_.size() < kMaxConnections && now >= accept_retry_;
      std::vector<net::PollItem> items;
      if (poll_listener) items.push_back({&listener_});
      for (auto& c : conns_) items.push_back({&c.socket});
      // The earliest of the deadline, the poll interval and the connections' own limits. Rounding
      // up matters: 0.4 ms cut to 0 would make the loop spin until the moment came.
      auto wake = std::min(deadline_, now + options_.poll_interval);
      for (auto& c : conns_) wake = std::min(wake, c.until);
      net::poll_sockets(items, std::chrono::ceil<milliseconds>(wake - now));

      // The listening socket, when polled, takes item 0 and shifts the connections by one.
      // Connections are served before new ones are accepted and before the sweep, because either
      // would break the match between items and conns_.
      std::size_t first_conn = poll_listener ? 1 : 0;
      std::size_t polled = conns_.size();
      for (std::size_t i = 0; i < polled && !done_; ++i)
        if (items[first_conn + i].ready) serve(conns_[i]);
      if (done_) return;
      if (poll_listener && items[0].ready) accept_all();
      sweep();
    }
  }

 private:
  void accept_all() {
    bool any = false;
    // Takes all waiting clients in one go, up to the cap, and stops at the first accept that gives
    // no socket.
    while (conns_.size() < kMaxConnections) {
      net::Socket s = net::accept_connection(listener_);
      if (!s.valid()) break;
      any = true;
      Connection c;
      c.socket = std::move(s);
      // Set once at accept and not extended as bytes arrive, so a client that trickles its request
      // is still cut off on time.
      c.until = std::min(deadline_, Clock::now() + options_.receive_timeout);
      conns_.push_back(std::move(c));
    }
    // A listener that stays ready while accept fails is not polled again for a while.
    if (!any) accept_retry_ = Clock::now() + options_.poll_interval;
  }

  // Reads until the socket has nothing more for now. Each new piece has the whole request framed
  // again from its start, which stays cheap because the head and body limits bound what can
  // gather.
  void serve(Connection& c) {
    char buf[4096];
    for (;;) {
      net::Io io = net::receive_some(c.socket, buf, sizeof buf);
      if (io.status == net::IoStatus::WouldBlock) return;
      // After the answer, input is thrown away; the end of the stream, an error or more than 64
      // KiB of it closes the socket, and the next sweep removes the connection.
      if (c.answered) {
        c.drained += io.bytes;
        if (io.status != net::IoStatus::Done || c.drained > kMaxDrain) c.socket.close();
        if (!c.socket.valid()) return;
        continue;
      }
      if (io.status != net::IoStatus::Done) return handle(c, /*complete=*/false);
      c.data.append(buf, io.bytes);
      switch (frame_request(c.data).framing) {
        case Framing::NeedMore: continue;
        case Framing::Complete: return handle(c, /*complete=*/true);
        case Framing::HeadTooLarge:
          return reply(c, plain_answer("431 Request Header Fields Too Large", "Request Header Fields Too Large"));
        case Framing::BodyTooLarge: return reply(c, plain_answer("413 Payload Too Large", "Payload Too Large"));
        case Framing::Malformed: return reply(c, plain_answer("400 Bad Request", "Bad Request"));
      }
    }
  }

  // Answers a request. `complete` is false when the client went quiet or
  // closed before the request was whole: then what arrived is all there is.
  void handle(Connection& c, bool complete) {
    RequestAnswer answer = answer_request(c.data, complete, options_, Clock::now() >= deadline_);
    // No outcome means the listener goes on waiting, as for the bridge page, a 404 or a wrong
    // state.
    if (!answer.outcome) return reply(c, answer.response);
    write(c, answer.response);
    finish(&c, std::move(*answer.outcome));
  }

  // Writes the answer and lets the connection linger until the client closes.
  void reply(Connection& c, const std::string& answer) {
    write(c, answer);
    // Closes only the sending side. Closing fully with input still unread can reset the
    // connection, and the client could lose the answer.
    net::shutdown_send(c.socket);
    c.answered = true;
    c.until = Clock::now() + kLinger;
  }

  // Sends as much as the client takes, waiting when it is slow. One limit covers the whole answer;
  // when it passes, or on an error, the rest is dropped without report, so the sign-in's outcome
  // does not depend on the page arriving.
  void write(Connection& c, std::string_view answer) {
    auto limit = Clock::now() + kWriteTimeout;
    while (!answer.empty()) {
      net::Io io = net::send_some(c.socket, answer.data(), answer.size());
      if (io.status == net::IoStatus::Done) {
        answer.remove_prefix(io.bytes);
      } else if (io.status == net::IoStatus::WouldBlock) {
        auto now = Clock::now();
        if (now >= limit) return;
        std::vector<net::PollItem> items{{&c.socket, true}};
        net::poll_sockets(items, std::chrono::ceil<milliseconds>(limit - now));
      } else {
        return;
      }
    }
  }

  // Ends the listener: the last answer reaches the client, the port is free,
  // and only then does the command hear the outcome, so it can sign in again at once.
  void finish(Connection* last, SignInResult result) {
    // Set first, so that the loops in run stop at their next test.
    done_ = true;
    if (last) {
      net::shutdown_send(last->socket);
      auto limit = Clock::now() + kLinger;
      std::size_t drained = 0;
      char buf[4096];
      // Reads what the last client still sends, for the same reason as in reply, but waits here
      // because the loop is over. It ends when the client closes, after one second of quiet or
      // waiting, or past 64 KiB.
      while (drained <= kMaxDrain) {
        net::Io io = net::receive_some(last->socket, buf, sizeof buf);
        if (io.status == net::IoStatus::Done) {
          drained += io.bytes;
          continue;
        }
        auto now = Clock::now();
        if (io.status != net::IoStatus::WouldBlock || now >= limit) break;
        std::vector<net::PollItem> items{{&last->socket}};
        net::poll_sockets(items, std::chrono::ceil<milliseconds>(limit - now));
      }
    }
    // This destroys the connection that last points to, and with it the reference held by handle
    // and serve, which return without using it again.
    conns_.clear();
    listener_.close();
    sender_.send(std::move(result));
  }

  // Erasing moves later connections down, so no index or reference into conns_ may be kept across
  // this call.
  void sweep() {
    conns_.erase(std::remove_if(conns_.begin(), conns_.end(), [](const Connection& c) { return !c.socket.valid(); }),
                 conns_.end());
  }

  net::Socket listener_;
  ResultChannel::Sender sender_;
  ListenerOptions options_;
  Clock::time_point deadline_;
  // Starts at the clock's epoch, so the first pass polls the listening socket.
  Clock::time_point accept_retry_{};
  std::vector<Connection> conns_;
  bool done_ = false;
};

}  // namespace

// Finds where the request ends, from its head and Content-Length, without changing or storing
// anything. It can be called on each longer prefix of the same request until it stops answering
// NeedMore.
RequestFrame frame_request(std::string_view data) {
  RequestFrame r;
  std::size_t crlf = data.find("\r\n\r\n"), lf = data.find("\n\n");
  // npos is the largest value, so the minimum picks the blank line that was found, or the earlier
  // of two. It is left without the addition, which would wrap it round. In "GET /
  // HTTP/1.1\r\nHost: x\r\n\r\n" the blank line is at 23, so the head is 27 bytes.
  std::size_t end =
      std::min(crlf == std::string_view::npos ? crlf : crlf + 4, lf == std::string_view::npos ? lf : lf + 2);
  if (end == std::string_view::npos) {
    r.framing = data.size() > kMaxHead ? Framing::HeadTooLarge : Framing::NeedMore;
    return r;
  }
  if (end > kMaxHead) return r.framing = Framing::HeadTooLarge, r;
  r.head_length = end;
  std::string_view head = data.substr(0, end);
  std::optional<std::size_t> length;
  // Starting from the first newline skips the request line; each turn then takes the text up to
  // the next newline.
  std::size_t pos = head.find('\n');
  while (pos != std::string_view::npos && pos + 1 < head.size()) {
    std::size_t next = head.find('\n', pos + 1);
    std::string_view line = head.substr(pos + 1, (next == std::string_view::npos ? head.size() : next) - pos - 1);
    pos = next;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon), value = trim(line.substr(colon + 1));
    if (equals_ignoring_case(name, "transfer-encoding")) {
      // Only noted here: no chunks are decoded, and answer_request refuses a form sent that way.
      r.chunked = true;
    } else if (equals_ignoring_case(name, "content-length")) {
      // Nine digits give at most 999999999, which fits a 32-bit unsigned long, so stoul cannot
      // throw.
      if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string_view::npos)
        return r.framing = Framing::Malformed, r;
      std::size_t n = std::stoul(std::string(value));
      // A repeated header is accepted when it says the same; two different lengths leave the end
      // of the body undecided.
      if (length && *length != n) return r.framing = Framing::Malformed, r;
      length = n;
    }
  }
  r.body_length = length.value_or(0);
  if (r.body_length > kMaxBody) return r.framing = Framing::BodyTooLarge, r;
  // A head of 100 bytes and a length of 50 need 150 bytes. Anything beyond that is ignored.
  r.framing = data.size() >= r.head_length + r.body_length ? Framing::Complete : Framing::NeedMore;
  return r;
}

// Decides the response from the request text alone, touching no socket. An outcome in the answer
// ends the listener; without one the request is answered and the waiting goes on.
RequestAnswer answer_request(std::string_view data, bool complete, const ListenerOptions& options, bool expired) {
  const std::string bad_request = plain_answer("400 Bad Request", "Bad Request");
  RequestFrame req = frame_request(data);
  // An incomplete request may have no head length yet, so all that arrived is searched for the
  // request line.
  std::string_view head = complete ? data.substr(0, req.head_length) : data;
  auto words = request_line_words(head);
  // A request without a readable path counts as "/" and gets the bridge page.
  std::string path = words.size() >= 2 ? words[1] : "/";

  if (path == "/" || starts_with(path, "/?")) return {page_answer(kBridgePage), std::nullopt};

  std::string params;
  if (starts_with(path, "/done?")) {
    // Six characters is the length of "/done?".
    params = path.substr(6);
  } else if (path == "/done" && words[0] == "POST") {
    // A form cut short could hold half a token, so it is refused without ending the sign-in. The
    // test of words[0] above cannot run past the end, as the path "/done" came from words[1].
    if (!complete || req.chunked) return {bad_request, std::nullopt};
    params = std::string(data.substr(req.head_length, req.body_length));
  } else {
    return {plain_answer("404 Not Found", "Not Found"), std::nullopt};
  }

  // Tested only after the path, so the bridge page and the 404 are still given late, while a late
  // result ends in a timeout.
  if (expired) return {page_answer(kFailurePage), Error{std::string(kTimedOutText)}};
  auto query = parse_query_map(params);
  auto state = query.find("state");
  // Anything but the browser that we sent to Google (another page, another
  // program) cannot know the state: turn it away and keep waiting.
  if (state == query.end() || url_decode(state->second) != options.state) return {bad_request, std::nullopt};

  // A token is looked at before an error. It becomes the result only if it carries the nonce;
  // otherwise the sign-in fails here, with no further waiting.
  if (auto token = query.find("id_token"); token != query.end()) {
    std::string id_token = url_decode(token->second);
    if (!id_token_carries_nonce(id_token, options.nonce))
      return {page_answer(kFailurePage), Error{std::string(kUnverifiedText)}};
    return {page_answer(kSuccessPage), std::move(id_token)};
  }
  auto error = query.find("error");
  auto description = query.find("error_description");
  // Both texts come from the request, so they are decoded first, then cleaned and limited to 100
  // and 300 before they reach the message.
  std::string code =
      error == query.end() ? "unknown_error" : clean_display_text(url_decode(error->second), kMaxErrorCode);
  std::string detail = description == query.end()
                           ? std::string()
                           : clean_display_text(url_decode(description->second), kMaxErrorDescription);
  return {page_answer(kFailurePage), Error{google_error_message(code, detail)}};
}

// Blocks the calling thread until the result has been sent.
void serve_oauth_redirect(net::Socket listener, ResultChannel::Sender sender, ListenerOptions options) {
  Listener(std::move(listener), std::move(sender), std::move(options)).run();
}

// Splits the first line at white space, runs of it counting as one: "GET  /done HTTP/1.1" gives
// three words. Invalid bytes are replaced first, because next_code_point needs valid UTF-8.
std::vector<std::string> request_line_words(std::string_view request_text) {
  std::string valid = utf8_lossy(request_text);
  std::string_view text = valid;
  std::size_t lf = text.find('\n');
  std::string_view line = text.substr(0, lf);
  if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t start = i;
    if (is_white_space(next_code_point(line, i))) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string holds an unspecified value, so it is emptied before the next word.
      word.clear();
    } else {
      word.append(line.substr(start, i - start));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string request_path(std::string_view request_text) {
  auto words = request_line_words(request_text);
  return words.size() >= 2 ? words[1] : "/";
}

// Splits only; keys and values stay percent-encoded and the caller decodes them. The last of equal
// keys wins and a key without "=" has an empty value: "a=1&b&a=2" gives a as "2" and b as "".
std::map<std::string, std::string> parse_query_map(std::string_view query) {
  std::map<std::string, std::string> out;
  for (;;) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    // Only the first "=" divides, so a value may contain more of them.
    std::size_t eq = piece.find('=');
    std::string key(piece.substr(0, eq));
    out[key] = eq == std::string_view::npos ? std::string() : std::string(piece.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// The order of the tests decides: a text with both "403" and "redirect_uri" gets the first advice.
// Matching ignores case, but the general messages at the end quote the code and description as
// given.
std::string google_error_message(std::string_view code, std::string_view description) {
  std::string joined = lower_for_matching(std::string(code) + " " + std::string(description));
  auto has = [&](std::string_view needle) { return joined.find(needle) != std::string::npos; };
  if (has("access_denied") || has("access_blocked") || has("blocked") || has("403"))
    return "Google blocked this sign-in (app is likely in Testing mode). In Google Cloud → OAuth consent screen, add "
           "your Gmail under Test users, or set the app to In production. Or sign in with email/password in Quorix AI.";
  if (has("redirect_uri") || has("invalid_request"))
    return "Google rejected the redirect URI. Add exactly http://127.0.0.1:8765/ under the Web OAuth client → "
           "Authorized redirect URIs, then try again. Or use email/password.";
  if (!description.empty())
    return "Google sign-in failed (" + std::string(code) + ": " + std::string(description) +
           "). Try email/password instead.";
  return "Google sign-in failed (" + std::string(code) + "). Try email/password instead.";
}

// These views point at constants, so they stay valid for the whole run.
std::string_view bridge_page() { return kBridgePage; }
std::string_view success_page() { return kSuccessPage; }
std::string_view failure_page() { return kFailurePage; }

}  // namespace quorix::oauth
