/*
 * Turns error codes into text for the user by asking the system for its message and trimming the
 * end. A Win32 code goes through system_message and is then shaped by the caller's options; an
 * HRESULT first tries the thread's COM error description and falls back to the same lookup.
 */
#include "platform/windows/error_text.h"

#include "platform/windows/win32.h"

#include <oleauto.h>

#include "platform/windows/com_ptr.h"
#include "platform/windows/handle.h"
#include "platform/windows/text.h"

namespace quorix::win {
namespace {

void trim_end(std::string& text, const char* drop) {
  while (!text.empty() && std::string_view(drop).find(text.back()) != std::string_view::npos) text.pop_back();
}

}  // namespace

std::string system_message(std::uint32_t code, void* module) {
  wchar_t* buffer = nullptr;
  const DWORD from_module = module ? FORMAT_MESSAGE_FROM_HMODULE : 0;
  // With ALLOCATE_BUFFER the buffer argument is the address of the pointer to fill, hence the
  // cast. IGNORE_INSERTS leaves marks such as %1 as they are, since no arguments are passed.
  const DWORD len = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | from_module | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      static_cast<HMODULE>(module), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  LocalMemory owned(buffer);
  if (len == 0 || buffer == nullptr) return {};
  std::string text = to_utf8(std::wstring_view(buffer, len));
  trim_end(text, "\r\n \t");
  return text;
}

std::string win32_error_text(std::uint32_t code, const ErrorTextOptions& options) {
  std::string text = system_message(code);
  if (options.drop_period) trim_end(text, "\r\n .");
  if (text.empty()) {
    text = options.unknown;
    if (!options.with_code) text += " " + std::to_string(code);
  }
  if (options.with_code) text += " (os error " + std::to_string(code) + ")";
  return text;
}

std::string last_error_text(const ErrorTextOptions& options) { return win32_error_text(GetLastError(), options); }

std::string hresult_text(long hr) {
  ComPtr<IErrorInfo> info;
  // GetErrorInfo also clears the thread's error object, so a second call for the same failure
  // finds only the system's text.
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text)) && text != nullptr) {
      std::string description = exact_utf8(std::wstring_view(text, SysStringLen(text))).value_or(std::string());
      SysFreeString(text);
      trim_end(description, "\r\n \t");
      if (!description.empty()) return description;
    }
  }
  return system_message(static_cast<std::uint32_t>(hr));
}

}  // namespace quorix::win
