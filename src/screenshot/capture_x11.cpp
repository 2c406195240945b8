// The whole X screen (the root window spans every monitor): shared-memory
// grab where the server offers it, a plain XGetImage otherwise.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#undef Status  // Xlib's macro; quorix::Status is meant below

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "screenshot/capture.h"
#include "screenshot/frame.h"

namespace quorix {
namespace {

// X errors on our own connection are answers, not reasons to end the process.
// The handler is process-wide, so it is installed only for the time of a grab
// and hands errors of other connections to the handler it replaced.
struct ErrorTrap {
  static inline Display* display = nullptr;
  static inline bool failed = false;
  static inline XErrorHandler previous = nullptr;

  explicit ErrorTrap(Display* d) {
    display = d;
    failed = false;
    previous = XSetErrorHandler(&ErrorTrap::handle);
  }
  ~ErrorTrap() {
    XSetErrorHandler(previous);
    display = nullptr;
  }
  static int handle(Display* d, XErrorEvent* e) {
    if (d == display) {
      failed = true;
      return 0;
    }
    return previous != nullptr ? previous(d, e) : 0;
  }
};

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// The shared segment outlives the calls: the X server then writes into pages
// that are already mapped, which makes a grab several times faster than into
// a fresh segment. It is marked for removal at once, so it goes away with the
// process whatever way the process ends.
class Segment {
 public:
  static Segment& instance() {
    static Segment segment;
    return segment;
  }
  // A segment of at least `size` bytes, or -1.
  int reserve(std::size_t size) {
    if (shmid_ >= 0 && size_ >= size) return shmid_;
    release();
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return -1;
    void* address = shmat(id, nullptr, 0);
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return -1;
    shmid_ = id;
    address_ = static_cast<char*>(address);
    size_ = size;
    return shmid_;
  }
  char* address() const { return address_; }
  void release() {
    if (address_ != nullptr) shmdt(address_);
    shmid_ = -1;
    address_ = nullptr;
    size_ = 0;
  }
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  int shmid_ = -1;
  char* address_ = nullptr;
  std::size_t size_ = 0;
};

// A shared-memory image of the root window, or nothing when the server or
// the system will not do it.
class SharedGrab {
 public:
  SharedGrab(Display* display, int screen, unsigned width, unsigned height)
      : display_(display), lock_(Segment::instance().mutex()) {
    if (!XShmQueryExtension(display)) return;
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, nullptr,
                             &info_, width, height);
    if (image_ == nullptr) return;
    std::size_t size = static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(image_->height);
    info_.shmid = Segment::instance().reserve(size);
    if (info_.shmid < 0) return;
    info_.shmaddr = image_->data = Segment::instance().address();
    info_.readOnly = False;
    ErrorTrap trap(display);
    if (!XShmAttach(display, &info_)) return;
    XSync(display, False);
    if (ErrorTrap::failed) return;
    attached_ = true;
    ok_ = XShmGetImage(display, DefaultRootWindow(display), image_, 0, 0, AllPlanes);
    XSync(display, False);
    if (ErrorTrap::failed) ok_ = false;
  }
  ~SharedGrab() {
    if (attached_) {
      ErrorTrap trap(display_);
      XShmDetach(display_, &info_);
      XSync(display_, False);
    }
    if (image_ != nullptr) {
      image_->data = nullptr;  // the segment is not XDestroyImage's to free
      XDestroyImage(image_);
    }
  }
  XImage* image() const { return ok_ ? image_ : nullptr; }

 private:
  Display* display_;
  std::lock_guard<std::mutex> lock_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
  bool ok_ = false;
};

bool is_bgrx(const XImage* image) {
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
         image->green_mask == 0x00ff00 && image->blue_mask == 0x0000ff;
}

unsigned channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  unsigned long max = mask >> shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / max);
}

Result<std::string> encode_image(XImage* image, unsigned width, unsigned height) {
  if (is_bgrx(image)) {
    return screenshot_text(PixelFrame{width, height, static_cast<std::size_t>(image->bytes_per_line),
                                      reinterpret_cast<const std::uint8_t*>(image->data)});
  }
  // Any other visual: read pixel by pixel into the usual layout.
  std::vector<std::uint8_t> pixels;
  try {
    pixels.resize(static_cast<std::size_t>(width) * height * 4);
  } catch (const std::bad_alloc&) {
    return Error{kPixelsError};
  }
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      p[0] = static_cast<std::uint8_t>(channel(pixel, image->blue_mask));
      p[1] = static_cast<std::uint8_t>(channel(pixel, image->green_mask));
      p[2] = static_cast<std::uint8_t>(channel(pixel, image->red_mask));
    }
  return screenshot_text(PixelFrame{width, height, static_cast<std::size_t>(width) * 4, pixels.data()});
}

}  // namespace

Result<std::string> capture_screen() {
  // The error trap is process-wide state: one capture at a time.
  static std::mutex capture_mutex;
  std::lock_guard<std::mutex> lock(capture_mutex);
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return Error{kScreenContextError};
  const int screen = DefaultScreen(display.get());
  const int width = DisplayWidth(display.get(), screen);
  const int height = DisplayHeight(display.get(), screen);
  if (width <= 0 || height <= 0) return Error{kScreenSizeError};
  const auto w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);

  SharedGrab shared(display.get(), screen, w, h);
  if (XImage* image = shared.image()) return encode_image(image, w, h);

  std::unique_ptr<XImage, ImageDestroyer> image;
  {
    ErrorTrap trap(display.get());
    image.reset(XGetImage(display.get(), DefaultRootWindow(display.get()), 0, 0, w, h, AllPlanes, ZPixmap));
    XSync(display.get(), False);
    if (ErrorTrap::failed) image.reset();
  }
  if (!image) return Error{kCaptureError};
  return encode_image(image.get(), w, h);
}

}  // namespace quorix
