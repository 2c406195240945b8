// HTTPS GET for the updater, with certificate verification: libcurl on Linux,
// loaded at the first request; WinHTTP on Windows, which verifies servers
// against the Windows certificate store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace quorix::updater {

struct HttpRequest {
  std::string url;      // https only; redirects are followed to https only
  std::string ca_file;  // trust only this authority; empty: the system's store (Linux only)
  std::string accept;   // Accept header, when not empty
};

// Called for successful (2xx) responses only: `started` once with the
// announced length (nothing when unknown), then `chunk` for each piece.
struct HttpProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t length)> chunk;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Fails on transport errors (no connection, a certificate that does not
// verify, a body cut short of its announced length) and when the HTTPS client
// cannot be loaded; an HTTP error status is a response.
Result<HttpResponse> http_get(const HttpRequest& request, const HttpProgress* progress = nullptr);

}  // namespace quorix::updater
