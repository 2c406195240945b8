// minisign public keys and signatures, as the settings and the update
// manifest carry them (the file's text, or Base64 of it).
// - what parses is what a key or signature file of the same fields holds:
//   written out again, it parses to the same fields;
// - a key id prints as the hex of its number, without leading zeros;
// - the version a signature vouches for is one "version:" field of its
//   trusted comment, never empty, never holding a separator;
// - no signature made up from the input verifies, neither against its own
//   key id nor against a key made from the input.
#include <cstring>

#include "core/base64.h"
#include "fuzz.h"
#include "updater/crypto.h"
#include "updater/manifest.h"
#include "updater/minisign.h"

using namespace quorix;
using namespace quorix::minisign;

namespace {

template <std::size_t N>
std::string bytes_of(const std::array<std::uint8_t, N>& a) {
  return std::string(reinterpret_cast<const char*>(a.data()), N);
}

std::string key_file(const PublicKey& k) {
  return "untrusted comment: minisign public key\n" + base64_encode("Ed" + bytes_of(k.key_id) + bytes_of(k.key)) + "\n";
}

std::string signature_file(const Signature& s) {
  return "untrusted comment: signature\n" +
         base64_encode(std::string(s.prehashed ? "ED" : "Ed") + bytes_of(s.key_id) + bytes_of(s.signature)) +
         "\ntrusted comment: " + s.trusted_comment + "\n" + base64_encode(bytes_of(s.global_signature)) + "\n";
}

bool same(const Signature& a, const Signature& b) {
  return a.prehashed == b.prehashed && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

void check_key(const PublicKey& k) {
  auto again = parse_public_key(key_file(k));
  FUZZ_CHECK(again.ok() && again.value().key_id == k.key_id && again.value().key == k.key);
  const std::string id = key_id_text(k.key_id);
  FUZZ_CHECK(!id.empty() && id.size() <= 16 && (id == "0" || id[0] != '0'));
  FUZZ_CHECK(id.find_first_not_of("0123456789ABCDEF") == std::string::npos);
  FUZZ_CHECK(std::strtoull(id.c_str(), nullptr, 16) == key_id_number(k.key_id));
}

void check_signature(const Signature& s, std::string_view message) {
  // (A comment that ends in a carriage return would lose it to the line end.)
  if (s.trusted_comment.empty() || s.trusted_comment.back() != '\r') {
    auto again = parse_signature(signature_file(s));
    FUZZ_CHECK(again.ok() && same(again.value(), s));
  }
  FUZZ_CHECK(s.trusted_comment.find('\n') == std::string::npos);
  if (auto v = updater::signed_version(s)) {
    FUZZ_CHECK(!v->empty() && v->find_first_of(" \t") == std::string::npos);
    // It stands as a field of its own: at the start or after a separator,
    // and up to the end or a separator.
    const std::string field = "version:" + *v;
    bool whole = false;
    for (auto at = s.trusted_comment.find(field); at != std::string::npos && !whole;
         at = s.trusted_comment.find(field, at + 1)) {
      const auto end = at + field.size();
      whole = (at == 0 || s.trusted_comment[at - 1] == ' ' || s.trusted_comment[at - 1] == '\t') &&
              (end == s.trusted_comment.size() || s.trusted_comment[end] == ' ' || s.trusted_comment[end] == '\t');
    }
    FUZZ_CHECK(whole);
  }
  if (!crypto::ready().ok()) return;
  // Against a key of its own id, and against a key of its own signature bytes.
  PublicKey own{s.key_id, {}};
  std::memcpy(own.key.data(), s.signature.data(), own.key.size());
  FUZZ_CHECK(!verify(own, s, message).ok());
  PublicKey zero{s.key_id, {}};
  FUZZ_CHECK(!verify(zero, s, message).ok());
  PublicKey other = own;
  other.key_id[0] ^= 1;
  auto refused = verify(other, s, message);
  FUZZ_CHECK(!refused.ok() && refused.error().find(key_id_text(s.key_id)) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  if (auto k = parse_public_key(text)) check_key(k.value());
  if (auto k = decode_public_key(text)) check_key(k.value());
  if (auto s = parse_signature(text)) check_signature(s.value(), text);
  if (auto s = decode_signature(text)) check_signature(s.value(), text);
  return 0;
}
