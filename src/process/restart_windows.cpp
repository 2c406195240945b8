/*
 * Finds the running executable's path and launches processes through CreateProcessW. Both launch
 * routes meet in spawn, which takes the executable and one complete command line. start_detached
 * builds that line argument by argument with append_quoted, while restart_process passes on the
 * line this process received and exits only once the new process exists. Paths and arguments are
 * UTF-8 at the interface and UTF-16 towards the system.
 */
#include "platform/windows/win32.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/exit.h"
#include "platform/windows/error_text.h"
#include "platform/windows/handle.h"
#include "platform/windows/text.h"
#include "process/restart.h"

namespace quorix {
namespace {

// One argument quoted so that the C runtime's command-line parser gives it
// back unchanged: backslashes are literal except before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  // An empty argument needs its quotes too: without them it would vanish from the line and shift
  // the arguments after it.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // The pending backslashes are doubled and one more escapes the quote: a\"b has one pending, so
    // 1 * 2 + 1 = 3 are written before the quote.
    if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Trailing backslashes stand before the closing quote, so they are doubled to keep it from being
  // read as a literal one.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Starts `exe` with the whole command line `line` (program name first).
Status spawn(const std::wstring& exe, std::wstring line) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the by-value string and its mutable
  // data().
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &si, &pi))
    return Error{"cannot start " + win::to_utf8(exe) + ": " + win::last_error_text(win::kMessageOnly)};
  win::KernelHandle thread(pi.hThread), process(pi.hProcess);
  return Status{};
}

}  // namespace

Result<std::string> current_executable() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Error{"cannot find the program's executable: " + win::last_error_text(win::kMessageOnly)};
    // A path that does not fit returns the buffer's full size: with 260 characters, 259 is a whole
    // path, while 260 means cut short and retries with 520.
    if (n < buf.size()) {
      buf.resize(n);
      return win::to_utf8(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

Status start_detached(const std::string& path, const std::vector<std::string>& args) {
  std::wstring exe = win::to_utf16(path);
  std::wstring line;
  append_quoted(line, exe);
  for (const auto& a : args) {
    line += L' ';
    append_quoted(line, win::to_utf16(a));
  }
  return spawn(exe, std::move(line));
}

Error restart_process() {
  auto exe = current_executable();
  if (!exe) return Error{"could not restart the program: " + exe.error()};
  // The command line exactly as this process received it.
  Status started = spawn(win::to_utf16(exe.value()), GetCommandLineW());
  if (!started.ok()) return Error{"could not restart the program: " + started.error()};
  exit_process(0);
}

}  // namespace quorix
