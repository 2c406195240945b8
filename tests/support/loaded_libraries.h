// For tests of libraries the program loads when an action first needs them
// (Linux): whether this process has a library mapped, and making a library
// impossible to load, as on a machine where its file is broken: in a private
// mount namespace its file is covered by an empty one. That needs the right to
// make mount namespaces (root, as the tests run here); callers skip without it.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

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

// The file the dynamic loader opens for `soname`, from its cache.
inline std::string library_file(const std::string& soname) {
  FILE* cache = popen("PATH=/usr/sbin:/sbin:$PATH ldconfig -p", "r");
  if (!cache) return "";
  std::string found;
  char line[4096];
  while (std::fgets(line, sizeof line, cache)) {
    std::string_view text(line);
    const auto name = text.find_first_not_of(" \t");
    const auto arrow = text.find(" => ");
    if (name == std::string_view::npos || arrow == std::string_view::npos) continue;
    if (text.substr(name, soname.size() + 1) != soname + " " || text.find("x86-64") == std::string_view::npos) continue;
    found = std::string(text.substr(arrow + 4));
    while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
    break;
  }
  pclose(cache);
  return found;
}

// Whether this process may make a private mount namespace (tried in a child).
inline bool can_hide_libraries() {
  const pid_t child = fork();
  if (child == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// From now on `soname` cannot be loaded in this process (and what it starts):
// its file reads as empty. Meant for a child process of the test, such as a
// death test's.
inline Status hide_library(const std::string& soname) {
  const std::string file = library_file(soname);
  if (file.empty()) return Error{"the loader knows no " + soname};
  if (unshare(CLONE_NEWNS) != 0) return Error{std::string("unshare: ") + std::strerror(errno)};
  // Nothing done in this namespace reaches the machine's own.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return Error{std::string("mount --make-rprivate /: ") + std::strerror(errno)};
  if (mount("/dev/null", file.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return Error{"mount --bind /dev/null " + file + ": " + std::strerror(errno)};
  return Status{};
}

// Undoes hide_library.
inline Status unhide_library(const std::string& soname) {
  const std::string file = library_file(soname);
  if (umount2(file.c_str(), MNT_DETACH) != 0) return Error{"umount " + file + ": " + std::strerror(errno)};
  return Status{};
}

}  // namespace quorix::testing
