/*
 * Fills a string from the system's preferred generator in a single call, or returns an error
 * without the buffer.
 */
#include <windows.h>
#include <bcrypt.h>

#include <string>

#include "google_oauth/secure_random.h"

namespace quorix::oauth {

Result<std::string> secure_random_bytes(std::size_t count) {
  std::string out(count, '\0');
  NTSTATUS st = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(count),
                                BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // Failure codes have the top bit set and so are negative as NTSTATUS.
  if (st < 0) return Error{"no secure random numbers (status " + std::to_string(static_cast<unsigned long>(st)) + ")"};
  return out;
}

}  // namespace quorix::oauth
