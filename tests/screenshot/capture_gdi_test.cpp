// Capture through GDI, decoded again with WIC (runs under wine with a display).
#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

#include <chrono>
#include <optional>

#include "core/base64.h"
#include "screenshot/capture.h"

namespace quorix {
namespace {

// Rows lie without padding, three bytes to a pixel with blue first. at() does not check its range,
// so x and y must be inside the picture.
struct Picture {
  UINT width = 0, height = 0;
  std::vector<BYTE> bgr;
  const BYTE* at(UINT x, UINT y) const { return bgr.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

// Any step that fails gives nullopt. The first two bytes are checked for the JPEG start marker
// because WIC chooses a decoder by content and would accept other formats too.
std::optional<Picture> decode(const std::string& base64) {
  auto jpeg = base64_decode(base64);
  if (!jpeg || jpeg->size() < 2 || static_cast<unsigned char>((*jpeg)[0]) != 0xFF ||
      static_cast<unsigned char>((*jpeg)[1]) != 0xD8)
    return std::nullopt;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // The pointers start as null, so the cleanup can pass over those the chain below never reached.
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  std::optional<Picture> out;
  // The chain stops at the first failure, so a step only uses objects that the steps before it
  // made. The stream reads from the memory of jpeg, which therefore has to outlive it.
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(
          stream->InitializeFromMemory(reinterpret_cast<BYTE*>(jpeg->data()), static_cast<DWORD>(jpeg->size()))) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0,
                                      WICBitmapPaletteTypeCustom))) {
    Picture p;
    converter->GetSize(&p.width, &p.height);
    p.bgr.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    // A row takes width * 3 bytes, the layout at() counts on. The picture is handed out only if
    // the copy succeeds.
    if (SUCCEEDED(converter->CopyPixels(nullptr, p.width * 3, static_cast<UINT>(p.bgr.size()), p.bgr.data())))
      out = std::move(p);
  }
  // Released in reverse order of creation, and before CoUninitialize, after which COM objects must
  // not be used.
  for (IUnknown* u : std::initializer_list<IUnknown*>{converter, frame, decoder, stream, factory})
    if (u != nullptr) u->Release();
  CoUninitialize();
  return out;
}

// Default handling erases the window with the class brush, which alone gives the solid block.
LRESULT CALLBACK paint_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Keeps dispatching for the whole time even when the queue is empty, so that the window can paint
// and the screen can settle.
void pump(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
}

TEST(GdiCapture, VirtualScreenWithAPaintedWindow) {
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr &&
      GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0)
    GTEST_SKIP() << "wine has no screen to capture without a display";

  WNDCLASSW wc{};
  wc.lpfnWndProc = paint_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = CreateSolidBrush(RGB(0x20, 0xC0, 0x30));
  wc.lpszClassName = L"QuorixCaptureTestBlock";
  RegisterClassW(&wc);
  // The virtual screen may begin at negative coordinates when a monitor stands left of or above
  // the primary one. Window positions count from the primary monitor, picture positions from this
  // corner, so the corner is added to the window's position.
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  HWND block = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE,
                               left + 100, top + 100, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(block, nullptr);
  UpdateWindow(block);
  pump(500);

  auto shot = capture_screen();
  // Destroyed before the assertions, since a failing one leaves the test at once.
  DestroyWindow(block);
  ASSERT_TRUE(shot.ok()) << shot.error();
  auto picture = decode(shot.value());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, static_cast<UINT>(GetSystemMetrics(SM_CXVIRTUALSCREEN)));
  EXPECT_EQ(picture->height, static_cast<UINT>(GetSystemMetrics(SM_CYVIRTUALSCREEN)));
  // The block covers 100 to 399 across and 100 to 299 down, so its centre is 100 + 300 / 2 = 250
  // and 100 + 200 / 2 = 200.
  const BYTE* middle = picture->at(250, 200);
  // Index 2 is red and 0 is blue. JPEG is lossy, hence the tolerance of 12.
  EXPECT_NEAR(middle[2], 0x20, 12);
  EXPECT_NEAR(middle[1], 0xC0, 12);
  EXPECT_NEAR(middle[0], 0x30, 12);
}

}  // namespace
}  // namespace quorix
