/*
 * Calls the shell's services directly, without a router, so no permission check on the command
 * stands in between. Each test builds a service, passes it a command with JSON arguments through
 * call(), and checks both the recorded answer and what the fake app, window or opener was asked to
 * do. Refused input must give an error text and leave those fakes untouched. The deep link test
 * also checks the function that picks URLs out of start-up arguments.
 */
#include <gtest/gtest.h>

#include "fake_app.h"
#include "recorded_reply.h"
#include "shell/services.h"

using namespace quorix;
using quorix::testing::Answer;
using quorix::testing::FakeApp;
using quorix::testing::recording_reply;

namespace {

// Succeeds for every URL, so a failed answer in the opener test comes from the service's own
// check.
class RecordingOpener : public Opener {
 public:
  Status open_url(const std::string& url) override {
    opened.push_back(url);
    return Status{};
  }
  std::vector<std::string> opened;
};

// The answer is copied out when handle returns, so a service has to reply before that. The origin
// stands for the calling window, main unless a test says otherwise.
Answer call(ShellService& s, AppHandle& app, const std::string& cmd, json args, CallOrigin origin = {"main", true}) {
  auto a = std::make_shared<Answer>();
  bool handled =
      s.handle(cmd, CommandCall{"plugin:" + s.name() + "|" + cmd, std::move(args), recording_reply(a)}, origin, app);
  // Sets a command the service does not have apart from one it refuses: the count stays 0 and the
  // value is a text the tests can compare.
  if (!handled) return {0, false, "unhandled"};
  return *a;
}

}  // namespace

TEST(Opener, ScopeIsMatchedOnTheParsedUrl) {
  FakeApp app;
  RecordingOpener opener;
  app.opener_service = &opener;
  auto s = make_opener_service(app.context().permissions.access.service_scopes.at("opener"));
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com/a?b", true},
      {"HTTPS://example.com/", true},
      {"http://x.org", true},
      {"mailto:a@b.c", true},
      {"tel:+123", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:example.com", false},
      {"https://", false},
      {"https://ex\nample.com", false},
      {"ftp://x", false},
      {"/local/path", false},
      {" https://x.org", false},
      {"-https://x.org", false},
  };
  for (const auto& [url, pass] : cases) {
    // Cleared for each case, so the count below shows whether this very URL reached the opener; a
    // refused one must not.
    opener.opened.clear();
    Answer a = call(*s, app, "open_url", {{"url", url}});
    EXPECT_EQ(a.ok, pass) << url;
    EXPECT_EQ(opener.opened.size(), pass ? 1u : 0u) << url;
  }
  EXPECT_EQ(call(*s, app, "open_url", {{"url", "HTTPS://Example.com/X"}}).ok, true);
  // The opener gets the URL with its scheme in lower case, while the host and path keep their
  // capitals.
  EXPECT_EQ(opener.opened.back(), "https://Example.com/X");
  EXPECT_EQ(call(*s, app, "open_path", {{"path", "/"}}).value, json("unhandled"));
}

TEST(Window, OperationsOnTheCallingWindow) {
  FakeApp app;
  auto main = app.add_window("main");
  auto s = make_window_service();
  EXPECT_TRUE(call(*s, app, "set_size", {{"value", {{"Logical", {{"width", 1060}, {"height", 620}}}}}}).ok);
  EXPECT_EQ(main->size.width, 1060u);
  // A width that is text is refused, and the outer_size check below still finds 1060 x 620.
  EXPECT_FALSE(call(*s, app, "set_size", {{"value", {{"Logical", {{"width", "wide"}}}}}}).ok);
  // Negative coordinates are valid, as a monitor may lie left of or above the primary one.
  EXPECT_TRUE(call(*s, app, "set_position", {{"value", {{"Physical", {{"x", -10}, {"y", 5}}}}}}).ok);
  EXPECT_EQ(main->position.x, -10);
  EXPECT_EQ(call(*s, app, "outer_size", json::object()).value, json({{"width", 1060}, {"height", 620}}));
  EXPECT_EQ(call(*s, app, "outer_position", json::object()).value, json({{"x", -10}, {"y", 5}}));
  // Makes the fake window's operation fail from here on, to show that its error text reaches the
  // page.
  main->failing.insert("outer_position");
  EXPECT_EQ(call(*s, app, "outer_position", json::object()).value, json("outer_position failed"));
  Answer monitor = call(*s, app, "current_monitor", json::object());
  EXPECT_EQ(monitor.value["size"]["width"], 1920);
  EXPECT_TRUE(call(*s, app, "hide", json::object()).ok);
  EXPECT_FALSE(main->visible);
  main->failing.insert("minimize");
  EXPECT_EQ(call(*s, app, "minimize", json::object()).value, json("minimize failed"));
  // A label in the arguments picks the window instead of the caller's own; an unknown one is an
  // error, not an unhandled command.
  EXPECT_EQ(call(*s, app, "close", {{"label", "ghost"}}).value, json("window not found"));
  EXPECT_EQ(call(*s, app, "set_title", {{"title", "x"}}).value, json("unhandled"));
}

TEST(Window, SizesAndPositionsThatDoNotFitAnIntAreRefusedBeforeTheWindowSeesThem) {
  FakeApp app;
  auto main = app.add_window("main");
  auto s = make_window_service();
  auto size = [](json w, json h) { return json{{"value", {{"Logical", {{"width", w}, {"height", h}}}}}}; };
  auto position = [](json x, json y) { return json{{"value", {{"Physical", {{"x", x}, {"y", y}}}}}}; };
  const std::string kSize = "invalid args `value` for command `set_size`: ";
  const std::string kPosition = "invalid args `value` for command `set_position`: ";
  // The limits are tried one step outside: 2147483648 is one above the largest int and -2147483649
  // one below the smallest. A size must also be above 0, so 0 itself is refused.
  const std::pair<json, std::string> refused[] = {
      {size(1e308, 600), kSize + "width and height must be above 0 and at most 2147483647"},
      {size(800, 2147483648.0), kSize + "width and height must be above 0 and at most 2147483647"},
      {size(-5, 600), kSize + "width and height must be above 0 and at most 2147483647"},
      {size(0, 600), kSize + "width and height must be above 0 and at most 2147483647"},
      {position(1e308, 0), kPosition + "x and y must be from -2147483648 to 2147483647"},
      {position(0, -2147483649.0), kPosition + "x and y must be from -2147483648 to 2147483647"},
  };
  for (const auto& [args, text] : refused) {
    // In this table sizes use the Logical key and positions the Physical one, so the key tells
    // which command to call.
    const std::string command = args["value"].contains("Logical") ? "set_size" : "set_position";
    Answer a = call(*s, app, command, args);
    EXPECT_FALSE(a.ok) << args;
    EXPECT_EQ(a.value, json(text)) << args;
  }
  // Has to come before the accepted calls below, which do reach the window.
  EXPECT_TRUE(main->take_calls().empty());
  // The limits themselves pass, and so does a height of 0.5, since it is above 0.
  EXPECT_TRUE(call(*s, app, "set_size", size(2147483647.0, 0.5)).ok);
  EXPECT_TRUE(call(*s, app, "set_position", position(-2147483648.0, 2147483647.0)).ok);
}

TEST(Events, ListenWantsAPositiveHandler) {
  FakeApp app;
  EventHub hub([](const std::string&, const std::string&, const json&) {});
  auto s = make_event_service(hub);
  const std::string refused = "invalid args `handler` for command `listen`: expected a positive integer";
  // The handler is pasted in as JSON source, so each case keeps its own type: 1.5 is a number, "7"
  // in quotes a string and null is null.
  auto listen = [&](const char* handler) {
    return call(*s, app, "listen",
                json::parse(std::string(R"({"event": "hotkey-answer", "handler": )") + handler + "}"));
  };
  for (const char* handler : {"0", "-3", "1.5", "\"7\"", "null"})
    EXPECT_EQ(listen(handler).value, json(refused)) << handler;
  // A handler that is accepted comes back as the answer.
  EXPECT_EQ(listen("1").value, json(1));
}

TEST(DeepLinks, OnlyUrlsOfOurSchemes) {
  // A scheme counts only with its colon, so the bare "ravuridi" is left out, while
  // "RAVURIDI:thing" matches and keeps its spelling. The argument ending in the byte AF is not
  // valid UTF-8 and is dropped; the one with a correctly encoded accent stays.
  EXPECT_EQ(deep_link_urls({"--automation", "ravuridi://open?x=1", "RAVURIDI:thing", "https://x.org", "ravuridi",
                            "ravuridi://open\xaf", "ravuridi://caf\xc3\xa9"},
                           {"ravuridi"}),
            (std::vector<std::string>{"ravuridi://open?x=1", "RAVURIDI:thing", "ravuridi://caf\xc3\xa9"}));
  FakeApp app;
  auto none = make_deep_link_service({});
  // With no URLs the page gets null rather than an empty array.
  EXPECT_TRUE(call(*none, app, "get_current", json::object()).value.is_null());
  auto some = make_deep_link_service({"ravuridi://a"});
  EXPECT_EQ(call(*some, app, "get_current", json::object()).value, json::array({"ravuridi://a"}));
}

TEST(Process, ExitWithItsCode) {
  FakeApp app;
  auto s = make_process_service(nullptr);
  EXPECT_TRUE(call(*s, app, "exit", {{"code", 3}}).ok);
  EXPECT_TRUE(call(*s, app, "exit", json::object()).ok);
  // The fake app notes the codes instead of ending the test; a call without a code counts as 0.
  EXPECT_EQ(app.exit_codes, (std::vector<int>{3, 0}));
  EXPECT_FALSE(call(*s, app, "restart", json::object()).ok);
}
