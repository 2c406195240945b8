// The updater's HTTPS transport against an update host that misbehaves, on
// Linux (libcurl) and under wine (WinHTTP): a body without end, one byte at
// a time, a redirect to plain http, and, on Linux, a libcurl that refuses
// or ignores the options that keep a transfer on https. Also a progress
// callback that throws. Every request ends within its limits with a clear
// text, and nothing is installed.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <memory>
#include <stdexcept>

#include "service_fixture.h"
#include "updater/http.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

using namespace quorix::testing;
using quorix::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kCheckFailed = "could not check for updates: ";
constexpr const char* kDownloadFailed = "could not download the update: ";

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class UpdaterTransport : public UpdaterService {
 protected:
  struct Timed {
    Answer answer;
    std::chrono::milliseconds took{};
  };

  // A service of its own, kept alive by whoever still uses it.
  struct Running {
    std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
    std::shared_ptr<quorix::ShellService> service;
  };
  Running start(const quorix::UpdaterHooks& hooks) {
    Running r;
    r.service = quorix::make_updater_service(r.app->context(), hooks);
    return r;
  }

  // One call, which must be answered within `limit`. It runs on a thread of
  // its own; one that is still running then is left to run on, holding the
  // service it uses, and the test fails.
  static std::optional<Timed> call_within(const Running& r, const std::string& command, json args,
                                          std::chrono::seconds limit = 60s) {
    struct Race {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<Timed> result;
    };
    auto race = std::make_shared<Race>();
    const auto began = Clock::now();
    std::thread([race, r, command, args, began] {
      Answer answer = call(*r.service, *r.app, command, args);
      auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
      std::lock_guard<std::mutex> g(race->mu);
      race->result = Timed{std::move(answer), took};
      race->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(race->mu);
    if (!race->cv.wait_for(lock, limit, [&] { return race->result.has_value(); })) {
      ADD_FAILURE() << command << " was still running after " << limit.count() << " s";
      return std::nullopt;
    }
    return race->result;
  }

  // A check, then, unless `command` is the check itself, `command` on the
  // update it offers; the last answer.
  static std::optional<Timed> check_then(const Running& r, const std::string& command) {
    auto answer = call_within(r, "check", json::object());
    if (!answer || command == "check") return answer;
    EXPECT_TRUE(answer->answer.ok && answer->answer.value.is_object()) << answer->answer.value;
    if (!answer->answer.ok || !answer->answer.value.is_object()) return std::nullopt;
    return call_within(r, command, {{"rid", answer->answer.value["rid"]}});
  }

  static std::string text_of(const Answer& a) {
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
  }

  // The update host's requests since the offer, over the given scheme.
  int requests_over(const char* scheme) const {
    auto log = host_->update_requests();
    EXPECT_TRUE(log.ok()) << (log.ok() ? "" : log.error());
    int n = 0;
    if (log.ok())
      for (const auto& r : log.value()) n += r.value("scheme", "") == scheme;
    return n;
  }

  void clear_requests() const {
    auto cleared = host_->clear_requests();
    ASSERT_TRUE(cleared.ok()) << cleared.error();
  }

  void expect_nothing_installed() {
    EXPECT_TRUE(exits_.empty()) << "the program must keep running";
    EXPECT_EQ(files_left_behind(), 0);
    EXPECT_FALSE(fs::exists(marker()));
  }

  std::uint64_t package_size() const { return read_file(stand_in()).size(); }
};

TEST_F(UpdaterTransport, ABodyPastItsLimitIsRefusedAtOnce) {
  const std::uint64_t size = package_size();
  struct Case {
    const char* name;
    json offer;
    std::uint64_t package_max;
    const char* command;
    std::string error;  // empty: the call succeeds
  } cases[] = {
      {"a manifest without end",
       {{"manifestDelivery", "endless"}},
       0,
       "check",
       std::string(kCheckFailed) + "the response is larger than 1 MiB, the most this request accepts"},
      {"a package without end",
       {{"packageDelivery", "endless"}},
       256 * 1024,
       "download_and_install",
       std::string(kDownloadFailed) + "the response is larger than 256 KiB, the most this request accepts"},
      {"a package announced one byte too long", json::object(), size - 1, "download_and_install",
       std::string(kDownloadFailed) + "the response is larger than " + std::to_string(size - 1) +
           " bytes, the most this request accepts"},
      {"a package exactly at the limit", json::object(), size, "download", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer("newer", c.offer);
    auto hooks = recording_hooks();
    if (c.package_max) hooks.settings->package_limits.max_bytes = c.package_max;
    auto update = check_then(start(hooks), c.command);
    ASSERT_TRUE(update);
    if (c.error.empty()) {
      EXPECT_TRUE(update->answer.ok) << update->answer.value;
    } else {
      EXPECT_FALSE(update->answer.ok);
      EXPECT_EQ(text_of(update->answer), c.error);
    }
  }
  expect_nothing_installed();
}

TEST_F(UpdaterTransport, ATricklingHostIsGivenUpWhenItsTimeIsOut) {
  // One byte every 50 ms: a manifest would take about a minute, the package longer.
  struct Case {
    const char* name;
    const char* delivery;
    const char* command;
    std::string error;
  } cases[] = {
      {"manifest", "manifestDelivery", "check",
       std::string(kCheckFailed) + "the server took longer than the 1 s allowed for the transfer"},
      {"package", "packageDelivery", "download_and_install",
       std::string(kDownloadFailed) + "the server took longer than the 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer("newer", {{c.delivery, "trickle"}, {"trickleMs", 50}});
    auto hooks = recording_hooks();
    hooks.settings->manifest_limits.time = 1s;
    // 1 s, and a millisecond for each byte: 1 KiB a second keeps a download going.
    hooks.settings->package_limits.time = 1s;
    hooks.settings->package_limits.min_rate = 1000;
    auto answer = check_then(start(hooks), c.command);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->answer.ok);
    EXPECT_TRUE(starts_with(text_of(answer->answer), c.error)) << text_of(answer->answer);
    // Not before the limit: libcurl's own timer counts whole milliseconds by
    // a clock of its own, so it may end a few of ours short of it.
    EXPECT_GE(answer->took, 1s - 10ms);
  }
  expect_nothing_installed();

  // The same limits do not stop a host that keeps up.
  offer("newer");
  auto hooks = recording_hooks();
  hooks.settings->manifest_limits.time = 20s;
  hooks.settings->package_limits.time = 20s;
  hooks.settings->package_limits.min_rate = 1000;
  auto r = start(hooks);
  auto update = call_within(r, "check", json::object());
  ASSERT_TRUE(update && update->answer.ok && update->answer.value.is_object());
  auto package = call_within(r, "download", {{"rid", update->answer.value["rid"]}});
  ASSERT_TRUE(package);
  EXPECT_TRUE(package->answer.ok) << package->answer.value;
}

TEST_F(UpdaterTransport, ARedirectToPlainHttpIsNotFollowed) {
#ifdef _WIN32
  // WinHTTP's redirect policy turns it down itself.
  const std::string not_https =
      "the request failed: a redirect was not followed: it led away from https, or past the most redirects followed "
      "(WinHTTP error 12156)";
#else
  const std::string not_https = quorix::updater::kNotHttpsText;
#endif
  for (const char* delivery : {"manifestDelivery", "packageDelivery"}) {
    SCOPED_TRACE(delivery);
    offer("newer", {{delivery, "redirect-http"}});
    clear_requests();
    const bool package = std::string(delivery) == "packageDelivery";
    auto answer = check_then(start(recording_hooks()), package ? "download_and_install" : "check");
    ASSERT_TRUE(answer);
    const std::string failed = package ? kDownloadFailed : kCheckFailed;
    EXPECT_FALSE(answer->answer.ok);
    EXPECT_EQ(text_of(answer->answer), failed + not_https);
    EXPECT_EQ(requests_over("http"), 0) << "the plain-http copy was asked for";
  }
  expect_nothing_installed();
}

TEST_F(UpdaterTransport, AProgressCallbackThatThrowsEndsTheTransferCleanly) {
  offer("newer");
  auto hooks = recording_hooks();
  hooks.send_to_channel = [](std::uint32_t, const json& message) {
    if (message.value("event", "") == "Progress") throw std::runtime_error("the page went away");
  };
#ifndef _WIN32
  auto open_files = [] {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (readdir(d)) ++n;
      closedir(d);
    }
    return n;
  };
#endif
  auto r = start(hooks);
  auto update = call_within(r, "check", json::object());
  ASSERT_TRUE(update && update->answer.ok && update->answer.value.is_object());
#ifndef _WIN32
  const int files_before = open_files();
#endif
  auto installed =
      call_within(r, "download_and_install", {{"rid", update->answer.value["rid"]}, {"onEvent", "__CHANNEL__:4"}});
  ASSERT_TRUE(installed);
  EXPECT_FALSE(installed->answer.ok);
  EXPECT_EQ(text_of(installed->answer), "the updater failed: the page went away");
#ifndef _WIN32
  EXPECT_EQ(open_files(), files_before) << "the interrupted transfer left a connection open";
#endif
  expect_nothing_installed();
  // The service carries on: the next check is answered as usual.
  auto again = call_within(r, "check", json::object());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->answer.ok) << again->answer.value;
}

#ifndef _WIN32
// Runs the current test again in a process of its own that has the libcurl
// stand-in of old_curl.c loaded first, in the given mode; its exit status.
int run_with_old_curl(const std::string& mode) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!starts_with(*e, "LD_PRELOAD=") && !starts_with(*e, "ASAN_OPTIONS=")) env.push_back(*e);
  env.push_back("QUORIX_OLD_CURL=" + mode);
  env.push_back(std::string("LD_PRELOAD=") + QUORIX_OLD_CURL_LIBRARY);
  // Under AddressSanitizer its runtime would have to come first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", brief = "--gtest_brief=1";
  argv = {self.data(), filter.data(), brief.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// How many of the https options the stand-in refused or ignored.
int intercepted() {
  auto count = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "quorix_old_curl_intercepted"));
  return count ? count() : -1;
}

TEST_F(UpdaterTransport, HttpsOnlyHoldsWhateverTheLibcurl) {
  const char* mode = std::getenv("QUORIX_OLD_CURL");
  if (!mode) {
    for (const char* m : {"refuse-str", "refuse-all", "ignore-all"})
      EXPECT_EQ(run_with_old_curl(m), 0) << "with a libcurl that does " << m;
    return;
  }
  const std::string old = mode;
  const std::string not_https = std::string(kCheckFailed) + quorix::updater::kNotHttpsText;
  offer("newer", {{"manifestDelivery", "redirect-http"}});
  clear_requests();
  auto r = start(recording_hooks());
  auto answer = call_within(r, "check", json::object());
  ASSERT_TRUE(answer);
  ASSERT_GT(intercepted(), 0) << "the libcurl stand-in was not used";
  EXPECT_FALSE(answer->answer.ok);
  if (old == "refuse-str") {
    // The older bitmask options keep redirects on https.
    EXPECT_EQ(text_of(answer->answer), not_https);
    EXPECT_EQ(requests_over("http"), 0) << "the plain-http copy was asked for";
    // And an update that stays on https is offered as usual.
    offer("newer");
    auto plain = call_within(r, "check", json::object());
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->answer.ok && plain->answer.value.is_object()) << plain->answer.value;
  } else if (old == "refuse-all") {
    EXPECT_EQ(text_of(answer->answer),
              std::string(kCheckFailed) + "the HTTPS client cannot be held to https addresses, so no request was made");
    EXPECT_EQ(requests_over("https") + requests_over("http"), 0) << "a request was made";
  } else {
    // Told nothing, libcurl follows the redirect; the body is not used.
    EXPECT_EQ(text_of(answer->answer), not_https);
    EXPECT_EQ(requests_over("http"), 1);
  }
  expect_nothing_installed();
}
#endif

}  // namespace
