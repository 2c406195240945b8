// What the system says about a failure, as text for the user: the message of
// a Win32 error code or an HRESULT, in the form each caller has always shown.
#pragma once

#include <cstdint>
#include <string>

namespace quorix::win {

struct ErrorTextOptions {
  // " (os error N)" after the message.
  bool with_code = true;
  // The message's closing full stop left out.
  bool drop_period = false;
  // The text when the system has none for the code; without `with_code` the
  // code's number follows it.
  const char* unknown = "system error";
};

// The message alone, "Access is denied"; "error 5" when the system has none.
inline constexpr ErrorTextOptions kMessageOnly{.with_code = false, .drop_period = true, .unknown = "error"};

// "Access is denied. (os error 5)" by default.
std::string win32_error_text(std::uint32_t code, const ErrorTextOptions& options = {});
// The same for the calling thread's last error.
std::string last_error_text(const ErrorTextOptions& options = {});

// The system's message for a code (a Win32 error or an HRESULT), without the
// line break it ends with; empty when it has none. With `module` (an HMODULE),
// that module's own table is searched first (WinHTTP's codes, for one).
std::string system_message(std::uint32_t code, void* module = nullptr);

// The calling thread's COM error information, when the failed call left some,
// else the system's message for `hr`; empty when neither has a text.
std::string hresult_text(long hr);

}  // namespace quorix::win
