// HTTPS GET for the updater, with certificate verification: libcurl on Linux,
// loaded at the first request; WinHTTP on Windows, which verifies servers
// against the Windows certificate store. Every request is bounded in size and
// in time, whatever the server does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace quorix::updater {

// How much a request may receive and for how long it may run. The time is
// `time`, plus 1/`min_rate` of a second for each byte of the body received:
// a transfer that keeps up at least `min_rate` bytes a second after the
// first `time` runs on; a slower one, or one that stops, fails. With a
// `min_rate` of 0 the whole request gets `time`.
struct HttpLimits {
  std::uint64_t max_bytes = 1 << 20;  // the longest body accepted
  std::chrono::milliseconds time{30'000};
  std::uint64_t min_rate = 0;  // bytes a second
};

// The time a request may have run once `received` bytes of its body came.
std::chrono::milliseconds time_allowed(const HttpLimits& limits, std::uint64_t received);
// The longest any request under `limits` can run (its body at the limit).
std::chrono::milliseconds longest_time(const HttpLimits& limits);

// The failures of the limits, the same on every platform.
std::string too_large_text(std::uint64_t max_bytes);
std::string longer_than_announced_text(std::uint64_t announced);
std::string too_slow_text(std::chrono::milliseconds allowed);
inline constexpr const char* kNotHttpsText = "the server sent the request on to an address that is not https";

struct HttpRequest {
  std::string url;      // https only; redirects are followed to https only
  std::string ca_file;  // trust only this authority; empty: the system's store (Linux only)
  std::string accept;   // Accept header, when not empty
  HttpLimits limits;
};

// Called for successful (2xx) responses only: `started` once with the
// announced length (nothing when unknown), then `chunk` for each piece.
// What they throw ends the request and leaves `http_get` as it was thrown.
struct HttpProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t length)> chunk;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Fails on transport errors (no connection, a certificate that does not
// verify, a body cut short of its announced length, a redirect away from
// https), past the limits (a body too long, a transfer too slow), and when
// the HTTPS client cannot be loaded or cannot be held to https; an HTTP error
// status is a response.
Result<HttpResponse> http_get(const HttpRequest& request, const HttpProgress* progress = nullptr);

}  // namespace quorix::updater
