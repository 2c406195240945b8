/*
 * Sends page calls through a router with one service and one app handler, and checks who was
 * reached and what was answered. Permissions come first, then the service or the app handler, and
 * a handler that returns false leaves the router to answer "not found". The event hub is tested
 * apart from this: listeners are added and removed between emits, and the recorded deliveries are
 * compared in order.
 */
#include <gtest/gtest.h>

#include "fake_app.h"
#include "recorded_reply.h"
#include "shell/router.h"
#include "shell/services.h"

using namespace quorix;
using quorix::testing::Answer;
using quorix::testing::FakeApp;
using quorix::testing::recording_reply;

namespace {

// A service that records the commands it is asked for and serves only "ping".
class Probe : public ShellService {
 public:
  std::string name() const override { return "window"; }
  bool handle(const std::string& command, const CommandCall& call, const CallOrigin&, AppHandle&) override {
    // Recorded before the command is looked at, so even a call that is then declined leaves a
    // trace.
    seen.push_back(command);
    // Only set_size is answered. False with the reply untouched lets the router answer: is_visible
    // passes the permissions, ends here and becomes "not found".
    if (command != "set_size") return false;
    call.reply.resolve("served");
    return true;
  }
  std::vector<std::string> seen;
};

struct Harness {
  // The order of the members matters: the router is built from the app's permissions and its
  // handler writes to app_calls, so both must exist before it. The handler also captures this, so
  // a Harness must stay where it was built.
  FakeApp app;
  std::vector<std::string> app_calls;
  Router router{app.context().permissions.access, [this](const CommandCall& c) {
                  app_calls.push_back(c.name);
                  if (c.name != "capture_screen") return false;
                  c.reply.resolve("shot");
                  return true;
                }};
  Probe* probe = nullptr;

  Harness() {
    auto p = std::make_unique<Probe>();
    // Taken before the move, which hands ownership to the router and leaves p null.
    probe = p.get();
    router.add_service(std::move(p));
  }

  Answer call(const std::string& name, CallOrigin origin = {"main", true}, json args = json::object()) {
    auto a = std::make_shared<Answer>();
    router.route(CommandCall{name, std::move(args), recording_reply(a)}, origin, app);
    // Read as soon as route returns, so only an answer given during the call is seen.
    return *a;
  }
};

}  // namespace

TEST(Router, AnswersEveryCallOnceWithTheRightText) {
  struct Case {
    std::string name;
    CallOrigin origin;
    bool ok;
    json value;
  };
  // Neither set_title nor is_visible is served by the probe, yet their texts differ: the first is
  // stopped by the permissions, the second is permitted but declined. The same holds for
  // no_such_command and check_mac_audio_permission with the app handler.
  const Case cases[] = {
      {"plugin:window|set_size", {"main", true}, true, "served"},
      {"plugin:window|set_title", {"main", true}, false, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|is_visible", {"main", true}, false, "Command plugin:window|is_visible not found"},
      {"plugin:updater|check", {"main", true}, false, "plugin updater not found"},
      {"capture_screen", {"main", true}, true, "shot"},
      {"capture_screen", {"main", false}, false, "Command capture_screen not allowed by ACL"},
      {"capture_screen", {"other", true}, false, "Command capture_screen not allowed by ACL"},
      {"check_mac_audio_permission", {"main", true}, false, "Command check_mac_audio_permission not found"},
      {"no_such_command", {"main", true}, false, "Command no_such_command not allowed by ACL"},
  };
  for (const auto& c : cases) {
    Harness h;
    Answer a = h.call(c.name, c.origin);
    EXPECT_EQ(a.count, 1) << c.name;
    EXPECT_EQ(a.ok, c.ok) << c.name;
    EXPECT_EQ(a.value, c.value) << c.name;
  }
}

TEST(Router, RefusedCallsReachNoHandler) {
  Harness h;
  h.call("plugin:window|set_title", {"main", true}, {{"title", "x"}});
  h.call("capture_screen", {"main", false});
  h.call("capture_screen", {"main", true});
  EXPECT_TRUE(h.probe->seen.empty());
  // Of the two capture_screen calls only the one with origin {"main", true} gets through, hence
  // one entry.
  EXPECT_EQ(h.app_calls, std::vector<std::string>{"capture_screen"});
}

TEST(EventHub, DeliversToListenersOfTheTarget) {
  std::vector<std::string> delivered;
  EventHub hub([&](const std::string& label, const std::string& event, const json& payload) {
    delivered.push_back(label + ":" + event + ":" + payload.dump());
  });
  std::vector<json> native;
  hub.listen_native("deep-link://new-url", [&](const json& p) { native.push_back(p); });
  hub.listen_page("main", "hotkey-answer", 1);
  hub.listen_page("main", "hotkey-answer", 2);  // one delivery a page; the page fans out
  hub.listen_page("other", "hotkey-answer", 1);
  hub.emit(std::string("main"), "hotkey-answer", nullptr);
  // Without a label the event goes to each page that listens for it, here main and then other.
  hub.emit(std::nullopt, "hotkey-answer", nullptr);
  hub.emit(std::nullopt, "nobody-listens", 1);
  hub.emit(std::nullopt, "deep-link://new-url", json::array({"ravuridi://x"}));
  hub.unlisten_page("main", "hotkey-answer", 1);
  // Handler 2 is still registered, so payload 2 arrives; once it is removed too, payload 3 goes
  // nowhere.
  hub.emit(std::string("main"), "hotkey-answer", 2);
  hub.unlisten_page("main", "hotkey-answer", 2);
  hub.emit(std::string("main"), "hotkey-answer", 3);
  EXPECT_EQ(delivered, (std::vector<std::string>{"main:hotkey-answer:null", "main:hotkey-answer:null",
                                                 "other:hotkey-answer:null", "main:hotkey-answer:2"}));
  EXPECT_EQ(native, (std::vector<json>{json::array({"ravuridi://x"})}));
}
