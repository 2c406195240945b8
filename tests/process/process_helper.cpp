// Started by the process tests.
//   process_helper record LOG ARGS...   appends its arguments to LOG as one JSON line
//   process_helper restart LOG ARGS...  the same; on its first run it restarts itself
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "process/restart.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
constexpr int kLeakedFd = 50;

std::size_t count_lines(const std::string& path) {
  std::ifstream in(path);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// The arguments as UTF-8 (on Windows, main's own are in the ANSI code page).
std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    int len = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), len, nullptr, nullptr);
    s.pop_back();
    out.push_back(s);
  }
  LocalFree(wide);
  return out;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}
}  // namespace

int main(int argc, char** argv) {
  auto args = arguments(argc, argv);
  if (args.size() < 3) return 2;
  std::string mode = args[1], log = args[2];
  nlohmann::json line = {{"args", std::vector<std::string>(args.begin() + 3, args.end())}};
#ifndef _WIN32
  // Whether a descriptor left open by the previous run reached this one.
  line["inheritedFd"] = fcntl(kLeakedFd, F_GETFD) != -1;
#endif
  {
    std::ofstream out(log, std::ios::app | std::ios::binary);
    out << line.dump() << "\n";
  }
  if (mode == "restart" && count_lines(log) == 1) {
#ifndef _WIN32
    int fds[2];
    if (pipe(fds) == 0) dup2(fds[0], kLeakedFd);  // deliberately not close-on-exec
#endif
    auto err = quorix::restart_process();
    std::fprintf(stderr, "%s\n", err.message.c_str());
    return 3;
  }
  return 0;
}
