// The HTTPS client on Linux: libcurl, loaded at the first request (see
// platform/linux/shared_library.h), so that neither it nor its TLS, LDAP,
// SSH and RTMP libraries are mapped while nobody checks for updates.
#include <curl/curl.h>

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

struct Transfer {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  const HttpProgress* progress = nullptr;
  std::string body;
  bool started = false;
  bool success = false;  // the response status is 2xx
};

long status_of(const CurlApi& api, CURL* curl) {
  // Called by this name, curl's header checks the arguments' types.
  auto curl_easy_getinfo = api.curl_easy_getinfo;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

void announce_start(Transfer& t) {
  if (t.started) return;
  t.started = true;
  long status = status_of(*t.api, t.curl);
  t.success = status >= 200 && status < 300;
  if (!t.success || !t.progress || !t.progress->started) return;
  auto curl_easy_getinfo = t.api->curl_easy_getinfo;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.progress->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  announce_start(t);
  t.body.append(data, n);
  if (t.success && t.progress && t.progress->chunk) t.progress->chunk(n);
  return n;
}

}  // namespace

Result<HttpResponse> http_get(const HttpRequest& request, const HttpProgress* progress) {
  if (!is_https_url(request.url)) return Error{"only https URLs are allowed"};
  auto loaded = g_curl.get();
  if (!loaded) return Error{"the HTTPS client " + loaded.error()};
  const CurlApi& api = *loaded.value();

  std::unique_ptr<CURL, decltype(api.curl_easy_cleanup)> curl(api.curl_easy_init(), api.curl_easy_cleanup);
  if (!curl) return Error{"cannot start a download"};
  std::unique_ptr<curl_slist, decltype(api.curl_slist_free_all)> headers(nullptr, api.curl_slist_free_all);
  if (!request.accept.empty()) headers.reset(api.curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));

  Transfer t;
  t.api = &api;
  t.curl = curl.get();
  t.progress = progress;
  CURL* h = curl.get();
  auto curl_easy_setopt = api.curl_easy_setopt;  // by this name, as in status_of
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // A transfer that stalls for a minute is given up.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "quorix-desktop-updater");
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);

  CURLcode rc = api.curl_easy_perform(h);
  if (rc != CURLE_OK) return Error{detail[0] ? std::string(detail) : std::string(api.curl_easy_strerror(rc))};
  announce_start(t);  // an empty body never reached on_data
  return HttpResponse{status_of(api, h), std::move(t.body)};
}

}  // namespace quorix::updater
