// The loopback listener of a sign-in: serves the bridge page that moves the
// browser's result from the URL fragment to "/done", checks what arrives there
// and hands the ID token (or a text for the user) to the waiting command.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "google_oauth/net.h"
#include "google_oauth/result_channel.h"

namespace quorix::oauth {

using SignInResult = Result<std::string>;
using ResultChannel = OneShot<SignInResult>;

inline constexpr std::string_view kTimedOutText = "Google sign-in timed out. Try again, or use email.";
inline constexpr std::string_view kUnverifiedText = "Google sign-in could not be verified. Try again, or use email.";

struct ListenerOptions {
  std::string nonce;  // the token must carry it
  std::string state;  // "/done" must echo it
  std::chrono::milliseconds lifetime{180'000};
  std::chrono::milliseconds receive_timeout{10'000};  // per connection, for the whole request
  std::chrono::milliseconds poll_interval{120};
};

// Serves until the first "/done" request that carries the right state, or
// until `lifetime` has passed; then closes the listening socket and sends one
// message. Takes a bound, listening, non-blocking socket.
void serve_oauth_redirect(net::Socket listener, ResultChannel::Sender sender, ListenerOptions options);

// Where a request's head ends and how long its body is, as far as `data`
// shows: its head is at most 8 KiB, its body (a form) at most 16 KiB.
enum class Framing { NeedMore, Complete, HeadTooLarge, BodyTooLarge, Malformed };
struct RequestFrame {
  Framing framing = Framing::NeedMore;
  std::size_t head_length = 0;  // including the blank line
  std::size_t body_length = 0;
  bool chunked = false;
};
RequestFrame frame_request(std::string_view data);

// What the listener makes of one request: the whole HTTP answer to send, and
// the sign-in's outcome when this request brings it (the listener then
// ends). `data` is a whole request (`complete`), or all there is of one
// when the client stopped short; `expired`: the listener's time is up.
struct RequestAnswer {
  std::string response;
  std::optional<SignInResult> outcome;
};
RequestAnswer answer_request(std::string_view data, bool complete, const ListenerOptions& options, bool expired);

// The words of the request's first line, split at Unicode white space.
std::vector<std::string> request_line_words(std::string_view request_text);
// The request target of the first line; "/" when there is none.
std::string request_path(std::string_view request_text);
// Splits at "&" and the first "="; values stay encoded; later keys win.
std::map<std::string, std::string> parse_query_map(std::string_view query);
// The text shown to the user for an error that Google reported.
std::string google_error_message(std::string_view code, std::string_view description);

std::string_view bridge_page();
std::string_view success_page();
std::string_view failure_page();

}  // namespace quorix::oauth
