// The HTTPS client on Windows: WinHTTP, which checks the server's certificate
// chain and name against the Windows certificate store before any byte of
// the response is read.
#include "platform/windows/win32.h"

#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/windows/error_text.h"
#include "platform/windows/text.h"
#include "updater/http.h"
#include "updater/manifest.h"

namespace quorix::updater {
namespace {

constexpr std::chrono::milliseconds kConnectTimeout{30'000};
constexpr DWORD kMaxRedirects = 5;
using Clock = std::chrono::steady_clock;

struct CloseInternet {
  void operator()(HINTERNET h) const {
    if (h) WinHttpCloseHandle(h);
  }
};
using Internet = std::unique_ptr<std::remove_pointer_t<HINTERNET>, CloseInternet>;

bool certificate_error(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return true;
    default: return false;
  }
}

// WinHTTP's own message for its error codes, which the system's table lacks.
std::string winhttp_error_text(DWORD code) {
  if (certificate_error(code))
    return "the server's certificate was not accepted (WinHTTP error " + std::to_string(code) + ")";
  const char* known = nullptr;
  switch (code) {
    // What wine answers for a certificate it refuses, too.
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      known = "the secure connection could not be made; the server's certificate may not be trusted";
      break;
    case ERROR_WINHTTP_CANNOT_CONNECT: known = "could not connect to the server"; break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: known = "the server's name could not be resolved"; break;
    case ERROR_WINHTTP_TIMEOUT: known = "the server did not answer in time"; break;
    case ERROR_WINHTTP_CONNECTION_ERROR: known = "the connection to the server was lost"; break;
    // What the redirect policy makes of a redirect to plain http.
    case ERROR_WINHTTP_REDIRECT_FAILED:
      known = "a redirect was not followed: it led away from https, or past the most redirects followed";
      break;
  }
  if (known) return std::string(known) + " (WinHTTP error " + std::to_string(code) + ")";
  std::string message = win::system_message(code, GetModuleHandleW(L"winhttp.dll"));
  while (!message.empty() && message.back() == '.') message.pop_back();
  if (message.empty()) return "WinHTTP error " + std::to_string(code);
  return message + " (WinHTTP error " + std::to_string(code) + ")";
}

Error failure(const char* step) {
  DWORD code = GetLastError();
  return Error{std::string(step) + ": " + winhttp_error_text(code)};
}

std::optional<std::wstring> query_text(HINTERNET request, DWORD what) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

std::optional<std::uint64_t> content_length(HINTERNET request) {
  auto text = query_text(request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!text) return std::nullopt;
  std::string digits = win::to_utf8(*text);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// The request's time so far against what its limits allow. WinHTTP's own
// time-outs hold for one step each (a read, a connection), so before each
// step they are set to what is left of the whole.
class Deadline {
 public:
  explicit Deadline(const HttpLimits& limits) : limits_(limits), start_(Clock::now()) {}

  std::chrono::milliseconds left(std::uint64_t received) const {
    return time_allowed(limits_, received) -
           std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
  }
  bool passed(std::uint64_t received) const { return left(received).count() <= 0; }
  // False when no time is left.
  bool bound(HINTERNET handle, std::uint64_t received) const {
    const auto ms = left(received).count();
    if (ms <= 0) return false;
    const int step = static_cast<int>(std::min<long long>(ms, INT_MAX));
    const int connect = static_cast<int>(std::min<long long>(step, kConnectTimeout.count()));
    return WinHttpSetTimeouts(handle, step, connect, step, step);
  }
  Error too_slow(std::uint64_t received) const { return Error{too_slow_text(time_allowed(limits_, received))}; }

 private:
  HttpLimits limits_;
  Clock::time_point start_;
};

// Whether the address the response finally came from, after any redirects,
// is https; nothing when the system cannot tell.
std::optional<bool> final_url_is_https(HINTERNET request) {
  std::wstring url(2048, L'\0');
  DWORD bytes = static_cast<DWORD>(url.size() * sizeof(wchar_t));
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_URL, url.data(), &bytes)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    url.assign(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(url.size() * sizeof(wchar_t));
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_URL, url.data(), &bytes)) return std::nullopt;
  }
  url.resize(wcsnlen(url.c_str(), std::min<std::size_t>(url.size(), bytes / sizeof(wchar_t))));
  return is_https_url(win::to_utf8(url));
}

}  // namespace

Result<HttpResponse> http_get(const HttpRequest& request, const HttpProgress* progress) {
  if (!is_https_url(request.url)) return Error{"only https URLs are allowed"};
  if (!request.ca_file.empty())
    return Error{"a private certificate authority is not supported here: the Windows certificate store decides"};
  auto wide_url = win::exact_utf16(request.url);
  if (!wide_url) return Error{"the URL is not valid text"};

  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url->c_str(), 0, 0, &parts)) return failure("the URL is not valid");
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) return Error{"only https URLs are allowed"};
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                        std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  const HttpLimits& limits = request.limits;
  const Deadline deadline(limits);
  // The system's proxy settings, as the rest of the system uses them.
  Internet session(WinHttpOpen(L"quorix-desktop-updater", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session)
    session.reset(WinHttpOpen(L"quorix-desktop-updater", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failure("cannot start a download");
  // Redirects stay on https.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy))
    return failure("the HTTPS client cannot be held to https addresses, so no request was made");

  Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return failure("cannot reach the server");
  const wchar_t* accept_types[] = {nullptr, nullptr};
  std::wstring accept = win::to_utf16(request.accept);
  if (!accept.empty()) accept_types[0] = accept.c_str();
  Internet call(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                   accept.empty() ? WINHTTP_DEFAULT_ACCEPT_TYPES : accept_types, WINHTTP_FLAG_SECURE));
  if (!call) return failure("cannot start a download");
  // Fewer redirects than WinHTTP's own bound of 10, where it takes the setting.
  DWORD max_redirects = kMaxRedirects;
  (void)WinHttpSetOption(call.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects, sizeof max_redirects);
  // A step that runs out of the time the limits left it fails as timed out
  // (ERROR_WINHTTP_TIMEOUT, or the socket's own error under wine): past the
  // limit, that is the limit's failure.
  auto step_failed = [&](const char* step, std::uint64_t received) -> Error {
    if (deadline.passed(received)) return deadline.too_slow(received);
    return failure(step);
  };
  // No security flags are relaxed: the certificate's chain, name, dates and
  // use are all checked.
  if (!deadline.bound(call.get(), 0)) return deadline.too_slow(0);
  if (!WinHttpSendRequest(call.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(call.get(), nullptr))
    return step_failed("the request failed", 0);
  // Also where the system says where the response came from (wine does not).
  if (final_url_is_https(call.get()) == false) return Error{kNotHttpsText};

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(call.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return failure("the response could not be read");
  const bool success = status >= 200 && status < 300;
  const std::optional<std::uint64_t> length = content_length(call.get());
  if (length && *length > limits.max_bytes) return Error{too_large_text(limits.max_bytes)};
  if (success && progress && progress->started) progress->started(length);

  HttpResponse response;
  response.status = static_cast<long>(status);
  char buffer[64 * 1024];
  for (;;) {
    const std::uint64_t received = response.body.size();
    // Waits for what the server sends next, and takes no more than that: a
    // read of a whole buffer would wait for the buffer to fill, however
    // slowly the bytes come.
    if (!deadline.bound(call.get(), received)) return deadline.too_slow(received);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(call.get(), &available)) return step_failed("the download broke off", received);
    if (available == 0) break;
    DWORD read = 0;
    if (!WinHttpReadData(call.get(), buffer, std::min<DWORD>(available, sizeof buffer), &read))
      return step_failed("the download broke off", received);
    if (read == 0) break;
    if (received + read > limits.max_bytes) return Error{too_large_text(limits.max_bytes)};
    if (length && received + read > *length) return Error{longer_than_announced_text(*length)};
    if (deadline.passed(received + read)) return deadline.too_slow(received + read);
    response.body.append(buffer, read);
    if (success && progress && progress->chunk) progress->chunk(read);
  }
  if (length && response.body.size() != *length)
    return Error{"the download ended after " + std::to_string(response.body.size()) + " of " + std::to_string(*length) +
                 " bytes"};
  return response;
}

}  // namespace quorix::updater
