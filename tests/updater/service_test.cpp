// The updater service against the local cloud's update host over https with
// its test authority: the scripted offers none, newer, older, badsig,
// truncated and wrongversion, each with an installer that leaves a marker file when it runs.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "fake_app.h"
#include "fixtures.h"
#include "shell/shell.h"
#include "updater/service.h"

extern char** environ;

namespace {

using namespace quorix::testing;
using quorix::json;

// One local cloud for the whole suite, started with scripts/localcloud.
class LocalCloud {
 public:
  static LocalCloud* start(std::string& why) {
    if (!run("node --version")) return why = "node is not installed", nullptr;
    auto cloud = std::make_unique<LocalCloud>();
    int out[2];
    if (pipe(out) != 0) return why = "pipe failed", nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(QUORIX_SOURCE_DIR) + "/scripts/localcloud";
    std::string state = (cloud->dir_ / "state").string();
    std::vector<std::string> args{script, "--port-http", "0", "--port-https", "0", "--state-dir", state};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&cloud->pid_, script.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      return why = "cannot start scripts/localcloud", nullptr;
    }
    FILE* in = fdopen(out[0], "r");
    std::string line;
    for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) line += static_cast<char>(c);
    std::fclose(in);
    cloud->info = json::parse(line, nullptr, false);
    if (!cloud->info.is_object() || !cloud->info.contains("updates"))
      return why = "the local cloud did not start: " + line, nullptr;
    return cloud.release();
  }
  ~LocalCloud() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Scripts the update host's offer through the admin surface.
  json offer(const json& body) {
    std::string response;
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string text = body.dump();
    std::string url = info["admin"].get<std::string>() + "/updates";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, text.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
      static_cast<std::string*>(u)->append(d, s * n);
      return s * n;
    });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    EXPECT_EQ(rc, CURLE_OK);
    EXPECT_EQ(status, 200) << response;
    return json::parse(response, nullptr, false);
  }

  json info;

 private:
  TempDir dir_;
  pid_t pid_ = 0;
};

struct Answer {
  bool ok = false;
  json value;
};

class UpdaterService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cloud_ = LocalCloud::start(why_); }
  static void TearDownTestSuite() {
    delete cloud_;
    cloud_ = nullptr;
  }
  void SetUp() override {
    if (!cloud_) GTEST_SKIP() << why_;
  }

  quorix::UpdaterSettings settings() const {
    quorix::UpdaterSettings s;
    s.endpoints = {cloud_->info["updates"].get<std::string>()};
    s.pubkey = cloud_->info["updatesPubkey"].get<std::string>();
    s.current_version = *quorix::SemVer::parse("0.1.4");
    s.ca_file = cloud_->info["updatesCaFile"].get<std::string>();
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

  // Offers a package whose installer writes its own path into the marker file.
  void offer(const std::string& scenario, json extra = json::object()) {
    extra["scenario"] = scenario;
    if (scenario != "none") extra["installer"] = "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker().string() + "'\n";
    cloud_->offer(extra);
  }

  static Answer call(quorix::ShellService& service, FakeApp& app, const std::string& command, json args) {
    Answer answer;
    bool answered = false;
    quorix::CommandCall c{"plugin:updater|" + command, std::move(args), quorix::Reply([&](bool ok, json value) {
                            answer = {ok, std::move(value)};
                            answered = true;
                          })};
    EXPECT_TRUE(service.handle(command, c, quorix::CallOrigin{"main", true}, app));
    app.run_tasks();
    EXPECT_TRUE(answered) << command << " was not answered";
    return answer;
  }

  fs::path marker() const { return dir_ / "marker"; }
  fs::path installs() const { return dir_ / "installs"; }

  // The installer runs detached: wait for its marker (about 20 s at most).
  std::string wait_for_marker() const {
    for (int i = 0; i < 400 && !fs::exists(marker()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return read_file(marker());
  }
  // Regular files anywhere under the install folder.
  int files_left_behind() const {
    int n = 0;
    if (fs::exists(installs()))
      for (const auto& e : fs::recursive_directory_iterator(installs())) n += e.is_regular_file();
    return n;
  }

  static LocalCloud* cloud_;
  static std::string why_;
  TempDir dir_;
  std::mutex mu_;
  std::vector<std::pair<std::uint32_t, json>> messages_;
  std::vector<int> exits_;
};
LocalCloud* UpdaterService::cloud_ = nullptr;
std::string UpdaterService::why_;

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

  auto installed = call(*service, app, "download_and_install", {{"rid", update.value["rid"]}, {"onEvent", "__CHANNEL__:9"}});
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

  // The installer ran from a folder and a file that only this user can reach.
  std::string installer = wait_for_marker();
  ASSERT_FALSE(installer.empty()) << "the installer did not run";
  EXPECT_EQ(fs::path(installer).parent_path().parent_path(), installs());
  struct stat file, folder;
  ASSERT_EQ(stat(installer.c_str(), &file), 0);
  ASSERT_EQ(stat(fs::path(installer).parent_path().c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 07777, 0700u);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);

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
  EXPECT_EXIT(
      {
        FakeApp app;
        auto service = quorix::make_updater_service(app.context(), hooks);
        auto update = call(*service, app, "check", json::object());
        call(*service, app, "download_and_install", {{"rid", update.value.value("rid", json(0))}});
        std::_Exit(3);  // still running: the update was not installed
      },
      ::testing::ExitedWithCode(0), "");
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
    const char* scenario;
    const char* error;
  } cases[] = {
      {"badsig", "the update's signature is not valid: it does not match the downloaded package"},
      {"truncated", "could not download the update: "},
  };
  for (const auto& c : cases) {
    offer(c.scenario);
    FakeApp app;
    auto service = quorix::make_updater_service(app.context(), recording_hooks());
    auto update = call(*service, app, "check", json::object());
    ASSERT_TRUE(update.ok && update.value.is_object()) << c.scenario << ": " << update.value;
    auto installed = call(*service, app, "download_and_install", {{"rid", update.value["rid"]}});
    EXPECT_FALSE(installed.ok) << c.scenario;
    EXPECT_EQ(installed.value.get<std::string>().rfind(c.error, 0), 0u) << c.scenario << ": " << installed.value;
    auto downloaded = call(*service, app, "download", {{"rid", update.value["rid"]}});
    EXPECT_FALSE(downloaded.ok) << c.scenario;
  }
  EXPECT_TRUE(exits_.empty()) << "the program must keep running";
  EXPECT_EQ(files_left_behind(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(marker()));
}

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
  struct Case {
    const char* name;
    std::function<void(quorix::UpdaterSettings&)> change;
    const char* error;
  } cases[] = {
      {"plain http endpoint",
       [](auto& s) { s.endpoints = {"http://127.0.0.1:1/downloads/latest.json"}; },
       "the update endpoint is not an https URL: http://127.0.0.1:1/downloads/latest.json"},
      {"certificate of an authority the program does not trust", [](auto& s) { s.ca_file.clear(); },
       "could not check for updates: "},
      {"nobody listening",
       [](auto& s) { s.endpoints = {"https://127.0.0.1:1/downloads/latest.json"}; },
       "could not check for updates: "},
      {"not the manifest",
       [](auto& s) { s.endpoints = {cloud_->info["https"].get<std::string>() + "/downloads/nothing.json"}; },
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
    EXPECT_EQ(answer.value.get<std::string>().rfind(c.error, 0), 0u) << c.name << ": " << answer.value;
  }
}

}  // namespace
