// The few socket operations the sign-in listener needs, over POSIX sockets or
// Winsock. All sockets are IPv4 TCP, not inherited by child processes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/result.h"

namespace quorix::net {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

// Owns one socket and closes it when destroyed.
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket s) : s_(s), valid_(true) {}
  Socket(Socket&& o) noexcept : s_(o.s_), valid_(o.valid_) { o.valid_ = false; }
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      close();
      s_ = o.s_;
      valid_ = o.valid_;
      o.valid_ = false;
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  bool valid() const { return valid_; }
  NativeSocket get() const { return s_; }
  void close();

 private:
  NativeSocket s_{};
  bool valid_ = false;
};

// A listening socket on 127.0.0.1:`port` (0: any free port). On POSIX the
// address is reusable at once after an earlier listener's connections; on
// Windows the address is exclusive, so no other socket can bind it as well.
// The error is the system's description.
Result<Socket> listen_loopback(std::uint16_t port, int backlog);
Status set_nonblocking(const Socket& s);
Result<std::uint16_t> local_port(const Socket& s);

// One pending connection, made non-blocking; none when the queue is empty or
// the accept failed.
Socket accept_connection(const Socket& listener);

enum class IoStatus { Done, WouldBlock, Closed, Failed };
struct Io {
  IoStatus status;
  std::size_t bytes = 0;
};
Io receive_some(const Socket& s, char* buf, std::size_t len);
Io send_some(const Socket& s, const char* buf, std::size_t len);
void shutdown_send(const Socket& s);

struct PollItem {
  const Socket* socket;
  bool want_write = false;
  bool ready = false;  // set by poll: readable (or writable), closed or failed
};
// Waits until one of the sockets is ready or the time-out passes.
void poll_sockets(std::vector<PollItem>& items, std::chrono::milliseconds timeout);

}  // namespace quorix::net
