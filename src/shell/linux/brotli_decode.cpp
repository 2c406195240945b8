/*
 * Decompresses a whole brotli stream in one call and accepts it only at exactly the recorded size.
 */
#include "shell/linux/brotli_decode.h"

#include <brotli/decode.h>

namespace quorix {

Result<std::string> brotli_decode(std::string_view compressed, std::size_t expected_size) {
  // One spare byte tells a stream that decodes longer than recorded.
  std::string out(expected_size + 1, '\0');
  // Room going in, bytes written coming out. For a recorded size of 10, a stream of 11 bytes fits
  // but fails the size check.
  std::size_t size = out.size();
  auto rc = BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS) return Error{"brotli stream is corrupt or longer than recorded"};
  if (size != expected_size) return Error{"brotli stream decodes to the wrong size"};
  out.resize(size);
  return out;
}

}  // namespace quorix
