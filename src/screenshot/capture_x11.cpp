// The whole X screen (the root window spans every monitor): shared-memory
// grab where the server offers it, a plain XGetImage otherwise.
//
// Opening a connection and attaching a shared segment cost many times the
// grab itself (the server maps the segment afresh and faults in every page on
// its first write), so both are kept between captures: one connection to the
// display that DISPLAY names, reopened when DISPLAY names another one or when
// the server went away, and one segment, attached to each new connection and
// replaced when the screen outgrows it. The screen's size is read from the
// server on every capture, so a resize between captures is followed.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#undef Status  // Xlib's macro; quorix::Status is meant below

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "screenshot/capture.h"
#include "screenshot/frame.h"

namespace quorix {
namespace {

// X errors on our own connection are answers, not reasons to end the process;
// nor is a connection that broke because the server went away. Both handlers
// are process-wide, so they are installed only while our connection is in use
// and hand errors of other connections to the handlers they replaced.
struct ErrorTrap {
  static inline Display* display = nullptr;
  static inline bool failed = false;
  static inline bool broken = false;
  static inline XErrorHandler previous = nullptr;
  static inline XIOErrorHandler previous_io = nullptr;

  explicit ErrorTrap(Display* d) {
    display = d;
    failed = false;
    broken = false;
    previous = XSetErrorHandler(&ErrorTrap::handle);
    previous_io = XSetIOErrorHandler(&ErrorTrap::handle_io);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  ~ErrorTrap() {
    XSetIOErrorHandler(previous_io);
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
  static int handle_io(Display* d) {
    if (d == display) {
      failed = broken = true;
      return 0;  // then the connection's exit handler, which returns too
    }
    return previous_io != nullptr ? previous_io(d) : 0;
  }
};

// After a broken connection Xlib calls this instead of ending the process;
// every later request on the connection then fails at once.
void stay_alive(Display*, void*) {}

std::string display_name() {
  const char* name = std::getenv("DISPLAY");
  return name != nullptr ? name : "";
}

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

struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// Shared memory that the server writes the screen into. It outlives the
// connections: a new connection attaches the same segment. It is marked for
// removal at once, so it goes away with the process whatever way the process
// ends.
class Segment {
 public:
  Segment() = default;
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  ~Segment() { release(); }

  // At least `size` bytes mapped here, in place of the present ones; false
  // when the system refuses.
  bool reserve(std::size_t size) {
    release();
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return false;
    id_ = id;
    address_ = static_cast<char*>(address);
    size_ = size;
    return true;
  }
  void release() {
    if (address_ != nullptr) shmdt(address_);
    id_ = -1;
    address_ = nullptr;
    size_ = 0;
  }
  int id() const { return id_; }
  char* address() const { return address_; }
  std::size_t size() const { return size_; }

 private:
  int id_ = -1;
  char* address_ = nullptr;
  std::size_t size_ = 0;
};

// The connection, the segment and the shared image kept between captures.
// Every member is used under the capture lock only, so one thread at a time
// talks to the server, whichever thread that is.
class Screen {
 public:
  static Screen& instance() {
    static Screen screen;
    return screen;
  }
  std::mutex& mutex() { return mutex_; }

  Result<std::string> capture() {
    // A kept connection may have broken since the last capture (the server
    // went away and another one took its name): then once more afresh.
    for (int attempt = 0;; ++attempt) {
      if (display_ != nullptr && name_ != display_name()) disconnect();
      if (display_ == nullptr && !connect()) return Error{kScreenContextError};
      std::optional<Result<std::string>> result = grab();
      if (result) return std::move(*result);
      disconnect();
      if (attempt > 0) return Error{kCaptureError};
    }
  }

  ~Screen() {
    // At exit: give the connection and the segment back, unless a capture on
    // another thread still holds them (the system then reclaims both).
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) disconnect();
  }

 private:
  Screen() = default;

  bool connect() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    XSetIOErrorExitHandler(display_, &stay_alive, nullptr);
    name_ = display_name();
    shared_usable_ = XShmQueryExtension(display_);
    return true;
  }

  // The picture's text or its failure; nothing when the connection turned out
  // to be broken.
  std::optional<Result<std::string>> grab() {
    ErrorTrap trap(display_);
    ::Window root = DefaultRootWindow(display_);
    ::Window ignored_root;
    int x, y;
    unsigned width = 0, height = 0, border, depth;
    // The current size, which follows resizes that the connection's start-up
    // data does not.
    const bool have_size = XGetGeometry(display_, root, &ignored_root, &x, &y, &width, &height, &border, &depth);
    if (ErrorTrap::broken) return std::nullopt;
    if (!have_size || width == 0 || height == 0) return Error{kScreenSizeError};

    if (XImage* image = shared_grab(width, height)) return encode_image(image, width, height);
    if (ErrorTrap::broken) return std::nullopt;

    ErrorTrap::failed = false;
    std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(display_, root, 0, 0, width, height, AllPlanes, ZPixmap));
    if (ErrorTrap::broken) return std::nullopt;
    if (ErrorTrap::failed || !image) return Error{kCaptureError};
    return encode_image(image.get(), width, height);
  }

  // The screen in the shared image, or null when the server or the system
  // will not do it (then the plain read serves, for this connection's life).
  XImage* shared_grab(unsigned width, unsigned height) {
    if (!shared_usable_) return nullptr;
    if (!fit_shared_image(width, height)) {
      shared_usable_ = false;
      return nullptr;
    }
    ErrorTrap::failed = false;
    // A round trip of its own: an error of the request has reached the trap
    // by the time it returns.
    const bool ok = XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0, AllPlanes);
    return ok && !ErrorTrap::failed ? image_ : nullptr;
  }

  // A shared image of exactly width x height over a segment that the server
  // has attached; false when none can be had.
  bool fit_shared_image(unsigned width, unsigned height) {
    if (image_ != nullptr && image_->width == static_cast<int>(width) && image_->height == static_cast<int>(height))
      return true;
    drop_image();
    const int screen = DefaultScreen(display_);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap,
                             nullptr, &info_, width, height);
    if (image_ == nullptr) return false;
    const std::size_t size =
        static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(image_->height);
    if (size > segment_.size()) {
      detach();  // the server lets go of the smaller segment before it is replaced
      if (!segment_.reserve(size)) {
        drop_image();
        return false;
      }
    }
    if (!attached_ && !attach()) {
      drop_image();
      return false;
    }
    image_->data = info_.shmaddr;
    return true;
  }

  bool attach() {
    info_.shmid = segment_.id();
    info_.shmaddr = segment_.address();
    info_.readOnly = False;
    ErrorTrap::failed = false;
    if (XShmAttach(display_, &info_)) XSync(display_, False);
    attached_ = !ErrorTrap::failed;
    return attached_;
  }

  void detach() {
    if (!attached_) return;
    XShmDetach(display_, &info_);
    XSync(display_, False);
    attached_ = false;
  }

  void drop_image() {
    if (image_ == nullptr) return;
    image_->data = nullptr;  // the segment is not XDestroyImage's to free
    XDestroyImage(image_);
    image_ = nullptr;
  }

  void disconnect() {
    if (display_ == nullptr) return;
    {
      ErrorTrap trap(display_);
      drop_image();
      detach();
      XCloseDisplay(display_);
    }
    display_ = nullptr;
    name_.clear();
    info_ = {};
  }

  std::mutex mutex_;
  Segment segment_;
  Display* display_ = nullptr;
  std::string name_;            // DISPLAY when the connection was opened
  bool shared_usable_ = false;  // MIT-SHM offered and not yet refused
  bool attached_ = false;       // the segment in `info_` is attached on this connection
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;  // the shared image at the last capture's size
};

}  // namespace

Result<std::string> capture_screen() {
  // The connection and the error trap are shared: one capture at a time.
  Screen& screen = Screen::instance();
  std::lock_guard<std::mutex> lock(screen.mutex());
  return screen.capture();
}

}  // namespace quorix
