#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "opener/opener.h"

extern char** environ;

namespace quorix {
namespace {

class ProgramOpener : public Opener {
 public:
  explicit ProgramOpener(std::vector<std::string> argv) : argv_(std::move(argv)) {}

  Status open_url(const std::string& url) override {
    if (Status ok = check_openable_url(url); !ok) return ok;
    if (argv_.empty()) return Error{"no program to open URLs with"};

    std::vector<std::string> args = argv_;
    args.push_back(url);
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);

    // The handler starts with no blocked signals and SIGPIPE at its default,
    // whatever the calling thread has set up.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, cargs[0], nullptr, &attr, cargs.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return Error{"could not run " + argv_[0] + ": " + std::system_category().message(rc)};

    // The handler may run as long as the browser does (xdg-open's generic
    // mode waits for it), so never wait here; reap it in the background.
    try {
      std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
      // Without a thread the child stays a zombie until we exit; the URL is open either way.
    }
    return Status{};
  }

 private:
  std::vector<std::string> argv_;
};

}  // namespace

std::unique_ptr<Opener> make_program_opener(std::vector<std::string> argv) {
  return std::make_unique<ProgramOpener>(std::move(argv));
}

std::unique_ptr<Opener> make_system_opener() { return make_program_opener({"xdg-open"}); }

}  // namespace quorix
