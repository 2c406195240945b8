// Save to Downloads on Windows: %USERPROFILE%\Downloads, UTF-16 paths, files
// created with CREATE_NEW so that no existing file or link is written through.
#include "platform/windows/win32.h"

#include <algorithm>
#include <string>
#include <vector>

#include "downloads/names.h"
#include "downloads/save.h"
#include "platform/windows/error_text.h"
#include "platform/windows/handle.h"
#include "platform/windows/text.h"

namespace quorix {
namespace {

// An absolute profile folder: a drive ("C:\...") or a UNC path ("\\server\share").
bool absolute_path(const std::wstring& p) {
  // The separator is required: "C:Users" would be relative to that drive's current folder.
  if (p.size() >= 3 && p[1] == L':' && (p[2] == L'\\' || p[2] == L'/')) return true;
  return p.size() >= 3 && (p[0] == L'\\' || p[0] == L'/') && (p[1] == L'\\' || p[1] == L'/');
}

// Creates the path and its missing parents, parents first. Gives a Win32 code; ERROR_SUCCESS is
// zero, so callers can test the result as a condition.
DWORD make_folders(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS : ERROR_DIRECTORY;
  std::size_t sep = path.find_last_of(L"\\/");
  // Stops the recursion at a root: in "C:\Users" the separator follows the colon, so no attempt is
  // made to create "C:".
  if (sep != std::wstring::npos && sep > 0 && path[sep - 1] != L':' && path[sep - 1] != L'\\') {
    if (DWORD rc = make_folders(path.substr(0, sep))) return rc;
  }
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    DWORD rc = GetLastError();
    // A folder that appeared since the check above is as good as one made here.
    if (rc != ERROR_ALREADY_EXISTS) return rc;
  }
  return ERROR_SUCCESS;
}

}  // namespace

Result<std::string> save_to_downloads(const std::string& filename, const std::string& content) {
  if (filename.find('\0') != std::string::npos) return Error{"file name contained an unexpected NUL byte"};
  const std::string cleaned = sanitize_file_name(filename);
  // Cleaning copies invalid bytes unchanged, so they are refused here, before any folder is made.
  if (!win::exact_utf16(cleaned)) return Error{"the file name is not valid UTF-8"};

  // The sizing call counts the terminating null, the second call on success does not. So got >=
  // needed means the variable grew in between, and the resize below drops the terminator.
  DWORD needed = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (needed == 0) return Error{"no user profile dir"};
  std::wstring profile(needed, L'\0');
  DWORD got = GetEnvironmentVariableW(L"USERPROFILE", profile.data(), needed);
  if (got == 0 || got >= needed) return Error{"no user profile dir"};
  profile.resize(got);
  if (!absolute_path(profile) || !win::exact_utf8(profile)) return Error{"no user profile dir"};

  std::wstring folder = profile;
  if (folder.back() != L'\\') folder += L'\\';
  folder += L"Downloads";
  if (DWORD rc = make_folders(folder)) return Error{win::win32_error_text(rc)};

  const StemAndExtension parts = split_file_name(cleaned);
  // An empty name starts at 1, giving " (1)"; candidate 0 would be empty and the path would name
  // the folder itself.
  for (std::uint64_t n = cleaned.empty() ? 1 : 0;; ++n) {
    const std::wstring path = folder + L"\\" + win::to_utf16(candidate_file_name(cleaned, parts, n, NameUnits::Utf16));
    win::KernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
      DWORD rc = GetLastError();
      if (rc == ERROR_FILE_EXISTS || rc == ERROR_ALREADY_EXISTS) continue;
      // A folder of that name answers "access denied": it is taken as well.
      if (rc == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
      return Error{win::win32_error_text(rc)};
    }
    DWORD rc = ERROR_SUCCESS;
    std::size_t done = 0;
    while (done < content.size()) {
      // WriteFile takes a 32-bit count, so the content goes in pieces of at most 1 GiB; a larger
      // size would be cut by the cast.
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file.get(), content.data() + done, chunk, &written, nullptr)) {
        rc = GetLastError();
        break;
      }
      done += written;
    }
    // Closed before the delete below, which would fail while this unshared handle is open. A close
    // error counts only if the writing itself succeeded, so the first failure is the one reported.
    if (!file.close() && rc == ERROR_SUCCESS) rc = GetLastError();
    if (rc != ERROR_SUCCESS) {
      DeleteFileW(path.c_str());
      return Error{win::win32_error_text(rc)};
    }
    return win::to_utf8(path);
  }
}

}  // namespace quorix
