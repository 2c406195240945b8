// The two primitives the signature check needs, from a cryptography library.
// Linux builds use libsodium; a build without one reports itself unable.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorix::minisign::crypto {

bool available();
bool ed25519_verify(const std::array<std::uint8_t, 64>& signature, std::string_view message,
                    const std::array<std::uint8_t, 32>& key);
std::array<std::uint8_t, 64> blake2b_512(std::string_view data);

}  // namespace quorix::minisign::crypto
