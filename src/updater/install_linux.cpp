/*
 * Chooses where installers go on Linux, writes one out, starts it, and clears old ones away.
 * default_install_dir only computes a path, except that its temp-folder fallback may create a
 * private folder. write_and_start_installer creates the base folder, makes a fresh subfolder,
 * fills the file and launches it, removing that subfolder when a later step fails.
 * remove_earlier_installers recognises such subfolders by the "install-" prefix, so both must
 * agree on it, and a sweep after a start would match the new folder too.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "process/restart.h"
#include "updater/install.h"

namespace quorix::updater {
namespace {

std::string errno_text() { return std::strerror(errno); }

Status write_file(const std::string& path, std::string_view bytes) {
  // O_EXCL makes an existing file or link of that name an error instead of something to write
  // into.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return Error{"cannot create " + path + ": " + errno_text()};
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // A signal that arrives before any byte is written is no failure: the same range is tried
    // again. A short write only advances `done`, and the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close may overwrite errno.
      std::string why = errno_text();
      close(fd);
      return Error{"cannot write " + path + ": " + why};
    }
    done += static_cast<std::size_t>(n);
  }
  // Owner only, whatever the umask.
  if (fchmod(fd, 0700) != 0) {
    std::string why = errno_text();
    close(fd);
    return Error{"cannot write " + path + ": " + why};
  }
  // The descriptor must be closed before the caller starts the file: Linux refuses to execute a
  // file that is open for writing (ETXTBSY).
  if (close(fd) != 0) return Error{"cannot write " + path + ": " + errno_text()};
  return Status{};
}

// A folder that only this user can reach or change: a real folder (not a
// link), this user's, that nobody else may write into.
bool private_folder(const std::string& path) {
  struct stat st;
  // lstat looks at a link itself, so a link to a folder fails S_ISDIR. 022 covers the write bits
  // of group and others: mode 0755 passes, 0775 does not.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 022) == 0;
}

Result<std::string> temp_base(bool make) {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return Error{"no folder for the update: " + ec.message()};
  const std::string name = "quorix-" + std::to_string(getuid());
  const std::string usual = (temp / name).string();
  if (make && mkdir(usual.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{"cannot create " + usual + ": " + errno_text()};
  if (private_folder(usual)) return usual;
  if (!make) return Error{usual + " is not a private folder of this user's"};
  // Anybody may make a folder of that name in the temp folder first: such a
  // folder is not used, a fresh one is.
  std::string tmpl = (temp / (name + "-XXXXXX")).string();
  std::vector<char> fresh(tmpl.begin(), tmpl.end());
  fresh.push_back('\0');
  if (!mkdtemp(fresh.data())) return Error{"cannot create a folder in " + temp.string() + ": " + errno_text()};
  return std::string(fresh.data());
}

}  // namespace

Result<std::string> default_install_dir(const std::string& identifier, bool make) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path base;
  // Only absolute values count; an empty or relative one falls through to the next choice. With
  // just HOME=/home/u the base is /home/u/.cache.
  if (cache && cache[0] == '/') {
    base = cache;
  } else if (home && home[0] == '/') {
    base = std::filesystem::path(home) / ".cache";
  } else {
    auto temp = temp_base(make);
    if (!temp) return Error{temp.error()};
    base = temp.value();
  }
  return (base / identifier / "updates").string();
}

void remove_earlier_installers(const std::string& base_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(base_dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only folders as write_and_start_installer names them; links are left alone.
    std::error_code kind;
    if (name.rfind("install-", 0) != 0 || !it->is_directory(kind) || it->is_symlink(kind)) continue;
    std::error_code removed;
    std::filesystem::remove_all(it->path(), removed);
  }
}

Result<std::string> write_and_start_installer(const std::string& base_dir, std::string_view installer) {
  std::error_code ec;
  std::filesystem::create_directories(base_dir, ec);
  if (ec) return Error{"cannot create " + base_dir + ": " + ec.message()};
  // A fresh folder, mode 0700: nobody else can put or swap anything in it.
  std::string tmpl = (std::filesystem::path(base_dir) / "install-XXXXXX").string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return Error{"cannot create a folder in " + base_dir + ": " + errno_text()};
  std::string dir = name.data();
  std::string path = dir + "/quorix-update-installer";

  Status written = write_file(path, installer);
  if (written.ok()) {
    Status started = start_detached(path, {});
    if (started.ok()) return path;
    written = Error{started.error()};
  }
  // rmdir only removes an empty folder, so the file, perhaps half written, has to go first.
  // `base_dir` itself stays.
  unlink(path.c_str());
  rmdir(dir.c_str());
  return Error{written.error()};
}

}  // namespace quorix::updater
