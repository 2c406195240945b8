/*
 * Fills a string with bytes from the kernel's generator, returning an error rather than a partly
 * filled result.
 */
#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "google_oauth/secure_random.h"

namespace quorix::oauth {

Result<std::string> secure_random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    // A call may deliver fewer bytes than asked, so each round continues at `got`.
    ssize_t n = ::getrandom(out.data() + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"no secure random numbers: " + std::system_category().message(errno)};
    }
    got += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace quorix::oauth
