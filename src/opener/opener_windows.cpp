#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "opener/opener.h"

namespace quorix {
namespace {

std::string narrow(const wchar_t* text, int len) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, len, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, len, out.data(), n, nullptr, nullptr);
  return out;
}

std::string describe(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n ? narrow(buf, static_cast<int>(n)) : "error " + std::to_string(code);
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

class ShellOpener : public Opener {
 public:
  Status open_url(const std::string& url) override {
    if (Status ok = check_openable_url(url); !ok) return ok;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()), nullptr, 0);
    if (n <= 0) return Error{"the URL is not valid UTF-8"};
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()), wide.data(), n);

    // The shell may hand the URL to a COM server; it asks for an STA.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SetLastError(0);
    auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    DWORD err = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (rc > 32) return Status{};
    return Error{describe(err ? err : static_cast<DWORD>(rc))};
  }
};

}  // namespace

std::unique_ptr<Opener> make_system_opener() { return std::make_unique<ShellOpener>(); }

}  // namespace quorix
