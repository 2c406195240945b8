// The HTTPS client on Linux: libcurl, loaded at the first request (see
// platform/linux/shared_library.h), so that neither it nor its TLS, LDAP,
// SSH and RTMP libraries are mapped while nobody checks for updates.
//
// Any libcurl.so.4 may be the one loaded, old ones included: every option is
// checked as it is set, and the request is not made when one is refused.

// The bitmask forms of the protocol options are deprecated, but they are all
// that libcurl before 7.85 serves.
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <exception>
#include <memory>

#include "platform/linux/shared_library.h"
#include "updater/http.h"
#include "updater/manifest.h"

namespace quorix::updater {
namespace {

// clang-format off
#define QUORIX_CURL_FUNCTIONS(X)                                                                                   \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo)             \
  X(curl_easy_cleanup) X(curl_easy_strerror) X(curl_slist_append) X(curl_slist_free_all)
// clang-format on

struct CurlApi {
  QUORIX_CURL_FUNCTIONS(QUORIX_LIBRARY_FUNCTION)

  Status bind(const SharedLibrary& library) {
    Status bound = library.bind_all({QUORIX_CURL_FUNCTIONS(QUORIX_BIND_FUNCTION)});
    if (!bound.ok()) return bound;
    if (CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
      return Error{std::string("libcurl could not start: ") + curl_easy_strerror(rc)};
    return Status{};
  }
};

// The libcurl that the program's package depends on.
LazyLibrary<CurlApi> g_curl("libcurl.so.4");

using Clock = std::chrono::steady_clock;

struct Transfer {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  const HttpProgress* progress = nullptr;
  HttpLimits limits;
  Clock::time_point start;
  std::string body;
  std::optional<std::uint64_t> announced;
  bool started = false;
  bool success = false;       // the response status is 2xx
  std::string failure;        // why a callback stopped the transfer
  std::exception_ptr thrown;  // what a callback threw, thrown again once libcurl has returned
};

long status_of(const CurlApi& api, CURL* curl) {
  // Called by this name, curl's header checks the arguments' types.
  auto curl_easy_getinfo = api.curl_easy_getinfo;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::optional<std::uint64_t> announced_length(const CurlApi& api, CURL* curl) {
  auto curl_easy_getinfo = api.curl_easy_getinfo;
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

bool final_url_is_https(const CurlApi& api, CURL* curl) {
  auto curl_easy_getinfo = api.curl_easy_getinfo;
  char* url = nullptr;
  return curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url && is_https_url(url);
}

// Once the response's head is in: its status and length. False when the
// announced length alone is past the limit.
bool announce_start(Transfer& t) {
  if (t.started) return true;
  t.started = true;
  long status = status_of(*t.api, t.curl);
  t.success = status >= 200 && status < 300;
  t.announced = announced_length(*t.api, t.curl);
  if (t.announced && *t.announced > t.limits.max_bytes) {
    t.failure = too_large_text(t.limits.max_bytes);
    return false;
  }
  if (t.success && t.progress && t.progress->started) t.progress->started(t.announced);
  return true;
}

// Past the time the body received so far allows.
bool too_slow(Transfer& t, std::uint64_t received) {
  const auto allowed = time_allowed(t.limits, received);
  if (Clock::now() - t.start <= allowed) return false;
  t.failure = too_slow_text(allowed);
  return true;
}

// libcurl calls the two callbacks from its C frames, which no exception may
// cross: each catches everything and stops the transfer by its return value.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  try {
    if (!announce_start(t)) return 0;
    const std::uint64_t received = t.body.size() + n;
    if (received > t.limits.max_bytes) {
      t.failure = too_large_text(t.limits.max_bytes);
      return 0;
    }
    if (t.announced && received > *t.announced) {
      t.failure = longer_than_announced_text(*t.announced);
      return 0;
    }
    if (too_slow(t, received)) return 0;
    t.body.append(data, n);
    if (t.success && t.progress && t.progress->chunk) t.progress->chunk(n);
    return n;
  } catch (...) {
    t.thrown = std::current_exception();
    return 0;
  }
}

// Called about once a second while nothing arrives, more often while it does.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  try {
    return too_slow(t, static_cast<std::uint64_t>(std::max<curl_off_t>(received, 0))) ? 1 : 0;
  } catch (...) {
    t.thrown = std::current_exception();
    return 1;
  }
}

long clamp_to_long(std::chrono::milliseconds time) {
  return static_cast<long>(std::min<std::chrono::milliseconds::rep>(time.count(), LONG_MAX));
}

// The first option libcurl refused, when one was.
struct Refusal {
  std::string text;
  void check(const CurlApi& api, const char* option, CURLcode rc) {
    if (rc != CURLE_OK && text.empty())
      text = std::string("the HTTPS client refused the option ") + option + ": " + api.curl_easy_strerror(rc);
  }
};

}  // namespace

Result<HttpResponse> http_get(const HttpRequest& request, const HttpProgress* progress) {
  if (!is_https_url(request.url)) return Error{"only https URLs are allowed"};
  auto loaded = g_curl.get();
  if (!loaded) return Error{"the HTTPS client " + loaded.error()};
  const CurlApi& api = *loaded.value();

  // Declared before the handle, so that the handle, which points at all
  // three, is cleaned up first.
  char detail[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<curl_slist, decltype(api.curl_slist_free_all)> headers(nullptr, api.curl_slist_free_all);
  Transfer t;
  std::unique_ptr<CURL, decltype(api.curl_easy_cleanup)> curl(api.curl_easy_init(), api.curl_easy_cleanup);
  if (!curl) return Error{"cannot start a download"};
  if (!request.accept.empty()) {
    headers.reset(api.curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
    if (!headers) return Error{"cannot start a download"};
  }

  t.api = &api;
  t.curl = curl.get();
  t.progress = progress;
  t.limits = request.limits;
  CURL* h = curl.get();
  auto curl_easy_setopt = api.curl_easy_setopt;  // by this name, as in status_of

  // https only, for the request and for every redirect: the string options
  // where libcurl has them (7.85 on), else the older bitmask ones.
  const bool https_only = curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK ||
                          curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS)) == CURLE_OK;
  const bool redirects_https_only =
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS)) == CURLE_OK;
  if (!https_only || !redirects_https_only)
    return Error{"the HTTPS client cannot be held to https addresses, so no request was made"};

  Refusal refused;
#define QUORIX_SET(option, value) refused.check(api, #option, curl_easy_setopt(h, option, value))
  QUORIX_SET(CURLOPT_URL, request.url.c_str());
  QUORIX_SET(CURLOPT_FOLLOWLOCATION, 1L);
  QUORIX_SET(CURLOPT_MAXREDIRS, 5L);
  QUORIX_SET(CURLOPT_SSL_VERIFYPEER, 1L);
  QUORIX_SET(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) QUORIX_SET(CURLOPT_CAINFO, request.ca_file.c_str());
  QUORIX_SET(CURLOPT_NOSIGNAL, 1L);
  QUORIX_SET(CURLOPT_CONNECTTIMEOUT_MS,
             clamp_to_long(std::min(request.limits.time, std::chrono::milliseconds(30'000))));
  // The whole request at the longest its limits allow; the callbacks hold
  // it to the time that the body received so far allows.
  QUORIX_SET(CURLOPT_TIMEOUT_MS, clamp_to_long(longest_time(request.limits)));
  QUORIX_SET(CURLOPT_MAXFILESIZE_LARGE,
             static_cast<curl_off_t>(std::min<std::uint64_t>(request.limits.max_bytes, INT64_MAX)));
  QUORIX_SET(CURLOPT_USERAGENT, "quorix-desktop-updater");
  if (headers) QUORIX_SET(CURLOPT_HTTPHEADER, headers.get());
  QUORIX_SET(CURLOPT_WRITEFUNCTION, on_data);
  QUORIX_SET(CURLOPT_WRITEDATA, &t);
  QUORIX_SET(CURLOPT_XFERINFOFUNCTION, on_progress);
  QUORIX_SET(CURLOPT_XFERINFODATA, &t);
  QUORIX_SET(CURLOPT_NOPROGRESS, 0L);
  QUORIX_SET(CURLOPT_ERRORBUFFER, detail);
#undef QUORIX_SET
  if (!refused.text.empty()) return Error{refused.text + ", so no request was made"};

  t.start = Clock::now();
  CURLcode rc = api.curl_easy_perform(h);
  if (t.thrown) std::rethrow_exception(t.thrown);
  if (!t.failure.empty()) return Error{t.failure};
  // Redirects to anything but https are refused above; this holds even for
  // a libcurl that accepted the options without keeping to them.
  if (!final_url_is_https(api, h)) return Error{kNotHttpsText};
  switch (rc) {
    case CURLE_OK: break;
    // A length announced past the limit: refused before the body.
    case CURLE_FILESIZE_EXCEEDED: return Error{too_large_text(request.limits.max_bytes)};
    case CURLE_OPERATION_TIMEDOUT: return Error{too_slow_text(time_allowed(request.limits, t.body.size()))};
    default: return Error{detail[0] ? std::string(detail) : std::string(api.curl_easy_strerror(rc))};
  }
  if (!announce_start(t)) return Error{t.failure};  // an empty body never reached on_data
  return HttpResponse{status_of(api, h), std::move(t.body)};
}

}  // namespace quorix::updater
