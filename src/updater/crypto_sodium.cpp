// The signature primitives from libsodium. The Windows program links it
// statically; the Linux program loads the package's libsodium when the first
// signature is checked (see platform/linux/shared_library.h).
#include <sodium.h>

#include "updater/crypto.h"

#ifdef _WIN32
#include <mutex>
#else
#include "platform/linux/shared_library.h"
#endif

namespace quorix::minisign::crypto {
namespace {

// The single list of libsodium functions in use. Both SodiumApi variants expand it, so a function
// added here becomes a member on either platform and, on Linux, is bound as well.
#define QUORIX_SODIUM_FUNCTIONS(X) X(sodium_init) X(crypto_sign_verify_detached) X(crypto_generichash)

#ifdef _WIN32
struct SodiumApi {
// The leading :: is needed because inside the struct the bare name means the member being
// declared, not libsodium's function.
#define QUORIX_SODIUM_LINKED(name) decltype(&::name) name = &::name;
  QUORIX_SODIUM_FUNCTIONS(QUORIX_SODIUM_LINKED)
#undef QUORIX_SODIUM_LINKED
};

Result<const SodiumApi*> sodium() {
  static const SodiumApi api;
  static std::once_flag once;
  static bool started = false;
  // sodium_init gives 0 on the first start, 1 if already started and -1 on failure, so 1 also
  // passes. A failure is kept: call_once does not try again.
  std::call_once(once, [] { started = api.sodium_init() >= 0; });
  if (!started) return Error{"libsodium could not start"};
  return &api;
}
#else
struct SodiumApi {
  QUORIX_SODIUM_FUNCTIONS(QUORIX_LIBRARY_FUNCTION)
  Status bind(const SharedLibrary& library) {
    Status bound = library.bind_all({QUORIX_SODIUM_FUNCTIONS(QUORIX_BIND_FUNCTION)});
    if (!bound.ok()) return bound;
    // Must follow bind_all, since this calls through the member pointer that it fills.
    if (sodium_init() < 0) return Error{"libsodium could not start"};
    return Status{};
  }
};

// The libsodium that the program's package depends on.
LazyLibrary<SodiumApi> g_sodium("libsodium.so.23");

Result<const SodiumApi*> sodium() { return g_sodium.get(); }
#endif

}  // namespace

Status ready() {
  auto api = sodium();
  if (!api) return Error{api.error()};
  return Status{};
}

bool ed25519_verify(const std::array<std::uint8_t, 64>& signature, std::string_view message,
                    const std::array<std::uint8_t, 32>& key) {
  auto api = sodium();
  if (!api) return false;
  // libsodium returns 0 for a valid signature and -1 otherwise.
  return api.value()->crypto_sign_verify_detached(
             signature.data(), reinterpret_cast<const unsigned char*>(message.data()), message.size(), key.data()) == 0;
}

std::array<std::uint8_t, 64> blake2b_512(std::string_view data) {
  std::array<std::uint8_t, 64> out{};
  // The output size, 64, selects the 512-bit digest; the null key of length 0 makes the hash
  // unkeyed.
  if (auto api = sodium())
    api.value()->crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()),
                                    data.size(), nullptr, 0);
  return out;
}

}  // namespace quorix::minisign::crypto
