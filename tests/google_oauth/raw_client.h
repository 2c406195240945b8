// A plain TCP client for talking to the listener byte for byte, written
// straight against the system's sockets.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rawnet {

#ifdef _WIN32
using Sock = SOCKET;
constexpr Sock kNoSock = INVALID_SOCKET;
inline void close_sock(Sock s) { closesocket(s); }
// Winsock refuses socket calls until WSAStartup has run. The static initialiser runs it once even
// when several threads connect at the same time.
inline void start() {
  static bool started = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  (void)started;
}
#else
using Sock = int;
constexpr Sock kNoSock = -1;
inline void close_sock(Sock s) { ::close(s); }
inline void start() {}
#endif

// Owns one connected socket and closes it on destruction. It can be moved, so that connect() can
// return it in an optional, but not copied, since two copies would close the same socket.
class Client {
 public:
  Client(const Client&) = delete;
  // The source gives up its handle, otherwise its destructor would close the socket now owned
  // here.
  Client(Client&& o) noexcept : s_(o.s_) { o.s_ = kNoSock; }
  ~Client() {
    if (s_ != kNoSock) close_sock(s_);
  }

  // Gives nullopt when the connection is refused, which the tests also use to show that nothing
  // listens on a port.
  static std::optional<Client> connect(std::uint16_t port) {
    start();
    Sock s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == kNoSock) return std::nullopt;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close_sock(s);
      return std::nullopt;
    }
    return Client(s);
  }

  // One ::send may take just part of the data, so the loop drops what went out and goes on.
  // Returns false on the first error, possibly after some bytes were sent.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      int n = ::send(s_, bytes.data(), static_cast<int>(bytes.size()), 0);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // The other end then reads end of input, while its answer can still be received here.
  void shutdown_write() {
#ifdef _WIN32
    ::shutdown(s_, SD_SEND);
#else
    ::shutdown(s_, SHUT_WR);
#endif
  }

  // Everything until the server closes, or until nothing arrives for `quiet`.
  std::string read_all(std::chrono::milliseconds quiet = std::chrono::seconds(20)) {
#ifdef _WIN32
    // Windows takes this limit as a count of milliseconds, other systems as a timeval.
    DWORD ms = static_cast<DWORD>(quiet.count());
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
#else
    // For example, 2500 ms becomes 2 s and 500000 µs.
    timeval tv{static_cast<time_t>(quiet.count() / 1000), static_cast<suseconds_t>((quiet.count() % 1000) * 1000)};
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
#endif
    std::string out;
    char buf[4096];
    for (;;) {
      // Zero means the server closed; a negative value is an error or the quiet limit. All of them
      // end the loop, so the caller cannot tell a complete answer from one that stalled. The limit
      // applies to each recv, not to the whole read.
      int n = ::recv(s_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  explicit Client(Sock s) : s_(s) {}
  Sock s_;
};

// Sends one request and reads the whole answer.
inline std::string exchange(std::uint16_t port, std::string_view request) {
  auto c = Client::connect(port);
  // The marker contains no blank line, so parse_response rejects it.
  if (!c) return "<connect failed>";
  c->send(request);
  return c->read_all();
}

struct Response {
  std::string status_line;
  std::map<std::string, std::string> headers;
  std::string body;
};

// Gives nullopt without a blank line after the head. Header names keep their case, a repeated
// header keeps its last value, and lines without ": " are skipped. The body is everything received
// after the head, not cut to Content-Length, so that a test can compare the two.
inline std::optional<Response> parse_response(const std::string& raw) {
  std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return std::nullopt;
  Response r;
  std::size_t line_end = raw.find("\r\n");
  r.status_line = raw.substr(0, line_end);
  std::size_t pos = line_end + 2;
  while (pos < end) {
    std::size_t next = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, next - pos);
    std::size_t colon = line.find(": ");
    if (colon != std::string::npos) r.headers[line.substr(0, colon)] = line.substr(colon + 2);
    pos = next + 2;
  }
  r.body = raw.substr(end + 4);
  return r;
}

}  // namespace rawnet
