// The two local clouds that with-update-hosts.sh starts for an updater test:
// the update host the updater trusts and another one, with a certificate
// authority and a signing key of its own, that it does not. Offers are
// scripted through a cloud's admin surface (plain http on this machine).
#pragma once

#ifdef _WIN32
#include "platform/windows/win32.h"

#include <winhttp.h>
#else
#include <curl/curl.h>
#endif

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace quorix::testing {

// One local cloud, from its start-up line in the environment variable `var`.
class UpdateHost {
 public:
  static std::optional<UpdateHost> from_env(const char* var) {
    const char* line = std::getenv(var);
    if (!line) return std::nullopt;
    json info = json::parse(line, nullptr, false);
    if (!info.is_object() || !info.contains("updates")) return std::nullopt;
    return UpdateHost(std::move(info));
  }

  // An address of the update host as this platform's client reaches it. Wine
  // checks a certificate against its DNS names only, never its IP address,
  // so the Windows build asks for "localhost" (the test certificate names both).
  std::string https(const std::string& path) const {
    std::string base = info_["https"].get<std::string>();
#ifdef _WIN32
    const std::string ip = "//127.0.0.1:";
    if (auto at = base.find(ip); at != std::string::npos) base.replace(at, ip.size(), "//localhost:");
#endif
    return base + path;
  }
  std::string manifest_url() const { return https("/downloads/latest.json"); }
  std::string pubkey() const { return info_["updatesPubkey"].get<std::string>(); }
  // The authority the updater is given to trust on Linux; on Windows the
  // wrapper has put it into the certificate store instead.
  std::string ca_file() const {
#ifdef _WIN32
    return "";
#else
    return info_["updatesCaFile"].get<std::string>();
#endif
  }

  // POSTs `body` to the admin surface's `path`; the answer's JSON.
  Result<json> admin(const std::string& path, const json& body) const { return admin_call("POST", path, body.dump()); }
  // GETs the admin surface's `path`; the answer's JSON.
  Result<json> admin_get(const std::string& path) const { return admin_call("GET", path, ""); }

  // Forgets the requests logged so far.
  Status clear_requests() const {
    auto answer = admin_call("DELETE", "/requests", "");
    if (!answer) return Error{answer.error()};
    return Status{};
  }
  // The update host's requests that the admin surface logged, oldest first.
  Result<json> update_requests() const {
    auto log = admin_get("/requests?surface=updates");
    if (!log) return log;
    return log.value()["requests"];
  }

 private:
  explicit UpdateHost(json info) : info_(std::move(info)) {}

  Result<json> admin_call(const char* method, const std::string& path, const std::string& body) const {
    auto answer = request(method, info_["admin"].get<std::string>() + path, body);
    if (!answer) return Error{answer.error()};
    json value = json::parse(answer.value(), nullptr, false);
    if (value.is_discarded()) return Error{"not JSON: " + answer.value()};
    return value;
  }

#ifdef _WIN32
  // A request with a JSON body (none for a GET); the answer's text.
  static Result<std::string> request(const char* method, const std::string& url, const std::string& text) {
    std::wstring wide(url.begin(), url.end());
    std::wstring verb(method, method + std::strlen(method));
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return Error{"bad admin URL " + url};
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength), target(parts.lpszUrlPath, parts.dwUrlPathLength);
    HINTERNET session = WinHttpOpen(L"quorix-test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    HINTERNET connection = session ? WinHttpConnect(session, host.c_str(), parts.nPort, 0) : nullptr;
    HINTERNET request = connection
                            ? WinHttpOpenRequest(connection, verb.c_str(), target.c_str(), nullptr, nullptr, nullptr, 0)
                            : nullptr;
    std::string body;
    DWORD status = 0, size = sizeof status;
    bool ok = request &&
              WinHttpSendRequest(request, L"Content-Type: application/json\r\n", static_cast<DWORD>(-1),
                                 const_cast<char*>(text.data()), static_cast<DWORD>(text.size()),
                                 static_cast<DWORD>(text.size()), 0) &&
              WinHttpReceiveResponse(request, nullptr) &&
              WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status,
                                  &size, nullptr);
    for (char chunk[4096]; ok;) {
      DWORD read = 0;
      ok = WinHttpReadData(request, chunk, sizeof chunk, &read);
      if (read == 0) break;
      body.append(chunk, read);
    }
    DWORD error = GetLastError();
    for (HINTERNET h : {request, connection, session})
      if (h) WinHttpCloseHandle(h);
    if (!ok) return Error{std::string(method) + " " + url + " failed: WinHTTP error " + std::to_string(error)};
    if (status != 200)
      return Error{std::string(method) + " " + url + " answered " + std::to_string(status) + ": " + body};
    return body;
  }
#else
  static Result<std::string> request(const char* method, const std::string& url, const std::string& text) {
    std::string body;
    const bool post = std::strcmp(method, "POST") == 0;
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (post) curl_easy_setopt(h, CURLOPT_POSTFIELDS, text.c_str());
    else if (std::strcmp(method, "GET") != 0) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
          static_cast<std::string*>(u)->append(d, s * n);
          return s * n;
        });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    if (rc != CURLE_OK) return Error{std::string(method) + " " + url + " failed: " + curl_easy_strerror(rc)};
    if (status != 200)
      return Error{std::string(method) + " " + url + " answered " + std::to_string(status) + ": " + body};
    return body;
  }
#endif

  json info_;
};

}  // namespace quorix::testing
