/*
 * Converts between bytes and Base64 text. Encoding uses the standard alphabet; both public
 * decoders share one routine and differ in the characters for 62 and 63 and in whether padding is
 * compulsory. Malformed text gives nullopt, whereas empty text decodes to an empty string.
 */
#include "core/base64.h"

#include <array>
#include <cstdint>

namespace quorix {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::optional<std::string> decode(std::string_view text, char c62, char c63, bool padding_required) {
  std::array<int, 256> value{};
  value.fill(-1);
  for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kStd[i])] = i;
  // Clears the standard pair before the caller's pair is set, so the URL-safe decoder rejects '+'
  // and '/'.
  value['+'] = value['/'] = -1;
  value[static_cast<unsigned char>(c62)] = 62;
  value[static_cast<unsigned char>(c63)] = 63;

  // At most two '=' are stripped; a third stays in the body and fails the table lookup.
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  std::string_view body = text.substr(0, text.size() - pad);
  if (padding_required && text.size() % 4 != 0) return std::nullopt;
  if (pad && (body.size() + pad) % 4 != 0) return std::nullopt;
  // One character left over holds 6 bits, too few for a byte.
  if (body.size() % 4 == 1) return std::nullopt;

  std::string out;
  out.reserve(body.size() * 3 / 4);
  // "QQ==" brings in 16 twice, 12 bits: the top 8 give 'A' and the 4 left are zero. "QR==" leaves
  // 0001 and is refused.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : body) {
    int v = value[static_cast<unsigned char>(ch)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero, or the text is not canonical.
  if (bits && (acc & ((1u << bits) - 1))) return std::nullopt;
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // Sized once and written in place: screenshots and audio chunks run to
  // hundreds of kilobytes.
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  // Read as unsigned so bytes from 0x80 up are not sign-extended into the neighbouring bits.
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3, o += 4) {
    const std::uint32_t n = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    o[0] = kStd[(n >> 18) & 63];
    o[1] = kStd[(n >> 12) & 63];
    o[2] = kStd[(n >> 6) & 63];
    o[3] = kStd[n & 63];
  }
  // One or two bytes remain. "A" becomes 0x410000, giving "QQ" and two '='; two bytes give three
  // characters and one '='.
  if (i < bytes.size()) {
    std::uint32_t n = std::uint32_t{in[i]} << 16;
    if (i + 1 < bytes.size()) n |= std::uint32_t{in[i + 1]} << 8;
    o[0] = kStd[(n >> 18) & 63];
    o[1] = kStd[(n >> 12) & 63];
    o[2] = i + 1 < bytes.size() ? kStd[(n >> 6) & 63] : '=';
    o[3] = '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) { return decode(text, '+', '/', true); }
std::optional<std::string> base64url_decode(std::string_view text) { return decode(text, '-', '_', false); }

}  // namespace quorix
