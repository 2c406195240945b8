// The updater service against a local cloud's update host over https, on
// Linux (libcurl, the host's test authority given as the one to trust) and
// under wine (WinHTTP, the authority in the Windows certificate store): the
// scripted offers none, newer, older, badsig, truncated and wrongversion,
// each with an installer that leaves a marker file when it runs, and a
// second host with another authority and another signing key.
// with-update-hosts.sh starts both hosts (ctest runs the tests through it).
#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/windows/win32.h"
#else
#include <sys/stat.h>

#include "loaded_libraries.h"
#endif

#include <chrono>
#include <functional>
#include <thread>

#include "service_fixture.h"
#include "shell/shell.h"

namespace {

using namespace quorix::testing;
using quorix::json;

TEST_F(UpdaterService, NothingNewIsNoUpdate) {
  struct Case {
    const char* scenario;
    const char* version;
  } cases[] = {{"none", nullptr}, {"older", "0.1.3"}, {"newer", "0.1.4"}, {"newer", "0.1.4-rc.1"}};
  for (const auto& c : cases) {
    json extra = json::object();
    if (c.version) extra["version"] = c.version;
    offer(c.scenario, extra);
    FakeApp app;
    auto service = quorix::make_updater_service(app.context(), recording_hooks());
    auto answer = call(*service, app, "check", json::object());
    EXPECT_TRUE(answer.ok) << c.scenario << ": " << answer.value.dump();
    EXPECT_TRUE(answer.value.is_null()) << c.scenario << " " << (c.version ? c.version : "") << ": " << answer.value;
  }
  EXPECT_TRUE(exits_.empty());
}

TEST_F(UpdaterService, ANewerVersionIsDownloadedVerifiedAndInstalled) {
  offer("newer", {{"notes", "Better answers"}});
  FakeApp app;
  auto service = quorix::make_updater_service(app.context(), recording_hooks());
  auto update = call(*service, app, "check", json::object());
  ASSERT_TRUE(update.ok) << update.value;
  ASSERT_TRUE(update.value.is_object()) << update.value;
  EXPECT_EQ(update.value["currentVersion"], "0.1.4");
  EXPECT_EQ(update.value["version"], "0.1.5");
  EXPECT_EQ(update.value["body"], "Better answers");
  EXPECT_TRUE(update.value["date"].is_string());
  ASSERT_TRUE(update.value["rid"].is_number_unsigned());

  auto installed =
      call(*service, app, "download_and_install", {{"rid", update.value["rid"]}, {"onEvent", "__CHANNEL__:9"}});
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_TRUE(installed.value.is_null());
  EXPECT_EQ(exits_, std::vector<int>{0});

  // Progress: Started with the length, pieces adding up to it, then Finished.
  ASSERT_GE(messages_.size(), 3u);
  for (const auto& [channel, message] : messages_) EXPECT_EQ(channel, 9u);
  EXPECT_EQ(messages_.front().second["event"], "Started");
  EXPECT_EQ(messages_.back().second, json({{"event", "Finished"}}));
  std::uint64_t received = 0;
  for (std::size_t i = 1; i + 1 < messages_.size(); ++i) {
    EXPECT_EQ(messages_[i].second["event"], "Progress");
    received += messages_[i].second["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(messages_.front().second["data"]["contentLength"], received);
  EXPECT_GT(received, 0u);

  // The installer ran from a fresh folder of its own in the install folder.
  const std::string text = wait_for_marker();
  ASSERT_FALSE(text.empty()) << "the installer did not run";
  const fs::path installer(std::u8string(text.begin(), text.end()));
  EXPECT_TRUE(fs::equivalent(installer.parent_path().parent_path(), installs())) << text;
  EXPECT_EQ(read_file(installer), read_file(stand_in())) << "the package as it was signed";
#ifndef _WIN32
  // A file and a folder that only this user can reach.
  struct stat file, folder;
  ASSERT_EQ(stat(installer.c_str(), &file), 0);
  ASSERT_EQ(stat(installer.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 07777, 0700u);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
#endif

  // One update is installed at most once per run.
  auto again = call(*service, app, "check", json::object());
  ASSERT_TRUE(again.ok);
  auto second = call(*service, app, "download_and_install", {{"rid", again.value["rid"]}});
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.value, "an update is already being installed");
  EXPECT_EQ(exits_, std::vector<int>{0});
}

TEST_F(UpdaterService, InstallingEndsTheProcessWithExitCodeZero) {
  offer("newer", {{"legacySignature", true}});
  quorix::UpdaterHooks hooks;
  hooks.settings = settings();
  hooks.exit = [](int code) { quorix::exit_process(code); };
  // On Windows a death test's child runs the test again from its start, in a
  // folder of its own: the parent's marker reaches it through the environment.
  constexpr const char* kParentMarker = "QUORIX_TEST_PARENT_MARKER";
  if (!get_env(kParentMarker)) set_env(kParentMarker, marker());
  const fs::path parent_marker = *get_env(kParentMarker);
  EXPECT_EXIT(
      {
        set_env(kMarkerVariable, parent_marker);
        FakeApp app;
        auto service = quorix::make_updater_service(app.context(), hooks);
        auto update = call(*service, app, "check", json::object());
        call(*service, app, "download_and_install", {{"rid", update.value.value("rid", json(0))}});
        std::_Exit(3);  // still running: the update was not installed
      },
      ::testing::ExitedWithCode(0), "");
  set_env(kParentMarker, std::nullopt);
  EXPECT_FALSE(wait_for_marker().empty()) << "the installer did not run";
}

TEST_F(UpdaterService, DownloadAndInstallAreTheTwoHalves) {
  offer("newer");
  FakeApp app;
  auto service = quorix::make_updater_service(app.context(), recording_hooks());
  auto update = call(*service, app, "check", json::object());
  ASSERT_TRUE(update.ok && update.value.is_object()) << update.value;

  auto package = call(*service, app, "download", {{"rid", update.value["rid"]}, {"onEvent", "__CHANNEL__:3"}});
  ASSERT_TRUE(package.ok) << package.value;
  ASSERT_TRUE(package.value.contains("rid")) << package.value;
  EXPECT_FALSE(messages_.empty());
  EXPECT_EQ(files_left_behind(), 0) << "a download alone writes nothing";
  EXPECT_TRUE(exits_.empty());

  // The update's own handle is no downloaded package.
  auto wrong = call(*service, app, "install", {{"rid", update.value["rid"]}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.value, "no downloaded update with this handle; download it again");

  auto installed = call(*service, app, "install", {{"rid", package.value["rid"]}});
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_FALSE(wait_for_marker().empty()) << "the installer did not run";
}

TEST_F(UpdaterService, FailedDownloadsAndBadSignaturesInstallNothing) {
  struct Case {
    const char* name;
    const char* scenario;
    std::function<void(quorix::UpdaterSettings&)> change;
    const char* error;
  } cases[] = {
      {"signature over other bytes", "badsig", [](auto&) {},
       "the update's signature is not valid: it does not match the downloaded package"},
      {"signed by the other host's key", "newer", [](auto& s) { s.pubkey = other_->pubkey(); },
       "the update's signature is not valid: it was made with another key (key id "},
      {"cut short", "truncated", [](auto&) {}, "could not download the update: "},
  };
  for (const auto& c : cases) {
    offer(c.scenario);
    auto hooks = recording_hooks();
    c.change(*hooks.settings);
    FakeApp app;
    auto service = quorix::make_updater_service(app.context(), hooks);
    auto update = call(*service, app, "check", json::object());
    ASSERT_TRUE(update.ok && update.value.is_object()) << c.name << ": " << update.value;
    auto installed = call(*service, app, "download_and_install", {{"rid", update.value["rid"]}});
    EXPECT_FALSE(installed.ok) << c.name;
    EXPECT_EQ(installed.value.get<std::string>().rfind(c.error, 0), 0u) << c.name << ": " << installed.value;
    auto downloaded = call(*service, app, "download", {{"rid", update.value["rid"]}});
    EXPECT_FALSE(downloaded.ok) << c.name;
  }
  // An installer is started only from its file in the install folder, which
  // stays, and the program then ends: neither happened, so none was started.
  EXPECT_TRUE(exits_.empty()) << "the program must keep running";
  EXPECT_EQ(files_left_behind(), 0);
}

#ifndef _WIN32
TEST_F(UpdaterService, ADownloadThatCannotLoadTheSignatureLibraryInstallsNothing) {
  offer("newer");
  BrokenLibrary broken("libsodium.so.23");
  // A process of its own, started afresh: libsodium is not loaded in it yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!broken.ready()) std::_Exit(2);
        FakeApp app;
        auto service = quorix::make_updater_service(app.context(), recording_hooks());
        auto update = call(*service, app, "check", json::object());
        auto installed = call(*service, app, "download_and_install", {{"rid", update.value.value("rid", json(0))}});
        std::fprintf(stderr, "%s\n", installed.value.dump().c_str());
        std::_Exit(!installed.ok && exits_.empty() && files_left_behind() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "\"could not verify the update: libsodium\\.so\\.23 could not be loaded: ");
}
#endif

TEST_F(UpdaterService, AnOldSignedPackageUnderAHigherNumberIsRefused) {
  // Signed by our key, but for 0.1.3, while the manifest offers 0.1.5.
  offer("wrongversion");
  FakeApp app;
  auto service = quorix::make_updater_service(app.context(), recording_hooks());
  auto update = call(*service, app, "check", json::object());
  EXPECT_FALSE(update.ok);
  EXPECT_EQ(update.value, "the update's signature was made for version 0.1.3, not for the offered 0.1.5");
  EXPECT_TRUE(exits_.empty());
  EXPECT_EQ(files_left_behind(), 0);
}

TEST_F(UpdaterService, AHandleOfAnOfferThatIsGoneFailsCleanly) {
  offer("newer");
  FakeApp app;
  auto service = quorix::make_updater_service(app.context(), recording_hooks());
  auto update = call(*service, app, "check", json::object());
  ASSERT_TRUE(update.ok && update.value.is_object()) << update.value;
  offer("none");  // the package is no longer served

  auto installed = call(*service, app, "download_and_install", {{"rid", update.value["rid"]}});
  EXPECT_FALSE(installed.ok);
  EXPECT_EQ(installed.value, "could not download the update: the update server answered HTTP 404");

  struct Case {
    json args;
    const char* error;
  } cases[] = {
      {{{"rid", 4242}}, "no update with this handle; check for updates again"},
      {json::object(), "invalid args `rid` for command `download_and_install`: expected a number"},
      {{{"rid", update.value["rid"]}, {"onEvent", "channel-9"}},
       "invalid args `onEvent` for command `download_and_install`: expected a channel"},
  };
  for (const auto& c : cases) {
    auto answer = call(*service, app, "download_and_install", c.args);
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.value, c.error) << c.args;
  }
  EXPECT_TRUE(exits_.empty());
  EXPECT_EQ(files_left_behind(), 0);
}

TEST_F(UpdaterService, ChecksFailWithAClearText) {
  offer("newer");
  ASSERT_TRUE(other_->admin("/updates", {{"scenario", "newer"}}).ok());
  struct Case {
    const char* name;
    std::function<void(quorix::UpdaterSettings&)> change;
    const char* error;            // how the text starts
    const char* names = nullptr;  // and a word it holds
  } cases[] = {
      {"plain http endpoint", [](auto& s) { s.endpoints = {"http://127.0.0.1:1/downloads/latest.json"}; },
       "the update endpoint is not an https URL: http://127.0.0.1:1/downloads/latest.json"},
      {"certificate of an authority the program does not trust",
       [](auto& s) { s.endpoints = {other_->manifest_url()}; }, "could not check for updates: ", "certificate"},
      {"nobody listening", [](auto& s) { s.endpoints = {"https://localhost:1/downloads/latest.json"}; },
       "could not check for updates: ", "connect"},
      {"not the manifest", [](auto& s) { s.endpoints = {host_->https("/downloads/nothing.json")}; },
       "could not check for updates: the update server answered HTTP 404"},
      {"broken public key", [](auto& s) { s.pubkey = "bm90IGEga2V5"; }, "the updater's public key is not valid: "},
      {"no endpoint", [](auto& s) { s.endpoints.clear(); }, "no update endpoint is configured"},
  };
  for (const auto& c : cases) {
    auto hooks = recording_hooks();
    c.change(*hooks.settings);
    FakeApp app;
    auto service = quorix::make_updater_service(app.context(), hooks);
    auto answer = call(*service, app, "check", json::object());
    EXPECT_FALSE(answer.ok) << c.name;
    ASSERT_TRUE(answer.value.is_string()) << c.name;
    const std::string text = answer.value.get<std::string>();
    EXPECT_EQ(text.rfind(c.error, 0), 0u) << c.name << ": " << text;
    if (c.names) {
      EXPECT_NE(text.find(c.names), std::string::npos) << c.name << ": " << text;
    }
  }
}

}  // namespace
