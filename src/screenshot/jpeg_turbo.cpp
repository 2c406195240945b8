// JPEG encoding with libjpeg-turbo; one compressor for the life of the process.
#include <turbojpeg.h>

#include <climits>
#include <memory>
#include <mutex>

#include "screenshot/frame.h"

namespace quorix {

Result<std::string> encode_jpeg(const PixelFrame& frame, int quality) {
  static std::mutex mutex;
  static tjhandle compressor = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (compressor == nullptr) compressor = tjInitCompress();
  if (compressor == nullptr) return Error{tjGetErrorStr2(nullptr)};
  if (frame.width > INT_MAX || frame.height > INT_MAX || frame.stride > INT_MAX)
    return Error{"image of " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                 " pixels is too large"};

  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(compressor, frame.bgrx, static_cast<int>(frame.width), static_cast<int>(frame.stride),
                       static_cast<int>(frame.height), TJPF_BGRX, &buffer, &size, TJSAMP_420, quality, 0);
  if (rc != 0) {
    std::string text = tjGetErrorStr2(compressor);
    if (buffer != nullptr) tjFree(buffer);
    return Error{text};
  }
  std::unique_ptr<unsigned char, decltype(&tjFree)> owned(buffer, &tjFree);
  return std::string(reinterpret_cast<const char*>(owned.get()), size);
}

}  // namespace quorix
