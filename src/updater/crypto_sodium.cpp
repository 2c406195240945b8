#include <sodium.h>

#include <mutex>

#include "updater/crypto.h"

namespace quorix::minisign::crypto {
namespace {
bool ready() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = sodium_init() >= 0; });
  return ok;
}
}  // namespace

bool available() { return ready(); }

bool ed25519_verify(const std::array<std::uint8_t, 64>& signature, std::string_view message,
                    const std::array<std::uint8_t, 32>& key) {
  if (!ready()) return false;
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

std::array<std::uint8_t, 64> blake2b_512(std::string_view data) {
  std::array<std::uint8_t, 64> out{};
  ready();
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                     0);
  return out;
}

}  // namespace quorix::minisign::crypto
