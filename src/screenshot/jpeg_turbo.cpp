// JPEG encoding with libjpeg-turbo; one compressor for the life of the process.
// The library is loaded by the first screenshot (see
// platform/linux/shared_library.h), so a program that takes none never maps it.
#include <turbojpeg.h>

#include <climits>
#include <memory>
#include <mutex>

#include "platform/linux/shared_library.h"
#include "screenshot/frame.h"

namespace quorix {
namespace {

#define QUORIX_TURBOJPEG_FUNCTIONS(X) X(tjInitCompress) X(tjCompress2) X(tjGetErrorStr2) X(tjFree)

struct TurboJpegApi {
  QUORIX_TURBOJPEG_FUNCTIONS(QUORIX_LIBRARY_FUNCTION)
  Status bind(const SharedLibrary& library) {
    return library.bind_all({QUORIX_TURBOJPEG_FUNCTIONS(QUORIX_BIND_FUNCTION)});
  }
};

// The libjpeg-turbo that the program's package depends on.
LazyLibrary<TurboJpegApi> g_turbojpeg("libturbojpeg.so.0");

}  // namespace

Result<std::string> encode_jpeg(const PixelFrame& frame, int quality) {
  auto loaded = g_turbojpeg.get();
  if (!loaded) return Error{"the JPEG encoder " + loaded.error()};
  const TurboJpegApi& tj = *loaded.value();
  static std::mutex mutex;
  static tjhandle compressor = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (compressor == nullptr) compressor = tj.tjInitCompress();
  if (compressor == nullptr) return Error{tj.tjGetErrorStr2(nullptr)};
  if (frame.width > INT_MAX || frame.height > INT_MAX || frame.stride > INT_MAX)
    return Error{"image of " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                 " pixels is too large"};

  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  int rc = tj.tjCompress2(compressor, frame.bgrx, static_cast<int>(frame.width), static_cast<int>(frame.stride),
                          static_cast<int>(frame.height), TJPF_BGRX, &buffer, &size, TJSAMP_420, quality, 0);
  if (rc != 0) {
    std::string text = tj.tjGetErrorStr2(compressor);
    if (buffer != nullptr) tj.tjFree(buffer);
    return Error{text};
  }
  std::unique_ptr<unsigned char, decltype(tj.tjFree)> owned(buffer, tj.tjFree);
  return std::string(reinterpret_cast<const char*>(owned.get()), size);
}

}  // namespace quorix
