// WASAPI shared-mode loopback capture of the default playback endpoints.
#define WIN32_LEAN_AND_MEAN
#include "platform/windows/win32.h"

#include <initguid.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/windows/com_ptr.h"
#include "platform/windows/error_text.h"
#include "platform/windows/text.h"
#include "system_audio/capture.h"
#include "system_audio/commands.h"

namespace quorix::system_audio {
namespace {

template <class T>
using Com = win::ComPtr<T>;

// Callers also pass 0 when a call succeeded but handed back no pointer; the message then ends in
// 0x00000000.
Error failed(const char* step, HRESULT hr) {
  return Error{call_failure(step, win::hresult_text(hr), static_cast<std::uint32_t>(hr))};
}

// Holds the client next to its capture service because packets come from the service while Stop()
// belongs to the client. Both references are released with the object.
class WasapiStream : public EndpointStream {
 public:
  WasapiStream(Com<IAudioClient> audio, Com<IAudioCaptureClient> capture)
      : audio_(std::move(audio)), capture_(std::move(capture)) {}

  Result<std::uint32_t> next_packet_size() override {
    UINT32 frames = 0;
    HRESULT hr = capture_->GetNextPacketSize(&frames);
    if (FAILED(hr)) return failed("IAudioCaptureClient::GetNextPacketSize", hr);
    return static_cast<std::uint32_t>(frames);
  }

  // GetBuffer reports "no data" as a success code, so an empty buffer comes back as a packet of 0
  // frames rather than as an error. The data pointer belongs to WASAPI and must not be read after
  // release_buffer().
  Result<Packet> get_buffer() override {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    HRESULT hr = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
    if (FAILED(hr)) return failed("IAudioCaptureClient::GetBuffer", hr);
    Packet p;
    p.data = data;
    p.frames = frames;
    // With this flag set the bytes in the buffer have no meaning, so the reader has to write zeros
    // instead of converting them.
    p.silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
    return p;
  }

  // Takes the frame count of the get_buffer() before it; WASAPI accepts that full count or 0,
  // nothing in between.
  Status release_buffer(std::uint32_t frames) override {
    HRESULT hr = capture_->ReleaseBuffer(frames);
    if (FAILED(hr)) return failed("IAudioCaptureClient::ReleaseBuffer", hr);
    return Status{};
  }

  void stop() override { (void)audio_->Stop(); }

 private:
  Com<IAudioClient> audio_;
  Com<IAudioCaptureClient> capture_;
};

// Good for one capture: mix_format() must succeed before start(), which uses the client and format
// it left here and then gives the client away to the stream.
class WasapiDevice : public PlaybackDevice {
 public:
  explicit WasapiDevice(Com<IMMDevice> device) : device_(std::move(device)) {}
  ~WasapiDevice() override { free_format(); }

  Result<std::string> id() override {
    LPWSTR text = nullptr;
    HRESULT hr = device_->GetId(&text);
    if (FAILED(hr) || !text) return failed("IMMDevice::GetId", hr);
    // The text is turned into a string of our own first, since GetId's memory goes back to COM on
    // the next line.
    std::string key = win::exact_utf8(text).value_or(std::string());
    CoTaskMemFree(text);
    return key;
  }

  Result<MixFormat> mix_format() override {
    HRESULT hr = device_->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, audio_.put_void());
    if (FAILED(hr)) return failed("IMMDevice::Activate(IAudioClient)", hr);
    if (!audio_) return failed("IMMDevice::Activate(IAudioClient)", 0);
    hr = audio_->GetMixFormat(&format_);
    if (FAILED(hr)) return failed("IAudioClient::GetMixFormat", hr);
    if (!format_) return Error{"WASAPI mix format was empty."};

    // The structure and as much of its extension as the conversion reads.
    const std::size_t size = sizeof(WAVEFORMATEX) + std::min<std::size_t>(format_->cbSize, kExtensibleTailSize);
    // The span only views format_, which stays allocated because start() still has to pass it to
    // Initialize.
    return read_mix_format({reinterpret_cast<const std::uint8_t*>(format_), size});
  }

  Result<std::unique_ptr<EndpointStream>> start() override {
    // Loopback opens a playback endpoint for reading. The buffer length is in units of 100 ns, so
    // 10'000'000 asks for one second, which leaves ample room between polls 10 ms apart. The
    // period must be 0 in shared mode.
    HRESULT hr =
        audio_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, 10'000'000, 0, format_, nullptr);
    // Initialize was the last user of the format, so it is freed before the result is checked and
    // the failure path needs no clean-up of its own.
    free_format();
    if (FAILED(hr)) return failed("IAudioClient::Initialize(loopback)", hr);
    Com<IAudioCaptureClient> capture;
    hr = audio_->GetService(IID_IAudioCaptureClient, capture.put_void());
    if (FAILED(hr)) return failed("GetService(IAudioCaptureClient)", hr);
    if (!capture) return failed("GetService(IAudioCaptureClient)", 0);
    hr = audio_->Start();
    if (FAILED(hr)) return failed("IAudioClient::Start", hr);
    // The client moves into the stream, leaving audio_ empty; the running capture no longer
    // depends on this device object.
    return std::unique_ptr<EndpointStream>(std::make_unique<WasapiStream>(std::move(audio_), std::move(capture)));
  }

 private:
  // Clears the pointer as it frees, so the destructor does nothing after start() and still frees
  // the format when set-up ended in between.
  void free_format() {
    if (format_) CoTaskMemFree(std::exchange(format_, nullptr));
  }
  Com<IMMDevice> device_;
  Com<IAudioClient> audio_;
  WAVEFORMATEX* format_ = nullptr;
};

class WasapiEnumerator : public DeviceEnumerator {
 public:
  explicit WasapiEnumerator(Com<IMMDeviceEnumerator> e) : enumerator_(std::move(e)) {}

  // A failed lookup and a missing device both come back as null, so the caller skips the role
  // instead of failing the whole set-up.
  std::unique_ptr<PlaybackDevice> default_device(DeviceRole role) override {
    Com<IMMDevice> device;
    const ERole r = role == DeviceRole::Console ? eConsole : eCommunications;
    HRESULT hr = enumerator_->GetDefaultAudioEndpoint(eRender, r, device.put());
    if (FAILED(hr) || !device) return nullptr;
    return std::make_unique<WasapiDevice>(std::move(device));
  }

 private:
  Com<IMMDeviceEnumerator> enumerator_;
};

class WasapiBackend : public CaptureBackend {
 public:
  Status enter_thread() override {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(hr)) {
      // S_OK and S_FALSE alike take a reference that CoUninitialize gives back.
      com_joined_ = true;
      return Status{};
    }
    // The thread already belongs to an apartment of the other kind. COM is usable there, but this
    // call took no reference, so com_joined_ stays false and leave_thread() leaves COM alone.
    if (hr == RPC_E_CHANGED_MODE) return Status{};
    return Error{"CoInitializeEx failed (" + hex_code(static_cast<std::uint32_t>(hr)) + ")"};
  }

  void leave_thread() override {
    // Resetting the flag keeps CoUninitialize to one call for each reference taken, even if this
    // runs twice.
    if (std::exchange(com_joined_, false)) CoUninitialize();
  }

  // COM must be initialised on the calling thread, so enter_thread() comes first.
  Result<std::unique_ptr<DeviceEnumerator>> create_enumerator() override {
    Com<IMMDeviceEnumerator> e;
    HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, e.put_void());
    if (FAILED(hr)) return failed("CoCreateInstance(MMDeviceEnumerator)", hr);
    if (!e) return failed("CoCreateInstance(MMDeviceEnumerator)", 0);
    return std::unique_ptr<DeviceEnumerator>(std::make_unique<WasapiEnumerator>(std::move(e)));
  }

  std::string no_device_cause() const override { return "No default Windows playback device."; }

 private:
  bool com_joined_ = false;
};

}  // namespace

std::unique_ptr<CaptureBackend> make_platform_backend() { return std::make_unique<WasapiBackend>(); }

// Best effort: where the function cannot be found the thread simply stays unnamed.
void name_current_thread(const char* name) {
  // SetThreadDescription exists from Windows 10 1607 on; look it up rather than import it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // kernel32 is loaded in every Windows process, so a plain handle without a reference is enough.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  auto fn = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (!fn) return;
  (void)fn(GetCurrentThread(), win::to_utf16(name).c_str());
}

}  // namespace quorix::system_audio
