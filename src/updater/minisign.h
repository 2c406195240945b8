// minisign public keys and signatures: the file formats and the check of a
// signature against a key.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorix::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  // "ED": the signature covers the BLAKE2b-512 hash of the file; "Ed"
  // (legacy): it covers the file itself.
  bool prehashed = true;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  // Covers `signature` followed by `trusted_comment`.
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file: an "untrusted comment:" line, then the key.
Result<PublicKey> parse_public_key(std::string_view file_text);
// The text of a signature file (.minisig).
Result<Signature> parse_signature(std::string_view file_text);
// The same, from standard Base64 of the file's text (how the updater's
// settings and the update manifest carry them).
Result<PublicKey> decode_public_key(std::string_view base64_text);
Result<Signature> decode_signature(std::string_view base64_text);

// A key id as minisign prints it: the id read as a little-endian number, in
// upper-case hex without leading zeros (so not always 16 digits).
std::string key_id_text(const KeyId& id);
// The same number, for comparing ids written by minisign with ours.
std::uint64_t key_id_number(const KeyId& id);

// Checks that `signature` was made over `message` by `key`, trusted comment
// included. The error says what did not match.
Status verify(const PublicKey& key, const Signature& signature, std::string_view message);

}  // namespace quorix::minisign
