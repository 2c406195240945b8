/*
 * Passes a URL to the shell only after it has cleared the URL check and a strict UTF-16
 * conversion, then turns the shell's answer into a Status.
 */
#include "platform/windows/win32.h"

#include <shellapi.h>

#include "opener/opener.h"
#include "platform/windows/com_ptr.h"
#include "platform/windows/error_text.h"
#include "platform/windows/text.h"

namespace quorix {
namespace {

class ShellOpener : public Opener {
 public:
  Status open_url(const std::string& url) override {
    if (Status ok = check_openable_url(url); !ok) return ok;
    auto wide = win::exact_utf16(url);
    if (!wide || wide->empty()) return Error{"the URL is not valid UTF-8"};
    INT_PTR rc = 0;
    DWORD err = 0;
    {
      // The shell may hand the URL to a COM server; it asks for an STA.
      win::ComApartment com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      SetLastError(0);
      rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
      // Read before `com` leaves the apartment, which could overwrite it.
      err = GetLastError();
    }
    // Values above 32 mean success; a smaller one is itself a code, used if no last error was set.
    if (rc > 32) return Status{};
    return Error{win::win32_error_text(err ? err : static_cast<DWORD>(rc), win::kMessageOnly)};
  }
};

}  // namespace

std::unique_ptr<Opener> make_system_opener() { return std::make_unique<ShellOpener>(); }

}  // namespace quorix
