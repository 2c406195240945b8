/*
 * Implements the same socket operations over Winsock. Creating the listener also starts Winsock,
 * so listen_loopback has to come before the other calls; they rely on that start and do not repeat
 * it. Handles travel as the header's NativeSocket and are cast back to SOCKET at each call, and
 * errors come from WSAGetLastError rather than errno.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <mutex>
#include <string>

#include "google_oauth/net.h"
#include "platform/windows/error_text.h"

namespace quorix::net {
namespace {

Error describe(int code) {
  return Error{
      win::win32_error_text(static_cast<std::uint32_t>(code), {.drop_period = true, .unknown = "socket error"})};
}

Error last_error() { return describe(WSAGetLastError()); }

// Winsock stays started for the life of the process.
int start_winsock() {
  static std::once_flag once;
  static int rc = 0;
  // Concurrent first callers wait here until the start has finished. The result is kept, so a
  // failed start is reported again to later callers, not retried.
  std::call_once(once, [] {
    WSADATA data;
    rc = WSAStartup(MAKEWORD(2, 2), &data);
  });
  return rc;
}

SOCKET raw(const Socket& s) { return static_cast<SOCKET>(s.get()); }

}  // namespace

void Socket::close() {
  if (valid_) ::closesocket(static_cast<SOCKET>(s_));
  valid_ = false;
}

Result<Socket> listen_loopback(std::uint16_t port, int backlog) {
  // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on before a
  // successful start.
  if (int rc = start_winsock()) return describe(rc);
  SOCKET s =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return last_error();
  Socket sock(static_cast<NativeSocket>(s));
  // Without it another program of the same user could bind the same address
  // with SO_REUSEADDR and take the browser's redirect, and the token in it.
  BOOL exclusive = TRUE;
  // Has to be set before bind to have an effect. A failure ends the attempt, so the listener never
  // runs on an address that others could share.
  if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive) ==
      SOCKET_ERROR)
    return last_error();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) return last_error();
  if (::listen(s, backlog) == SOCKET_ERROR) return last_error();
  return sock;
}

Status set_nonblocking(const Socket& s) {
  u_long on = 1;
  if (::ioctlsocket(raw(s), FIONBIO, &on) == SOCKET_ERROR) return last_error();
  return Status{};
}

Result<std::uint16_t> local_port(const Socket& s) {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (::getsockname(raw(s), reinterpret_cast<sockaddr*>(&addr), &len) == SOCKET_ERROR) return last_error();
  // The port arrives in network byte order. After a bind to port 0 this is the one the system
  // picked.
  return static_cast<std::uint16_t>(ntohs(addr.sin_port));
}

Socket accept_connection(const Socket& listener) {
  SOCKET c = ::accept(raw(listener), nullptr, nullptr);
  if (c == INVALID_SOCKET) return Socket();
  // Owned from here on, so the connection is closed if the caller drops it.
  Socket conn(static_cast<NativeSocket>(c));
  SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  ::ioctlsocket(c, FIONBIO, &on);
  return conn;
}

Io receive_some(const Socket& s, char* buf, std::size_t len) {
  // Winsock takes an int length, so `len` must fit in one. A result of 0 means the peer has
  // finished sending.
  int n = ::recv(raw(s), buf, static_cast<int>(len), 0);
  if (n > 0) return {IoStatus::Done, static_cast<std::size_t>(n)};
  if (n == 0) return {IoStatus::Closed};
  return {WSAGetLastError() == WSAEWOULDBLOCK ? IoStatus::WouldBlock : IoStatus::Failed};
}

Io send_some(const Socket& s, const char* buf, std::size_t len) {
  int n = ::send(raw(s), buf, static_cast<int>(len), 0);
  if (n >= 0) return {IoStatus::Done, static_cast<std::size_t>(n)};
  return {WSAGetLastError() == WSAEWOULDBLOCK ? IoStatus::WouldBlock : IoStatus::Failed};
}

void shutdown_send(const Socket& s) { ::shutdown(raw(s), SD_SEND); }

void poll_sockets(std::vector<PollItem>& items, std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(items.size());
  for (auto& it : items)
    fds.push_back({raw(*it.socket), static_cast<SHORT>(it.want_write ? POLLWRNORM : POLLRDNORM), 0});
  // Negative means no limit to WSAPoll, so a time-out already past is turned into an immediate
  // check.
  INT ms = timeout.count() < 0 ? 0 : static_cast<INT>(timeout.count());
  // WSAPoll rejects an empty set at once instead of waiting; sleeping keeps a caller's loop from
  // spinning. The comma expression then yields 0, as for a time-out.
  int n = fds.empty() ? (Sleep(static_cast<DWORD>(ms)), 0) : ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms);
  for (std::size_t i = 0; i < items.size(); ++i) items[i].ready = n > 0 && fds[i].revents != 0;
}

}  // namespace quorix::net
