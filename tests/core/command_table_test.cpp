/*
 * Covers the path of a command from its JSON arguments to its single reply. Args turns named
 * values into typed ones or into an error text, CommandTable finds the handler by name, and
 * reply_with or reply_from_task converts the outcome into one answer. A recording reply stores
 * that answer and counts the calls, so the tests can tell no reply, one reply and a repeated reply
 * apart.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/args.h"
#include "core/command_table.h"
#include "fake_app.h"
#include "recorded_reply.h"

using namespace quorix;
using quorix::testing::Answer;
using quorix::testing::FakeApp;
using quorix::testing::recording_reply;

namespace {

// Runs a piece of code with a call that has empty arguments and returns what was replied. The
// answer is shared, because a task may reply long after this function has returned.
std::shared_ptr<Answer> answer_of(const std::function<void(const CommandCall&)>& run, const std::string& name = "cmd") {
  auto a = std::make_shared<Answer>();
  run(CommandCall{name, json::object(), recording_reply(a)});
  return a;
}

// Conversions are strict except that an integer is accepted as a double, so n gives 7.0. A number
// is not accepted as a string, and neither a negative value as unsigned nor 1.5 as int.
TEST(Args, RequiredArgumentsByTypeWithTheArgumentError) {
  const json args = {{"s", "text"}, {"n", 7}, {"neg", -3}, {"f", 1.5}, {"b", true}, {"nil", nullptr}};
  const Args a("save_to_downloads", args);
  EXPECT_EQ(a.get<std::string>("s").value(), "text");
  EXPECT_EQ(a.get<std::uint64_t>("n").value(), 7u);
  EXPECT_EQ(a.get<int>("neg").value(), -3);
  EXPECT_EQ(a.get<double>("f").value(), 1.5);
  EXPECT_EQ(a.get<double>("n").value(), 7.0);
  EXPECT_TRUE(a.get<bool>("b").value());

  const std::string prefix = "invalid args `";
  // A key that is absent and a key holding null give different errors: gone is reported as a
  // missing required key, nil as an invalid type. The full texts are compared, so any change of
  // wording shows up here.
  const struct {
    Result<std::string> got;
    std::string text;
  } failures[] = {
      {a.get<std::string>("gone"),
       "invalid args `gone` for command `save_to_downloads`: command save_to_downloads missing required key gone"},
      {a.get<std::string>("n"),
       "invalid args `n` for command `save_to_downloads`: invalid type: number, expected a string"},
      {a.get<std::string>("nil"),
       "invalid args `nil` for command `save_to_downloads`: invalid type: null, expected a string"},
      {a.get<std::string>("b"),
       "invalid args `b` for command `save_to_downloads`: invalid type: boolean, expected a string"},
  };
  for (const auto& f : failures) {
    ASSERT_FALSE(f.got.ok());
    EXPECT_EQ(f.got.error(), f.text);
  }
  EXPECT_EQ(a.get<std::uint64_t>("neg").error(),
            "invalid args `neg` for command `save_to_downloads`: invalid type: number, expected an integer");
  EXPECT_EQ(a.get<int>("f").error(),
            "invalid args `f` for command `save_to_downloads`: invalid type: number, expected an integer");
  // Arguments that are not an object have no keys at all.
  EXPECT_EQ(Args("c", json::array({1})).get<std::string>("k").error(),
            "invalid args `k` for command `c`: command c missing required key k");
}

// Unlike get, optional never reports an error: the number 3 read as a string simply counts as
// missing. A handler that must refuse a wrong type has to use get, or build the error itself with
// invalid, which uses the same wording.
TEST(Args, OptionalArgumentsAreMissingWhenAbsentNullOrOfAnotherType) {
  const json args = {{"label", "main"}, {"code", 3}, {"nil", nullptr}};
  const Args a("exit", args);
  EXPECT_EQ(a.optional<std::string>("label"), "main");
  EXPECT_EQ(a.optional<int>("code"), 3);
  EXPECT_EQ(a.optional<std::string>("code"), std::nullopt);
  EXPECT_EQ(a.optional<std::string>("nil"), std::nullopt);
  EXPECT_EQ(a.optional<int>("gone"), std::nullopt);
  EXPECT_EQ(a.invalid("code", "expected a window label").message,
            "invalid args `code` for command `exit`: expected a window label");
}

TEST(CommandTable, HandlesItsNamesExactlyAndDeclinesTheRest) {
  FakeApp app;
  CommandTable table;
  // The name is registered twice on purpose: the later handler replaces the earlier one, so the
  // reply is pong and names() lists ping once.
  table.add("ping", [](AppHandle&, const CommandCall& call) { reply_with(call, Result<std::string>("first")); });
  table.add("ping", [](AppHandle&, const CommandCall& call) { reply_with(call, Result<std::string>("pong")); });
  auto a = std::make_shared<Answer>();
  EXPECT_TRUE(app_invoke_handler(app, table, CommandCall{"ping", json::object(), recording_reply(a)}));
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(a->value, json("pong"));
  // Names are matched exactly, with no trimming or case folding. A declined call returns false and
  // leaves the reply unused, so the caller can still answer it.
  for (const char* name : {"Ping", "ping ", "", "plugin:x|ping"}) {
    auto declined = std::make_shared<Answer>();
    EXPECT_FALSE(app_invoke_handler(app, table, CommandCall{name, json::object(), recording_reply(declined)})) << name;
    EXPECT_EQ(declined->count, 0);
  }
  EXPECT_EQ(table.names(), std::vector<std::string>{"ping"});
}

TEST(CommandTable, OneReplyForEachKindOfOutcome) {
  // An empty Status replies success with null, and an error replies failure with its message as a
  // plain JSON string. The form with a function converts the value first, so 4 becomes an object
  // with width 4, while an error bypasses that conversion.
  const struct {
    std::function<void(const CommandCall&)> run;
    bool ok;
    json value;
  } cases[] = {
      {[](const CommandCall& c) { reply_with(c, Status{}); }, true, nullptr},
      {[](const CommandCall& c) { reply_with(c, Status{Error{"no device"}}); }, false, "no device"},
      {[](const CommandCall& c) { reply_with(c, Result<std::string>("/home/u/Downloads/a.md")); }, true,
       "/home/u/Downloads/a.md"},
      {[](const CommandCall& c) { reply_with(c, Result<std::string>(Error{"disk full"})); }, false, "disk full"},
      {[](const CommandCall& c) { reply_with(c, Result<int>(4), [](int v) {
                                    return json{{"width", v}};
                                  }); }, true,
       json{{"width", 4}}},
      {[](const CommandCall& c) { reply_with(c, Result<int>(Error{"gone"}), [](int v) { return json(v); }); }, false,
       "gone"},
  };
  for (const auto& c : cases) {
    auto a = answer_of(c.run);
    EXPECT_EQ(a->count, 1);
    EXPECT_EQ(a->ok, c.ok);
    EXPECT_EQ(a->value, c.value);
  }
}

// The caller waits for an answer, so a task has to give one even when its body throws. A standard
// exception supplies its own message; anything else, such as the thrown 42, gives the fallback
// text passed to reply_from_task.
TEST(CommandTable, ATaskRepliesWhenItEndsWhateverItsBodyDoes) {
  FakeApp app;
  const struct {
    std::function<Result<std::string>()> body;
    bool ok;
    std::string text;
  } cases[] = {
      {[] { return Result<std::string>("tok"); }, true, "tok"},
      {[] { return Result<std::string>(Error{"denied"}); }, false, "denied"},
      {[]() -> Result<std::string> { throw std::runtime_error("listener crashed"); }, false, "listener crashed"},
      {[]() -> Result<std::string> { throw 42; }, false, "sign-in failed"},
  };
  for (const auto& c : cases) {
    auto a = answer_of([&](const CommandCall& call) { reply_from_task(app, call, c.body, "sign-in failed"); });
    // Proves that the body is queued and not run on the spot: nothing may be answered until
    // run_tasks is called.
    EXPECT_EQ(a->count, 0) << "answered before the task ran";
    app.run_tasks();
    EXPECT_EQ(a->count, 1);
    EXPECT_EQ(a->ok, c.ok);
    EXPECT_EQ(a->value, json(c.text));
  }
}

}  // namespace
