// JPEG encoding with the Windows Imaging Component. Its JPEG encoder takes
// 24-bit BGR whatever else is asked for, so the pixels are packed first.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

#include <cstdio>
#include <vector>

#include "screenshot/frame.h"

namespace quorix {
namespace {

// Owns one COM reference and releases it at the end of scope. out() overwrites the pointer without
// releasing it, so it is for a pointer that is still null. A copy would release the same reference
// twice.
template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p != nullptr) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// The step's name and the code as eight hex digits, such as 0x8007000E for E_OUTOFMEMORY; snprintf
// cuts the text at 95 characters.
std::string failure(const char* step, HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (HRESULT 0x%08lX)", step, static_cast<unsigned long>(hr));
  return text;
}

// A successful CoInitializeEx, including S_FALSE on a thread already initialised, has to be
// matched by one CoUninitialize; a failed one must not be.
struct ComApartment {
  ComApartment() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
  HRESULT hr;  // RPC_E_CHANGED_MODE: the thread already has COM, which serves as well
};

}  // namespace

// Packs the pixels, encodes them into a stream in global memory and copies the finished file into
// a string. The first step to fail ends the work and is named in the error.
Result<std::string> encode_jpeg(const PixelFrame& frame, int quality) {
  if (frame.width == 0 || frame.height == 0 || frame.width > 65535 || frame.height > 65535)
    return Error{"JPEG images are 1 to 65535 pixels a side, not " + std::to_string(frame.width) + " x " +
                 std::to_string(frame.height)};
  std::vector<std::uint8_t> bgr;
  if (!frame_to_bgr24(frame, bgr)) return Error{"out of memory"};
  // Matches the unpadded rows of frame_to_bgr24; the largest width gives 65535 * 3 = 196605, well
  // within UINT.
  const UINT stride = frame.width * 3;
  // WritePixels takes the size as a 32-bit UINT, which the side limits alone do not ensure: 65535
  // x 65535 pixels need 12884508675 bytes.
  if (bgr.size() > 0xFFFFFFFFu) return Error{"image too large for the encoder"};

  // Declared before the COM pointers so that it is destroyed after them: the interfaces must be
  // released before CoUninitialize.
  ComApartment com;
  if (FAILED(com.hr) && com.hr != RPC_E_CHANGED_MODE) return Error{failure("CoInitializeEx", com.hr)};
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.out()));
  if (FAILED(hr)) return Error{failure("creating the imaging factory", hr)};
  ComPtr<IStream> stream;
  // TRUE makes the stream free its memory block on its last release, so the handle fetched below
  // is not freed here.
  hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.out());
  if (FAILED(hr)) return Error{failure("creating the output stream", hr)};
  ComPtr<IWICBitmapEncoder> encoder;
  hr = factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.out());
  if (FAILED(hr)) return Error{failure("creating the JPEG encoder", hr)};
  hr = encoder->Initialize(stream.p, WICBitmapEncoderNoCache);
  if (FAILED(hr)) return Error{failure("starting the JPEG encoder", hr)};

  ComPtr<IWICBitmapFrameEncode> target;
  ComPtr<IPropertyBag2> options;
  hr = encoder->CreateNewFrame(target.out(), options.out());
  if (FAILED(hr)) return Error{failure("creating the JPEG frame", hr)};
  // Options count only if written before the frame's Initialize, which reads them. ImageQuality is
  // a float from 0 to 1, so quality 85 becomes 0.85.
  PROPBAG2 option{};
  wchar_t quality_name[] = L"ImageQuality";
  option.pstrName = quality_name;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R4;
  value.fltVal = static_cast<float>(quality) / 100.0f;
  hr = options->Write(1, &option, &value);
  if (FAILED(hr)) return Error{failure("setting the JPEG quality", hr)};
  hr = target->Initialize(options.p);
  if (FAILED(hr)) return Error{failure("starting the JPEG frame", hr)};
  hr = target->SetSize(frame.width, frame.height);
  if (FAILED(hr)) return Error{failure("setting the JPEG size", hr)};
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  // SetPixelFormat may replace the requested format with one the encoder supports, and still
  // succeed. Going on with another format would misread the packed bytes.
  hr = target->SetPixelFormat(&format);
  if (FAILED(hr)) return Error{failure("setting the pixel format", hr)};
  if (format != GUID_WICPixelFormat24bppBGR) return Error{"the JPEG encoder does not take 24-bit BGR pixels"};
  hr = target->WritePixels(frame.height, stride, static_cast<UINT>(bgr.size()), bgr.data());
  if (FAILED(hr)) return Error{failure("writing the pixels", hr)};
  // The frame is committed before the encoder; the stream holds a complete file only after both.
  hr = target->Commit();
  if (FAILED(hr)) return Error{failure("finishing the JPEG frame", hr)};
  hr = encoder->Commit();
  if (FAILED(hr)) return Error{failure("finishing the JPEG file", hr)};

  // The stream's own size is used because the memory block behind it can be larger than the file.
  STATSTG stat{};
  hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return Error{failure("measuring the JPEG file", hr)};
  HGLOBAL memory = nullptr;
  hr = GetHGlobalFromStream(stream.p, &memory);
  if (FAILED(hr)) return Error{failure("reading the JPEG file", hr)};
  const auto size = static_cast<std::size_t>(stat.cbSize.QuadPart);
  const void* bytes = GlobalLock(memory);
  if (bytes == nullptr && size > 0) return Error{"the JPEG file could not be read back"};
  // Copied while the block is locked, since the stream and its memory go away on return.
  std::string jpeg(static_cast<const char*>(bytes), size);
  GlobalUnlock(memory);
  return jpeg;
}

}  // namespace quorix
