// The two primitives the signature check needs, from libsodium: Debian's
// package on Linux, Debian's source cross-built for Windows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace quorix::minisign::crypto {

// Loads and starts the library (the Linux program loads it with the first
// check); the error says why it cannot be used. The two functions below
// are called only after it succeeded.
Status ready();
bool ed25519_verify(const std::array<std::uint8_t, 64>& signature, std::string_view message,
                    const std::array<std::uint8_t, 32>& key);
std::array<std::uint8_t, 64> blake2b_512(std::string_view data);

}  // namespace quorix::minisign::crypto
