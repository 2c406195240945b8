// The two primitives the signature check needs, from libsodium: Debian's
// package on Linux, Debian's source cross-built for Windows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorix::minisign::crypto {

// False when the library could not start (it found no source of randomness).
bool available();
bool ed25519_verify(const std::array<std::uint8_t, 64>& signature, std::string_view message,
                    const std::array<std::uint8_t, 32>& key);
std::array<std::uint8_t, 64> blake2b_512(std::string_view data);

}  // namespace quorix::minisign::crypto
