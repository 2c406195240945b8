// The updater service's test fixture: the two local update hosts that
// with-update-hosts.sh starts (ctest runs the tests through it), offers
// scripted on the trusted one, an installer stand-in that marks a file when
// it runs, and calls of the service as the page makes them.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/windows/win32.h"
#endif

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "fake_app.h"
#include "fixtures.h"
#include "recorded_reply.h"
#include "update_hosts.h"
#include "updater/service.h"

namespace quorix::testing {

// Sets a path in this process's environment, which the programs it starts
// inherit, or with nothing removes the variable.
inline void set_env(const char* name, const std::optional<fs::path>& value) {
#ifdef _WIN32
  std::wstring wide(name, name + std::strlen(name));
  SetEnvironmentVariableW(wide.c_str(), value ? value->wstring().c_str() : nullptr);
#else
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
#endif
}
inline std::optional<fs::path> get_env(const char* name) {
#ifdef _WIN32
  std::wstring wide(name, name + std::strlen(name)), value(32768, L'\0');
  DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
  if (n == 0 || n >= value.size()) return std::nullopt;
  value.resize(n);
  return fs::path(value);
#else
  const char* value = std::getenv(name);
  return value ? std::optional<fs::path>(value) : std::nullopt;
#endif
}

// The installer stand-in writes its path into the file this names.
constexpr const char* kMarkerVariable = "QUORIX_TEST_INSTALLER_MARKER";

// The stand-in's file, which the build names by its Linux path (the local
// cloud reads it there); wine's drive Z: is the Linux file system's root.
inline fs::path stand_in() {
#ifdef _WIN32
  return fs::path("Z:" QUORIX_INSTALLER_STAND_IN);
#else
  return fs::path(QUORIX_INSTALLER_STAND_IN);
#endif
}

class UpdaterService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = UpdateHost::from_env("QUORIX_LOCALCLOUD_INFO");
    other_ = UpdateHost::from_env("QUORIX_OTHER_CLOUD_INFO");
  }
  void SetUp() override {
    if (!host_ || !other_)
      GTEST_SKIP() << "no local clouds: run this program through with-update-hosts.sh (ctest does)";
    set_env(kMarkerVariable, marker());
  }

  quorix::UpdaterSettings settings() const {
    quorix::UpdaterSettings s;
    s.endpoints = {host_->manifest_url()};
    s.pubkey = host_->pubkey();
    s.current_version = *quorix::SemVer::parse("0.1.4");
    s.ca_file = host_->ca_file();
    s.install_dir = installs().string();
    return s;
  }
  // Hooks that record instead of ending the test program.
  quorix::UpdaterHooks recording_hooks() {
    quorix::UpdaterHooks hooks;
    hooks.settings = settings();
    hooks.exit = [this](int code) { exits_.push_back(code); };
    hooks.send_to_channel = [this](std::uint32_t channel, const json& message) {
      std::lock_guard<std::mutex> g(mu_);
      messages_.push_back({channel, message});
    };
    return hooks;
  }

  // Offers a package whose installer is the stand-in, for this platform.
  void offer(const std::string& scenario, json extra = json::object()) {
    extra["scenario"] = scenario;
#ifdef _WIN32
    if (scenario != "none") extra["windowsInstallerPath"] = QUORIX_INSTALLER_STAND_IN;
#else
    if (scenario != "none") extra["installerPath"] = QUORIX_INSTALLER_STAND_IN;
#endif
    auto answer = host_->admin("/updates", extra);
    ASSERT_TRUE(answer.ok()) << answer.error();
  }

  static Answer call(quorix::ShellService& service, FakeApp& app, const std::string& command, json args) {
    auto answer = std::make_shared<Answer>();
    quorix::CommandCall c{"plugin:updater|" + command, std::move(args), recording_reply(answer)};
    EXPECT_TRUE(service.handle(command, c, quorix::CallOrigin{"main", true}, app));
    app.run_tasks();
    EXPECT_EQ(answer->count, 1) << command << " was not answered once";
    return *answer;
  }

  fs::path marker() const { return dir_ / "marker"; }
  fs::path installs() const { return dir_ / "installs"; }

  // The installer runs detached: wait for its marker (about 20 s at most).
  std::string wait_for_marker() const {
    for (int i = 0; i < 400 && !fs::exists(marker()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The stand-in may still be writing: its whole path ends with its name.
    for (int i = 0; i < 100 && read_file(marker()).find("quorix-update") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_file(marker());
  }
  // Regular files anywhere under the install folder.
  int files_left_behind() const {
    int n = 0;
    if (fs::exists(installs()))
      for (const auto& e : fs::recursive_directory_iterator(installs())) n += e.is_regular_file();
    return n;
  }

  inline static std::optional<UpdateHost> host_, other_;
  TempDir dir_;
  std::mutex mu_;
  std::vector<std::pair<std::uint32_t, json>> messages_;
  std::vector<int> exits_;
};

}  // namespace quorix::testing
