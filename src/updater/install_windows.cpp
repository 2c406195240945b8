/*
 * Does the installer work on Windows: picks the folder, writes the bytes as an .exe into a new,
 * randomly named subfolder, starts it detached, and sweeps such subfolders. Callers pass and
 * receive UTF-8 strings, which are converted to paths for the file calls. Writing and sweeping are
 * tied together by the "install-" prefix, and a sweep after a start would also match the new
 * folder.
 */
#include "platform/windows/win32.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/windows/handle.h"
#include "process/restart.h"
#include "updater/install.h"

namespace quorix::updater {
namespace {

// Paths travel as UTF-8 text; the narrow forms of std::filesystem would use
// the ANSI code page instead.
std::string utf8(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}
std::filesystem::path from_utf8(const std::string& s) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Share mode 0 keeps others from opening the file while it is written, and CREATE_NEW fails if
  // the name exists.
  win::KernelHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Error{"cannot create " + utf8(path) + ": error " + std::to_string(GetLastError())};
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    // WriteFile takes a 32-bit length, so the data goes in pieces of at most 1 MiB: 2.5 MiB is
    // written as 1, 1 and 0.5.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    ok = WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  DWORD error = GetLastError();
  // Closed here, not left to the destructor, so that a failed close fails the write too.
  if (!file.close()) ok = false;
  if (!ok) return Error{"cannot write " + utf8(path) + ": error " + std::to_string(error)};
  return Status{};
}

}  // namespace

// The temp folder is the user's own on Windows (under the profile).
Result<std::string> default_install_dir(const std::string& identifier, bool) {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  std::error_code ec;
  std::filesystem::path base =
      local && *local ? std::filesystem::path(local) : std::filesystem::temp_directory_path(ec);
  if (ec) return Error{"no folder for the update: " + ec.message()};
  return utf8(base / identifier / "updates");
}

void remove_earlier_installers(const std::string& base_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(from_utf8(base_dir), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // is_directory follows links, so is_symlink is needed to pass over a link to a folder.
    if (it->path().filename().wstring().rfind(L"install-", 0) != 0 || !it->is_directory(kind) || it->is_symlink(kind))
      continue;
    // An installer still running cannot be removed: it stays until a later start.
    std::error_code removed;
    std::filesystem::remove_all(it->path(), removed);
  }
}

Result<std::string> write_and_start_installer(const std::string& base_dir, std::string_view installer) {
  std::error_code ec;
  std::filesystem::path base = from_utf8(base_dir);
  std::filesystem::create_directories(base, ec);
  if (ec) return Error{"cannot create " + base_dir + ": " + ec.message()};
  // A fresh folder under the user's own profile.
  std::random_device random;
  std::filesystem::path dir;
  for (int attempt = 0;; ++attempt) {
    dir = base / ("install-" + std::to_string(random()));
    // Unlike create_directories, this fails on an existing folder, so success means the folder is
    // new. A taken name gets another number, for at most 17 tries (attempts 0 to 16); other errors
    // end the loop at once.
    if (CreateDirectoryW(dir.c_str(), nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 16)
      return Error{"cannot create a folder in " + base_dir + ": error " + std::to_string(GetLastError())};
  }
  auto path = dir / "quorix-update-setup.exe";
  Status written = write_file(path, installer);
  if (written.ok()) {
    Status started = start_detached(utf8(path), {});
    if (started.ok()) return utf8(path);
    written = Error{started.error()};
  }
  // A failure to clean up is ignored, so the caller gets the error that stopped the install.
  std::filesystem::remove_all(dir, ec);
  return Error{written.error()};
}

}  // namespace quorix::updater
