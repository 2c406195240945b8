/*
 * Checks how the program's commands are dispatched: which names are accepted, how arguments are
 * refused, and that each accepted call gets one reply. The Harness registers the commands on a
 * table with replaceable bodies and sends calls through app_invoke_handler. Each call returns the
 * handled flag and a shared Answer that the reply fills in, possibly later. For commands that run
 * as tasks, run_tasks must come before the Answer is read.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/commands.h"
#include "downloads/command.h"
#include "fake_app.h"
#include "google_oauth/command.h"
#include "recorded_reply.h"
#include "screenshot/command.h"
#include "system_audio/commands.h"
#include "../system_audio/fake_backend.h"

using namespace quorix;
using quorix::testing::Answer;
using quorix::testing::FakeApp;
using quorix::testing::recording_reply;

namespace {

// The program's table as each part adds its command, over bodies that record
// what ran; the system audio's capture has a backend that finds no device.
struct Harness {
  FakeApp app;
  std::shared_ptr<SystemAudioState> state = std::make_shared<SystemAudioState>();
  // The table calls this through `this`, so a test can replace it after construction. For the same
  // reason a Harness must not be copied or moved.
  std::function<Result<std::string>(const std::string&, const std::string&)> save;
  std::function<Result<std::string>(AppHandle&)> sign_in = [](AppHandle&) -> Result<std::string> {
    return std::string("id.token.sig");
  };
  // One entry for each body that ran, in order; an empty list shows that a call was stopped before
  // its body.
  std::vector<std::string> ran;
  CommandTable table;

  Harness() {
    save = [this](const std::string& f, const std::string& c) -> Result<std::string> {
      ran.push_back("save " + f + " " + c);
      return "/home/u/Downloads/" + f;
    };
    add_capture_screen_command(table, [this]() -> Result<std::string> {
      ran.push_back("capture");
      return std::string("AAAA");
    });
    add_save_to_downloads_command(table, [this](const std::string& f, const std::string& c) { return save(f, c); });
    system_audio::CaptureOptions options;
    options.make_backend = [this]() -> std::unique_ptr<system_audio::CaptureBackend> {
      ran.push_back("start");
      return std::make_unique<system_audio::testing::FakeBackend>(std::make_shared<system_audio::testing::FakeLog>());
    };
    add_system_audio_commands(table, state, options);
    add_google_sign_in_command(table, [this](AppHandle& app) { return sign_in(app); });
  }

  std::pair<bool, std::shared_ptr<Answer>> call(const std::string& name, json args = json::object()) {
    // Shared with the reply, because a task may answer after this function has returned.
    auto a = std::make_shared<Answer>();
    CommandCall c{name, std::move(args), recording_reply(a)};
    bool handled = app_invoke_handler(app, table, c);
    return {handled, a};
  }
};

}  // namespace

TEST(Commands, RunsEachCommandAndRepliesOnce) {
  Harness h;
  // The unknown key "ignored" must not cause an argument error; "extra" below tests the same for a
  // command that does take arguments.
  auto [handled, a] = h.call("capture_screen", {{"ignored", 1}});
  EXPECT_TRUE(handled);
  EXPECT_EQ(a->count, 1);
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->value, json("AAAA"));

  std::tie(handled, a) = h.call("save_to_downloads", {{"filename", "r.md"}, {"content", "# hi"}, {"extra", true}});
  h.app.run_tasks();
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->value, json("/home/u/Downloads/r.md"));

  std::tie(handled, a) = h.call("start_system_audio");
  EXPECT_EQ(a->count, 1);
  EXPECT_FALSE(a->ok);
  EXPECT_NE(a->value.get<std::string>().find("No default"), std::string::npos) << a->value;
  EXPECT_EQ(h.state->stop_flag, nullptr) << "a failed start leaves the shared state empty";

  // Stopping when nothing was started is a success with a null value, not an error.
  std::tie(handled, a) = h.call("stop_system_audio");
  EXPECT_TRUE(a->ok);
  EXPECT_TRUE(a->value.is_null());
  // "start" shows that the failed start got as far as making its backend, while the stop made
  // none.
  EXPECT_EQ(h.ran, (std::vector<std::string>{"capture", "save r.md # hi", "start"}));
}

TEST(Commands, TheProgramServesItsFiveCommands) {
  // The names are expected in alphabetical order, which is not the order in which the Harness adds
  // them.
  EXPECT_EQ(program_commands().names(),
            (std::vector<std::string>{"capture_screen", "google_oauth_id_token", "save_to_downloads",
                                      "start_system_audio", "stop_system_audio"}));
}

TEST(Commands, ArgumentErrorsStopBeforeTheBody) {
  struct Case {
    json args;
    std::string text;
  };
  // The cases also fix the order of checks: with a numeric filename and no content, the filename
  // is reported. A null content counts as present with the wrong type, not as missing, and an
  // array of arguments has no keys, so the first key is the missing one.
  const Case cases[] = {
      {{{"filename", "a.md"}},
       "invalid args `content` for command `save_to_downloads`: command save_to_downloads missing required key "
       "content"},
      {{{"filename", 7}, {"content", "x"}},
       "invalid args `filename` for command `save_to_downloads`: invalid type: number, expected a string"},
      {{{"filename", 7}},
       "invalid args `filename` for command `save_to_downloads`: invalid type: number, expected a string"},
      {{{"filename", "a"}, {"content", nullptr}},
       "invalid args `content` for command `save_to_downloads`: invalid type: null, expected a string"},
      {json::array(),
       "invalid args `filename` for command `save_to_downloads`: command save_to_downloads missing required key "
       "filename"},
  };
  for (const auto& c : cases) {
    Harness h;
    auto [handled, a] = h.call("save_to_downloads", c.args);
    EXPECT_TRUE(handled);
    EXPECT_EQ(a->count, 1);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->value, json(c.text));
    EXPECT_TRUE(h.ran.empty());
  }
}

TEST(Commands, DeclinesUnknownNamesWithoutReplying) {
  // Names must match exactly: a capital letter, a trailing space or an empty name is enough to be
  // declined. Declining leaves the reply unused, hence the count of 0.
  for (const char* name : {"check_mac_audio_permission", "Capture_screen", "capture_screen ", ""}) {
    Harness h;
    auto [handled, a] = h.call(name);
    EXPECT_FALSE(handled) << name;
    EXPECT_EQ(a->count, 0);
  }
}

TEST(Commands, SavingToDownloadsRunsOffTheCallingThread) {
  Harness h;
  std::thread::id saved_on;
  // Records the thread it runs on, and throws for one file name so that the same body also covers
  // the failure path.
  h.save = [&](const std::string& f, const std::string& c) -> Result<std::string> {
    saved_on = std::this_thread::get_id();
    if (f == "boom.md") throw std::runtime_error("disk on fire");
    return "/home/u/Downloads/" + f + " " + std::to_string(c.size());
  };
  auto [handled, a] = h.call("save_to_downloads", {{"filename", "big.md"}, {"content", std::string(1 << 20, 'x')}});
  EXPECT_TRUE(handled);
  h.app.run_tasks();
  // A default-constructed id belongs to no thread, so this fails if the save never ran; without it
  // the next check would pass for the wrong reason.
  EXPECT_NE(saved_on, std::thread::id{});
  EXPECT_NE(saved_on, std::this_thread::get_id()) << "the save ran on the thread that dispatched it";
  EXPECT_EQ(a->count, 1);
  // The body appends the content's size, so 1 << 20 = 1048576 shows that the whole text arrived.
  EXPECT_EQ(a->value, json("/home/u/Downloads/big.md 1048576"));

  std::tie(handled, a) = h.call("save_to_downloads", {{"filename", "boom.md"}, {"content", ""}});
  h.app.run_tasks();
  EXPECT_EQ(a->count, 1);
  EXPECT_FALSE(a->ok);
  // The exception's text becomes the rejection, with no prefix added.
  EXPECT_EQ(a->value, json("disk on fire"));
}

TEST(Commands, SignInRunsAsATaskAndRepliesWhenItEnds) {
  Harness h;
  // Atomic because the sign-in body may run on another thread than the test.
  std::atomic<int> started{0};
  h.sign_in = [&](AppHandle&) -> Result<std::string> {
    // The first sign-in returns a token and the second throws, so one body covers both endings.
    if (++started == 2) throw std::runtime_error("listener crashed");
    return std::string("tok");
  };
  auto [h1, a1] = h.call("google_oauth_id_token");
  // Finishing the first task before the second call fixes which of them gets the token.
  h.app.run_tasks();
  auto [h2, a2] = h.call("google_oauth_id_token");
  h.app.run_tasks();
  EXPECT_TRUE(h1 && h2);
  EXPECT_EQ(a1->count, 1);
  EXPECT_EQ(a1->value, json("tok"));
  EXPECT_EQ(a2->count, 1);
  EXPECT_FALSE(a2->ok);
  EXPECT_EQ(a2->value, json("listener crashed"));
}
