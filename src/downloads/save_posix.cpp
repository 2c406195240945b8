// Save to Downloads on Linux: $HOME/Downloads, files created exclusively so
// that no existing file or link is ever written through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "downloads/names.h"
#include "downloads/save.h"

namespace quorix {
namespace {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else return false;
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Creates `path` and its missing parents.
int make_folders(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (int rc = make_folders(path.substr(0, slash))) return rc;
  }
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  return 0;
}

int write_all(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

Result<std::string> save_to_downloads(const std::string& filename, const std::string& content) {
  if (filename.find('\0') != std::string::npos) return Error{"file name contained an unexpected NUL byte"};
  const std::string cleaned = sanitize_file_name(filename);

  // Only an absolute home is trusted: a relative one would put the file
  // wherever the process happens to run.
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/' || !valid_utf8(home)) return Error{"no user profile dir"};
  std::string folder = home;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folder += folder == "/" ? "Downloads" : "/Downloads";
  if (int rc = make_folders(folder)) return Error{os_error_text(rc)};

  const StemAndExtension parts = split_file_name(cleaned);
  for (std::uint64_t n = cleaned.empty() ? 1 : 0;; ++n) {
    const std::string path = folder + "/" + candidate_file_name(cleaned, parts, n, NameUnits::Utf8Bytes);
    // Checking and creating are one step: a name taken meanwhile, a link or a
    // folder in the way all answer EEXIST and the next name is tried.
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Error{os_error_text(errno)};
    }
    int rc = write_all(fd, content);
    if (::close(fd) != 0 && rc == 0) rc = errno;
    if (rc != 0) {
      ::unlink(path.c_str());
      return Error{os_error_text(rc)};
    }
    return path;
  }
}

}  // namespace quorix
