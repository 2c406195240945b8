// Test fixtures of the updater: temporary folders and files (Linux and
// Windows), and minisign key pairs made at test time with minisign on Linux
// (no private key is ever committed).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace quorix::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    std::error_code ec;
    do path_ = fs::temp_directory_path() / ("quorix-updater-" + std::to_string(random()));
    while (!fs::create_directory(path_, ec) && !ec);
    if (ec) ADD_FAILURE() << "cannot make a temporary folder: " << ec.message();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a shell command quietly; true when it succeeded.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline bool have_minisign() { return run("minisign -v"); }

// A key pair without a password: NAME.pub and NAME.key in `dir`.
inline bool make_key_pair(const fs::path& dir, const std::string& name) {
  return run("minisign -G -f -W -p " + quoted(dir / (name + ".pub")) + " -s " + quoted(dir / (name + ".key")));
}

// Signs `file` into `signature`: prehashed, or the legacy form.
inline bool sign(const fs::path& key, const fs::path& file, const fs::path& signature, bool legacy,
                 const std::string& trusted_comment = "timestamp:1700000000\tfile:package") {
  return run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(key) + " -m " + quoted(file) + " -x " +
             quoted(signature) + " -t '" + trusted_comment + "'");
}

}  // namespace quorix::testing
