// Stands in for an update's installer in the updater's tests, on Linux and
// under wine: writes the path it was started from into the file that
// QUORIX_TEST_INSTALLER_MARKER names, and ends.
#ifdef _WIN32
#include "platform/windows/win32.h"
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

int main() {
  const char* marker = std::getenv("QUORIX_TEST_INSTALLER_MARKER");
  if (!marker || !*marker) return 2;
#ifdef _WIN32
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const fs::path path(self);
#else
  const fs::path path = fs::read_symlink("/proc/self/exe");
#endif
  const std::u8string text = path.u8string();
  std::ofstream(marker, std::ios::binary)
      .write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
  return 0;
}
