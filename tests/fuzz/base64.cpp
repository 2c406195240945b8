// Base64, both alphabets. The input is used both ways: as bytes to encode,
// and as text to decode.
// - decoding what was encoded gives the bytes back; the text is 4 characters
//   for every 3 bytes begun, from the standard alphabet, '=' only at the end;
// - a text that decodes is canonical: encoding the bytes gives the same text
//   (URL-safe: the same apart from the optional padding).
#include "core/base64.h"
#include "fuzz.h"

using namespace quorix;

namespace {

std::string url_safe(std::string text) {
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

std::string_view without_padding(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  return text;
}

bool standard_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text_of(data, size);

  const std::string encoded = base64_encode(input);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  const std::string_view body = without_padding(encoded);
  FUZZ_CHECK(encoded.size() - body.size() <= 2);
  for (char c : body) FUZZ_CHECK(standard_character(c));
  FUZZ_CHECK(base64_decode(encoded) == std::optional<std::string>(input));
  FUZZ_CHECK(base64url_decode(url_safe(encoded)) == std::optional<std::string>(input));
  FUZZ_CHECK(base64url_decode(without_padding(url_safe(encoded))) == std::optional<std::string>(input));

  if (auto decoded = base64_decode(input)) FUZZ_CHECK(base64_encode(*decoded) == input);
  if (auto decoded = base64url_decode(input))
    FUZZ_CHECK(without_padding(url_safe(base64_encode(*decoded))) == without_padding(input));
  return 0;
}
