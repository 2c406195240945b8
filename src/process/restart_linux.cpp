#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/exit.h"
#include "process/restart.h"

extern char** environ;

namespace quorix {
namespace {

// Spawns `path` with the full argument vector `argv` (argv[0] included) in a
// session of its own, with default signal handling, an empty signal mask and
// only the standard streams inherited. Returns the child's id.
Result<pid_t> spawn(const std::string& path, const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sockets, pipes and files this process holds stay with it.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error{"cannot start " + path + ": " + std::strerror(rc)};
  return pid;
}

// Reads /proc/self/cmdline: the arguments this process was started with.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace

Result<std::string> current_executable() {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
    return Error{std::string("cannot find the program's executable: ") + std::strerror(errno)};
  buf.resize(static_cast<std::size_t>(n));
  // An update that replaced the file leaves the running image marked deleted;
  // the program to start is the new file at the same place.
  const std::string deleted = " (deleted)";
  if (buf.size() > deleted.size() && buf.compare(buf.size() - deleted.size(), deleted.size(), deleted) == 0) {
    std::string replaced = buf.substr(0, buf.size() - deleted.size());
    struct stat st;
    if (stat(replaced.c_str(), &st) == 0) return replaced;
    return std::string("/proc/self/exe");
  }
  return buf;
}

Status start_detached(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  auto pid = spawn(path, argv);
  if (!pid) return Error{pid.error()};
  // Collect the child's exit status whenever it comes, so that it never
  // lingers as a zombie while this process runs on.
  pid_t child = pid.value();
  std::thread([child] {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return Status{};
}

Error restart_process() {
  auto exe = current_executable();
  if (!exe) return Error{"could not restart the program: " + exe.error()};
  auto argv = own_arguments();
  if (argv.empty()) argv.push_back(exe.value());
  auto pid = spawn(exe.value(), argv);
  if (!pid) return Error{"could not restart the program: " + pid.error()};
  exit_process(0);
}

}  // namespace quorix
