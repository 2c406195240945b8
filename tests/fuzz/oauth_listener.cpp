// The sign-in's loopback listener: what a browser, or anything else on this
// machine, sends to it. The input is one request as it arrived, whole or cut
// short (its first byte says which, and whether the listener's time is up).
// - the request's frame never reaches past what arrived, nor past the head
//   and body limits;
// - the answer is a whole HTTP response: 200, 400 or 404, its length right,
//   the connection closed;
// - a sign-in ends with the token only for a request that carries this
//   sign-in's state and a token with its nonce; past the time, only as timed
//   out; a failure's text is valid UTF-8 without control characters;
// - the text helpers: decoding gives valid UTF-8, a text's display form has
//   no control characters and at most the characters asked for.
#include "core/base64.h"
#include "fuzz.h"
#include "google_oauth/authorization.h"
#include "google_oauth/listener.h"
#include "google_oauth/text.h"

using namespace quorix;
using namespace quorix::oauth;

namespace {

const char* const kNonce = "0123456789abcdef0123456789abcdef";
const char* const kState = "fedcba9876543210fedcba9876543210";

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void check_response(const std::string& response) {
  const std::string_view r = response;
  const bool known = r.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 || r.rfind("HTTP/1.1 400 Bad Request\r\n", 0) == 0 ||
                     r.rfind("HTTP/1.1 404 Not Found\r\n", 0) == 0;
  FUZZ_CHECK(known);
  const auto end = r.find("\r\n\r\n");
  FUZZ_CHECK(end != std::string_view::npos);
  const std::string_view head = r.substr(0, end + 2), body = r.substr(end + 4);
  FUZZ_CHECK(head.find("\r\nConnection: close\r\n") != std::string_view::npos);
  const auto length = head.find("\r\nContent-Length: ");
  FUZZ_CHECK(length != std::string_view::npos);
  FUZZ_CHECK(std::stoul(std::string(head.substr(length + 18))) == body.size());
}

void check_texts(std::string_view input) {
  const std::string decoded = url_decode(input);
  FUZZ_CHECK(fuzz::valid_utf8(decoded));
  const std::string lossy = utf8_lossy(input);
  FUZZ_CHECK(fuzz::valid_utf8(lossy) && utf8_lossy(lossy) == lossy);
  if (fuzz::valid_utf8(input)) FUZZ_CHECK(lossy == input);
  FUZZ_CHECK(url_decode(url_encode(input)) == lossy);
  for (std::size_t max : {std::size_t{0}, std::size_t{5}, std::size_t{100}}) {
    const std::string shown = clean_display_text(lossy, max);
    FUZZ_CHECK(fuzz::valid_utf8(shown) && !fuzz::has_c0_or_del(shown) && !fuzz::has_c1(shown));
    FUZZ_CHECK(code_points(shown) <= max + 1);
  }
  const std::string message = google_error_message(clean_display_text(decoded, 100), clean_display_text(decoded, 300));
  FUZZ_CHECK(fuzz::valid_utf8(message) && !fuzz::has_c0_or_del(message));
  for (const auto& word : request_line_words(input)) FUZZ_CHECK(!word.empty() && fuzz::valid_utf8(word));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool complete_if_framed = data[0] & 1, expired = data[0] & 2;
  const std::string_view request = fuzz::text_of(data + 1, size - 1);

  const RequestFrame frame = frame_request(request);
  if (frame.framing == Framing::Complete || frame.framing == Framing::NeedMore ||
      frame.framing == Framing::BodyTooLarge) {
    FUZZ_CHECK(frame.head_length <= 8192);
  }
  if (frame.framing == Framing::Complete) {
    FUZZ_CHECK(frame.head_length + frame.body_length <= request.size());
    FUZZ_CHECK(frame.body_length <= 16384);
    const std::string_view head = request.substr(0, frame.head_length);
    FUZZ_CHECK(head.size() >= 2 && head.substr(head.size() - 2).find('\n') != std::string_view::npos);
  }

  ListenerOptions options;
  options.nonce = kNonce;
  options.state = kState;
  const bool complete = complete_if_framed && frame.framing == Framing::Complete;
  RequestAnswer answer = answer_request(request, complete, options, expired);
  check_response(answer.response);
  if (answer.outcome) {
    const SignInResult& outcome = *answer.outcome;
    if (expired) FUZZ_CHECK(!outcome.ok() && outcome.error() == kTimedOutText);
    if (outcome.ok()) {
      FUZZ_CHECK(request.find(kState) != std::string_view::npos || request.find('%') != std::string_view::npos);
      FUZZ_CHECK(id_token_carries_nonce(outcome.value(), kNonce));
      FUZZ_CHECK(answer.response.find("Signed in") != std::string::npos);
    } else {
      FUZZ_CHECK(!outcome.error().empty() && fuzz::valid_utf8(outcome.error()) &&
                 !fuzz::has_c0_or_del(outcome.error()));
    }
  }
  check_texts(request);
  return 0;
}
