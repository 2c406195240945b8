// No Ed25519 library is available to this build: every signature check fails.
#include "updater/crypto.h"

namespace quorix::minisign::crypto {

bool available() { return false; }
bool ed25519_verify(const std::array<std::uint8_t, 64>&, std::string_view, const std::array<std::uint8_t, 32>&) {
  return false;
}
std::array<std::uint8_t, 64> blake2b_512(std::string_view) { return {}; }

}  // namespace quorix::minisign::crypto
