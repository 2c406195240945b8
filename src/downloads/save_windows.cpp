// Save to Downloads on Windows: %USERPROFILE%\Downloads, UTF-16 paths, files
// created with CREATE_NEW so that no existing file or link is written through.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "downloads/names.h"
#include "downloads/save.h"

namespace quorix {
namespace {

// Strict conversions: invalid input gives nothing rather than U+FFFD.
bool to_wide(const std::string& in, std::wstring& out) {
  if (in.empty()) { out.clear(); return true; }
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  out.assign(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), out.data(), n);
  return true;
}

bool to_utf8(const std::wstring& in, std::string& out) {
  if (in.empty()) { out.clear(); return true; }
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), out.data(), n, nullptr,
                      nullptr);
  return true;
}

std::string os_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (len > 0 && buffer != nullptr) {
    std::wstring message(buffer, len);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
      message.pop_back();
    to_utf8(message, text);
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) text = "system error";
  return text + " (os error " + std::to_string(code) + ")";
}

// An absolute profile folder: a drive ("C:\...") or a UNC path ("\\server\share").
bool absolute_path(const std::wstring& p) {
  if (p.size() >= 3 && p[1] == L':' && (p[2] == L'\\' || p[2] == L'/')) return true;
  return p.size() >= 3 && (p[0] == L'\\' || p[0] == L'/') && (p[1] == L'\\' || p[1] == L'/');
}

DWORD make_folders(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS : ERROR_DIRECTORY;
  std::size_t sep = path.find_last_of(L"\\/");
  if (sep != std::wstring::npos && sep > 0 && path[sep - 1] != L':' && path[sep - 1] != L'\\') {
    if (DWORD rc = make_folders(path.substr(0, sep))) return rc;
  }
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    DWORD rc = GetLastError();
    if (rc != ERROR_ALREADY_EXISTS) return rc;
  }
  return ERROR_SUCCESS;
}

}  // namespace

Result<std::string> save_to_downloads(const std::string& filename, const std::string& content) {
  if (filename.find('\0') != std::string::npos) return Error{"file name contained an unexpected NUL byte"};
  const std::string cleaned = sanitize_file_name(filename);
  std::wstring wide_cleaned;
  if (!to_wide(cleaned, wide_cleaned)) return Error{"the file name is not valid UTF-8"};

  DWORD needed = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (needed == 0) return Error{"no user profile dir"};
  std::wstring profile(needed, L'\0');
  DWORD got = GetEnvironmentVariableW(L"USERPROFILE", profile.data(), needed);
  if (got == 0 || got >= needed) return Error{"no user profile dir"};
  profile.resize(got);
  std::string profile_utf8;
  if (!absolute_path(profile) || !to_utf8(profile, profile_utf8)) return Error{"no user profile dir"};

  std::wstring folder = profile;
  if (folder.back() != L'\\') folder += L'\\';
  folder += L"Downloads";
  if (DWORD rc = make_folders(folder)) return Error{os_error_text(rc)};

  const StemAndExtension parts = split_file_name(cleaned);
  for (std::uint64_t n = cleaned.empty() ? 1 : 0;; ++n) {
    std::wstring name;
    to_wide(candidate_file_name(cleaned, parts, n, NameUnits::Utf16), name);
    const std::wstring path = folder + L"\\" + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD rc = GetLastError();
      if (rc == ERROR_FILE_EXISTS || rc == ERROR_ALREADY_EXISTS) continue;
      // A folder of that name answers "access denied": it is taken as well.
      if (rc == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
      return Error{os_error_text(rc)};
    }
    DWORD rc = ERROR_SUCCESS;
    std::size_t done = 0;
    while (done < content.size()) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file, content.data() + done, chunk, &written, nullptr)) {
        rc = GetLastError();
        break;
      }
      done += written;
    }
    if (!CloseHandle(file) && rc == ERROR_SUCCESS) rc = GetLastError();
    if (rc != ERROR_SUCCESS) {
      DeleteFileW(path.c_str());
      return Error{os_error_text(rc)};
    }
    std::string result;
    to_utf8(path, result);
    return result;
  }
}

}  // namespace quorix
