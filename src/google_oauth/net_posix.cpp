/*
 * Implements the loopback socket operations with POSIX calls, reporting failures as the system's
 * text or as an IoStatus. A listener made here is switched to non-blocking in a separate step,
 * while accepted connections already come that way, so callers wait in poll_sockets and then
 * transfer what they can. A new descriptor goes straight into a Socket, which closes it on every
 * early return.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "google_oauth/net.h"

namespace quorix::net {
namespace {

Error last_error() { return Error{std::system_category().message(errno)}; }

}  // namespace

void Socket::close() {
  if (valid_) ::close(s_);
  valid_ = false;
}

Result<Socket> listen_loopback(std::uint16_t port, int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return last_error();
  Socket sock(fd);
  // Lets a new sign-in bind while the previous one's connections sit in TIME_WAIT;
  // it does not let two listeners share the port.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The error is built from errno before `sock` is destroyed, so closing the descriptor cannot
  // change the text.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) return last_error();
  if (::listen(fd, backlog) < 0) return last_error();
  return sock;
}

Status set_nonblocking(const Socket& s) {
  int flags = ::fcntl(s.get(), F_GETFL, 0);
  if (flags < 0 || ::fcntl(s.get(), F_SETFL, flags | O_NONBLOCK) < 0) return last_error();
  return Status{};
}

Result<std::uint16_t> local_port(const Socket& s) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len) < 0) return last_error();
  return static_cast<std::uint16_t>(ntohs(addr.sin_port));
}

Socket accept_connection(const Socket& listener) {
  // Both flags are set as part of the accept, leaving no moment in which a child process could
  // inherit the descriptor.
  int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  return fd < 0 ? Socket() : Socket(fd);
}

Io receive_some(const Socket& s, char* buf, std::size_t len) {
  for (;;) {
    ssize_t n = ::recv(s.get(), buf, len, 0);
    if (n > 0) return {IoStatus::Done, static_cast<std::size_t>(n)};
    // Zero means the peer has finished sending; a zero `len` would look the same, so the buffer
    // must not be empty.
    if (n == 0) return {IoStatus::Closed};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::WouldBlock};
    return {IoStatus::Failed};
  }
}

Io send_some(const Socket& s, const char* buf, std::size_t len) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
    // default end the process. Fewer than `len` bytes may be taken, so callers go by `bytes`.
    ssize_t n = ::send(s.get(), buf, len, MSG_NOSIGNAL);
    if (n >= 0) return {IoStatus::Done, static_cast<std::size_t>(n)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::WouldBlock};
    return {IoStatus::Failed};
  }
}

void shutdown_send(const Socket& s) { ::shutdown(s.get(), SHUT_WR); }

void poll_sockets(std::vector<PollItem>& items, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  fds.reserve(items.size());
  for (auto& it : items) fds.push_back({it.socket->get(), static_cast<short>(it.want_write ? POLLOUT : POLLIN), 0});
  // A negative time-out would make poll wait without limit, so a deadline missed by 5 ms (-5)
  // becomes 0, a check without waiting.
  int ms = timeout.count() < 0 ? 0 : static_cast<int>(timeout.count());
  int n = ::poll(fds.data(), fds.size(), ms);
  // Hang-ups and errors show up in `revents` unasked, hence the test for any bit. On a time-out or
  // a failed poll every item is reset to not ready.
  for (std::size_t i = 0; i < items.size(); ++i) items[i].ready = n > 0 && fds[i].revents != 0;
}

}  // namespace quorix::net
