/*
 * Paints known colours on an X screen, captures it and compares the decoded picture with what was
 * painted. The order matters: a server is started, DISPLAY is pointed at it, and only then are the
 * blocks painted and the screen captured. The blocks must live until the capture is done, because
 * their windows end with their connection. A private server serves the whole suite, and some tests
 * start more, to vary the size, the shared memory extension or the server behind a name.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <X11/Xlib.h>
#undef Status

#include <array>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "screenshot/capture.h"
#include "screenshot/frame.h"
#include "xvfb_server.h"

namespace quorix {
namespace {

using testing::DisplayOverride;
using testing::XvfbServer;

// Rows lie without padding, with channels 0 to 2 as red, green and blue. at() checks no range.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool baseline = false;
  unsigned char at(int x, int y, int c) const { return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
};

std::optional<Picture> decode(const std::string& base64) {
  auto jpeg = base64_decode(base64);
  if (!jpeg || jpeg->size() < 4) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg->data());
  if (bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  Picture p;
  // Walk the marker segments up to the frame header: SOF0 is baseline.
  for (std::size_t i = 2; i + 4 <= jpeg->size() && bytes[i] == 0xFF;) {
    unsigned char marker = bytes[i + 1];
    // C4, C8 and CC lie within the range of the frame headers but are none: C4 holds Huffman
    // tables, C8 is reserved and CC sets up arithmetic coding.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      p.baseline = marker == 0xC0;
      break;
    }
    // The length is big-endian and counts its own two bytes but not the two of the marker. A
    // segment at 2 with length 16 is thus followed by one at 2 + 2 + 16 = 20.
    i += 2 + ((bytes[i + 2] << 8) | bytes[i + 3]);
  }
  tjhandle h = tjInitDecompress();
  int subsamp, colorspace;
  // The header is read first because the buffer must have its final size before the pixels are
  // decoded.
  if (tjDecompressHeader3(h, bytes, jpeg->size(), &p.width, &p.height, &subsamp, &colorspace) != 0) {
    tjDestroy(h);
    return std::nullopt;
  }
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  // The pitch of 0 asks for rows without padding, as at() expects.
  int rc = tjDecompress2(h, bytes, jpeg->size(), p.rgb.data(), p.width, 0, p.height, TJPF_RGB, 0);
  tjDestroy(h);
  if (rc != 0) return std::nullopt;
  return p;
}

// Four windows painted in solid colours, one per quarter of the screen.
class ColourBlocks {
 public:
  using Colours = std::array<unsigned long, 4>;
  // Given as 0xRRGGBB and used directly as pixel values, which supposes a TrueColor screen with
  // red in the high byte.
  static constexpr Colours kColours = {0xE01010, 0x10C020, 0x2030F0, 0xF0F0F0};

  // Connects to the display that DISPLAY names at this moment, so an override has to be in place
  // before. A failed connection leaves display_ null for ok() to report.
  explicit ColourBlocks(const Colours& colours = kColours) : colours_(colours) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    int screen = DefaultScreen(display_);
    width_ = DisplayWidth(display_, screen);
    height_ = DisplayHeight(display_, screen);
    // i % 2 is the column and i / 2 the row: at 1920x1080, window 3 starts at (960, 540).
    for (int i = 0; i < 4; ++i) {
      XSetWindowAttributes attributes{};
      // Keeps a window manager from moving or framing the windows.
      attributes.override_redirect = True;
      attributes.background_pixel = colours_[i];
      ::Window w = XCreateWindow(display_, DefaultRootWindow(display_), (i % 2) * width_ / 2, (i / 2) * height_ / 2,
                                 width_ / 2, height_ / 2, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attributes);
      XMapRaised(display_, w);
    }
    // Waits until the server has handled the requests. Without it, a capture over another
    // connection could come before the windows are there.
    XSync(display_, False);
  }
  // Closing the connection destroys the windows made over it.
  ~ColourBlocks() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The middle of each quarter in the picture has that quarter's colour.
  void expect_in(const Picture& p) const {
    for (int i = 0; i < 4; ++i) {
      // At 1920x1080, quarter 3 is probed at (960 + 480, 540 + 270) = (1440, 810), far from edges
      // where JPEG mixes colours.
      int x = (i % 2) * width_ / 2 + width_ / 4, y = (i / 2) * height_ / 2 + height_ / 4;
      for (int c = 0; c < 3; ++c) {
        // Shifts by 16, 8 and 0 for red, green and blue: 0x10C020 gives 0xC0 for channel 1.
        int want = static_cast<int>((colours_[i] >> (16 - 8 * c)) & 0xFF);
        EXPECT_NEAR(p.at(x, y, c), want, 12) << "quarter " << i << " channel " << c;
      }
    }
  }

 private:
  Colours colours_;
  Display* display_ = nullptr;
  int width_ = 0, height_ = 0;
};

// Paints and grabs on a private 1920x1080 server, so that windows of tests
// running alongside cannot cover the blocks; the display of the run serves
// when Xvfb cannot be started.
class CaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new XvfbServer;
    if (server_->start({"-screen", "0", "1920x1080x24", "+extension", "MIT-SHM"}))
      override_ = new DisplayOverride(server_->display());
  }
  static void TearDownTestSuite() {
    // The override goes first, while its server still runs. It is null when the server did not
    // start, and the delete then does nothing.
    delete override_;
    delete server_;
    override_ = nullptr;
    server_ = nullptr;
  }
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display and no Xvfb to start";
  }
  static inline XvfbServer* server_ = nullptr;
  static inline DisplayOverride* override_ = nullptr;
};

TEST_F(CaptureTest, WholeScreenAsBaselineJpegWithItsColours) {
  ColourBlocks blocks;
  ASSERT_TRUE(blocks.ok());
  auto shot = capture_screen();
  ASSERT_TRUE(shot.ok()) << shot.error();
  // The result is bare base64, without line breaks or a prefix.
  EXPECT_EQ(shot.value().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  auto picture = decode(shot.value());
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->baseline);
  EXPECT_EQ(picture->width, blocks.width());
  EXPECT_EQ(picture->height, blocks.height());
  blocks.expect_in(*picture);
}

TEST_F(CaptureTest, ServerWithoutSharedMemoryIsReadPlainly) {
  XvfbServer plain;
  ASSERT_TRUE(plain.start({"-screen", "0", "640x360x24", "-extension", "MIT-SHM"}));
  // Declared after its server and before the blocks, so it also ends between them.
  DisplayOverride use(plain.display());
  ColourBlocks blocks;
  ASSERT_TRUE(blocks.ok());
  auto shot = capture_screen();
  ASSERT_TRUE(shot.ok()) << shot.error();
  auto picture = decode(shot.value());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 360);
  blocks.expect_in(*picture);
}

// What the screen shows in the capture made now.
void expect_capture_of(const ColourBlocks& blocks) {
  auto shot = capture_screen();
  ASSERT_TRUE(shot.ok()) << shot.error();
  auto picture = decode(shot.value());
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width, blocks.width());
  ASSERT_EQ(picture->height, blocks.height());
  blocks.expect_in(*picture);
}

TEST_F(CaptureTest, EachCaptureShowsTheScreenAsItIsThen) {
  ColourBlocks before;
  ASSERT_TRUE(before.ok());
  expect_capture_of(before);
  // These windows are raised above the first four, which are still open. Every quarter changes its
  // colour, so a picture kept from the first capture would fail.
  ColourBlocks after({0x20E0E0, 0xC010C0, 0x808000, 0x101010});
  ASSERT_TRUE(after.ok());
  expect_capture_of(after);
}

TEST_F(CaptureTest, ScreensOfOtherSizesInTurn) {
  // Smaller, larger and smaller again than the screen before: the shared
  // image follows each size.
  XvfbServer small;
  ASSERT_TRUE(small.start({"-screen", "0", "640x360x24", "+extension", "MIT-SHM"}));
  for (const XvfbServer* server : {&small, server_, &small}) {
    if (server->display().empty()) continue;  // no private server: the run's display is not ours to size
    SCOPED_TRACE(server->display());
    DisplayOverride use(server->display());
    ColourBlocks blocks;
    ASSERT_TRUE(blocks.ok());
    expect_capture_of(blocks);
  }
}

TEST_F(CaptureTest, AServerThatWentAwayIsReplacedByTheOneUnderItsName) {
  XvfbServer first;
  ASSERT_TRUE(first.start({"-screen", "0", "640x360x24", "+extension", "MIT-SHM"}));
  const std::string name = first.display();
  {
    // The inner block closes the connection of the blocks before the server stops, as Xlib by
    // default ends the process when a connection in use breaks.
    DisplayOverride use(name);
    ColourBlocks blocks;
    ASSERT_TRUE(blocks.ok());
    expect_capture_of(blocks);
  }
  first.stop();
  XvfbServer second;
  // The number after the colon is the display, so ":99" gives 99. The new size differs from the
  // first, so a picture of the old size would fail.
  if (!second.start_on(std::stoi(name.substr(1)), {"-screen", "0", "800x600x24", "+extension", "MIT-SHM"}))
    GTEST_SKIP() << name << " was taken by another server in between";
  DisplayOverride use(name);
  ColourBlocks blocks;
  ASSERT_TRUE(blocks.ok());
  expect_capture_of(blocks);
}

TEST_F(CaptureTest, CapturesFromSeveralThreadsEachGetTheWholeScreen) {
  ColourBlocks blocks;
  ASSERT_TRUE(blocks.ok());
  // The vector has its full size before the threads start, so the references stay valid, and each
  // thread writes only its own element. A result never stored would show as "not run".
  std::vector<Result<std::string>> shots(4, Error{"not run"});
  std::vector<std::thread> threads;
  for (auto& shot : shots) threads.emplace_back([&shot] { shot = capture_screen(); });
  for (auto& t : threads) t.join();
  for (const auto& shot : shots) {
    ASSERT_TRUE(shot.ok()) << shot.error();
    auto picture = decode(shot.value());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, blocks.width());
    blocks.expect_in(*picture);
  }
}

// Needs no fixture, as it wants a display without a server; :999 is taken to be one.
TEST(CaptureWithoutServer, NoDisplayIsAScreenContextError) {
  DisplayOverride use(":999");
  auto shot = capture_screen();
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error(), "Could not open screen device context.");
}

}  // namespace
}  // namespace quorix
