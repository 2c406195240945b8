// For tests of libraries the program loads when an action first needs them
// (Linux): whether this process has a library mapped, and a library that
// cannot be loaded, as on a machine where its file is broken.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace quorix::testing {

// Whether a file whose name starts with `stem` ("libcurl.so") is mapped here.
inline bool library_mapped(std::string_view stem) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.rfind('/');
    if (slash != std::string::npos && std::string_view(line).substr(slash + 1, stem.size()) == stem) return true;
  }
  return false;
}

// A broken copy of a library, for the processes the test starts from now on
// (such as a death test's child): an empty file under the library's name in a
// folder that comes first on their loader's search path (LD_LIBRARY_PATH,
// which a process reads when it starts). Loading the library by name fails
// there until repair() takes the file away; the loader then finds the
// machine's own. Needs no privilege.
//
// A death test's child runs the test again from its start: there the broken
// copy is the one its parent made, found through the environment.
class BrokenLibrary {
 public:
  explicit BrokenLibrary(const std::string& soname) {
    if (const char* inherited = std::getenv(kFolderVariable)) {
      file_ = std::filesystem::path(inherited) / soname;
      return;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorix-broken-library-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    folder_ = tmpl;
    file_ = folder_ / soname;
    std::ofstream(file_).flush();
    if (const char* path = std::getenv("LD_LIBRARY_PATH")) old_path_ = path;
    const std::string path = old_path_ ? folder_.string() + ":" + *old_path_ : folder_.string();
    setenv("LD_LIBRARY_PATH", path.c_str(), 1);
    setenv(kFolderVariable, folder_.c_str(), 1);
  }
  ~BrokenLibrary() {
    if (folder_.empty()) return;
    if (old_path_) setenv("LD_LIBRARY_PATH", old_path_->c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");
    unsetenv(kFolderVariable);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  BrokenLibrary(const BrokenLibrary&) = delete;
  BrokenLibrary& operator=(const BrokenLibrary&) = delete;

  // Whether the broken file is in place (in the test or in its child).
  bool ready() const { return !file_.empty() && std::filesystem::is_regular_file(file_); }

  // Takes the broken file away.
  Status repair() {
    if (unlink(file_.c_str()) != 0) return Error{"cannot remove " + file_.string() + ": " + std::strerror(errno)};
    return Status{};
  }

 private:
  static constexpr const char* kFolderVariable = "QUORIX_TEST_BROKEN_LIBRARY_FOLDER";
  std::filesystem::path folder_;  // made here: this object's to remove
  std::filesystem::path file_;
  std::optional<std::string> old_path_;
};

}  // namespace quorix::testing
