/*
 * Turns minisign key and signature text into fixed-size structs and checks a signature against a
 * message. The decode functions remove an outer Base64 layer and pass the text to the parse
 * functions, which check line count, comment prefixes and decoded length before they copy fields
 * from fixed offsets. verify works on the parsed structs alone: it compares key ids, then checks
 * the signature over the message, then the global signature over the first signature and its
 * trusted comment. A failure at any step is returned as an Error and nothing is kept between
 * calls.
 */
#include "updater/minisign.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base64.h"
#include "updater/crypto.h"

namespace quorix::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Lines without their "\n" or "\r\n"; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\r\nb\n\n" gives "a" and
  // "b", while an empty line in the middle is kept and counts.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    // Text without a final newline ends here. Going on would compute npos + 1, which wraps to 0,
    // so nothing would be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// substr cuts the count to what is there, so an input shorter than the prefix compares unequal
// instead of being read past its end.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// N comes from the destination array and there is no bounds check here, so callers must check the
// length of `bytes` first.
template <std::size_t N>
void take(std::array<std::uint8_t, N>& out, const std::string& bytes, std::size_t offset) {
  std::memcpy(out.data(), bytes.data() + offset, N);
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrusted))
    return Error{"a public key is a comment line followed by the key"};
  auto bytes = base64_decode(lines[1]);
  if (!bytes) return Error{"the key line is not valid Base64"};
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42, hence the offsets 2 and 10 below.
  if (bytes->size() != 42) return Error{"the key line has the wrong length"};
  if (bytes->compare(0, 2, "Ed") != 0) return Error{"the key is not an Ed25519 key"};
  PublicKey key;
  take(key.key_id, *bytes, 2);
  take(key.key, *bytes, 10);
  return key;
}

Result<Signature> parse_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted))
    return Error{"a signature file has four lines: comment, signature, trusted comment, global signature"};
  auto sig = base64_decode(lines[1]);
  if (!sig) return Error{"the signature line is not valid Base64"};
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (sig->size() != 74) return Error{"the signature line has the wrong length"};
  Signature out;
  // The case of the second letter decides whether verify feeds the hash or the message itself to
  // the Ed25519 check.
  if (sig->compare(0, 2, "ED") == 0) out.prehashed = true;
  else if (sig->compare(0, 2, "Ed") == 0) out.prehashed = false;
  else return Error{"unknown signature algorithm"};
  take(out.key_id, *sig, 2);
  take(out.signature, *sig, 10);
  // What follows the prefix is kept byte for byte, since verify rebuilds the signed bytes from it;
  // trimming more would break the global signature.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(lines[3]);
  if (!global) return Error{"the global signature is not valid Base64"};
  // This line is the bare signature, with no algorithm or key id before it, so it is copied from
  // offset 0.
  if (global->size() != 64) return Error{"the global signature has the wrong length"};
  take(out.global_signature, *global, 0);
  return out;
}

Result<PublicKey> decode_public_key(std::string_view base64_text) {
  auto text = base64_decode(base64_text);
  if (!text) return Error{"the public key is not valid Base64"};
  return parse_public_key(*text);
}

Result<Signature> decode_signature(std::string_view base64_text) {
  auto text = base64_decode(base64_text);
  if (!text) return Error{"the signature is not valid Base64"};
  return parse_signature(*text);
}

std::uint64_t key_id_number(const KeyId& id) {
  std::uint64_t n = 0;
  // Walking from the last byte to the first leaves the first byte lowest: an id of 01 02 followed
  // by zeros gives 0x0201, printed as "201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) n = (n << 8) | *it;
  return n;
}

std::string key_id_text(const KeyId& id) {
  char text[17];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(key_id_number(id)));
  return text;
}

Status verify(const PublicKey& key, const Signature& signature, std::string_view message) {
  // Compared first so that a package signed with another key is reported with both ids, not as a
  // mismatch of its contents.
  if (signature.key_id != key.key_id)
    return Error{"it was made with another key (key id " + key_id_text(signature.key_id) + ", expected " +
                 key_id_text(key.key_id) + ")"};
  if (Status usable = crypto::ready(); !usable.ok()) return Error{"it cannot be checked: " + usable.error()};
  // Declared outside the branch because signed_bytes may point into it until the check below has
  // run.
  std::array<std::uint8_t, 64> hash{};
  std::string_view signed_bytes = message;
  if (signature.prehashed) {
    hash = crypto::blake2b_512(message);
    signed_bytes = std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
  }
  if (!crypto::ed25519_verify(signature.signature, signed_bytes, key.key))
    return Error{"it does not match the downloaded package"};
  // The length is passed explicitly because the raw signature may contain zero bytes. The order,
  // signature then comment, must be the one that was signed.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global += signature.trusted_comment;
  if (!crypto::ed25519_verify(signature.global_signature, global, key.key))
    return Error{"its trusted comment or the signature over it has been altered"};
  return Status{};
}

}  // namespace quorix::minisign
