/*
 * Answers the page's calls to the shell's built-in services. The router picks a service by its
 * name and passes it the command; a service returns true once it has replied, even with a
 * rejection, and false for a command it does not know, which the router then rejects. Arguments
 * are checked before they reach a window, the event hub or the system. At start-up
 * add_shell_services creates the services from the configuration and the platform's parts, and the
 * URL helpers here serve both link opening and deep links.
 */
#include "shell/services.h"

#include "core/args.h"
#include "core/command_table.h"
#include "shell/router.h"

#include <algorithm>
#include <cctype>

namespace quorix {
namespace {

// The unsigned char parameter matters: tolower is undefined for negative values, which bytes above
// 0x7f would be where char is signed.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// ---- events ----

class EventService : public ShellService {
 public:
  // Connects page listeners to the hub, which is held by reference and so must outlive the
  // service. Listeners are registered under the calling window's label, so a page adds and removes
  // them only for its own window.
  explicit EventService(EventHub& hub) : hub_(hub) {}
  std::string name() const override { return "event"; }
  bool handle(const std::string& command, const CommandCall& call, const CallOrigin& origin, AppHandle&) override {
    Args a(command, call.args);
    // A missing name becomes the empty string, which the test below refuses, so the four commands
    // need no separate check for it.
    auto event = a.optional<std::string>("event").value_or("");
    if (command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to") {
      if (event.empty() || !valid_event_name(event)) {
        call.reply.reject_text("invalid event name");
        return true;
      }
    }
    if (command == "listen") {
      auto handler = a.optional<std::uint64_t>("handler");
      // Zero is refused along with a missing handler; the id is chosen by the page, not by the
      // hub.
      if (!handler || *handler == 0) {
        reply_with(call, Status{a.invalid("handler", "expected a positive integer")});
        return true;
      }
      std::uint64_t id = *handler;
      hub_.listen_page(origin.window_label, event, id);
      // The page gets its own id back and passes it as "eventId" to unlisten.
      call.reply.resolve(id);
    } else if (command == "unlisten") {
      // Without an "eventId" nothing is removed, yet the call still resolves.
      if (auto id = a.optional<std::uint64_t>("eventId")) hub_.unlisten_page(origin.window_label, event, *id);
      call.reply.resolve(nullptr);
    } else if (command == "emit") {
      // No target label is given here, whereas emit_to names one; in both a missing payload is
      // sent as JSON null.
      hub_.emit(std::nullopt, event, a.optional<json>("payload").value_or(json()));
      call.reply.resolve(nullptr);
    } else if (command == "emit_to") {
      auto target = a.optional<std::string>("target");
      if (!target) {
        reply_with(call, Status{a.invalid("target", "expected a window label")});
        return true;
      }
      hub_.emit(*target, event, a.optional<json>("payload").value_or(json()));
      call.reply.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }

 private:
  // Also true for an empty name, since all_of holds on an empty range; the caller tests for that
  // separately.
  static bool valid_event_name(const std::string& e) {
    return std::all_of(e.begin(), e.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_'; });
  }
  EventHub& hub_;
};

// ---- window ----

struct Pair {
  // Two numbers of a size or a position, and whether they are in logical or physical pixels.
  double a = 0, b = 0;
  bool logical = true;
};

// Reads {"value": {"Logical": {"width": 640, "height": 88}}} as 640, 88 and logical = true.
// "Logical" is tried first, so it wins when both kinds are complete. Gives nothing when neither
// kind holds two numbers.
std::optional<Pair> read_pair(const Args& args, const char* first, const char* second) {
  auto value = args.optional<json>("value");
  if (!value || !value->is_object()) return std::nullopt;
  const json& v = *value;
  for (const char* kind : {"Logical", "Physical"}) {
    // Each key is tested before it is read, because operator[] on a const json object is undefined
    // for a missing key.
    if (v.contains(kind) && v[kind].is_object() && v[kind].contains(first) && v[kind].contains(second) &&
        v[kind][first].is_number() && v[kind][second].is_number())
      return Pair{v[kind][first].get<double>(), v[kind][second].get<double>(), std::string(kind) == "Logical"};
  }
  return std::nullopt;
}

// The window's own code converts to int: values beyond that are refused here.
constexpr double kIntMin = -2147483648.0, kIntMax = 2147483647.0;

// Zero and negative sizes fail, while a fraction such as 0.4 passes; NaN fails too, since
// comparisons with it are false.
bool fits_size(double v) { return v > 0 && v <= kIntMax; }
bool fits_position(double v) { return v >= kIntMin && v <= kIntMax; }

// Carries out window operations on the window named by "label", or on the caller's own window when
// no label is given. The result of the window's method becomes the reply, so a failure there
// rejects the call.
class WindowService : public ShellService {
 public:
  std::string name() const override { return "window"; }
  bool handle(const std::string& command, const CommandCall& call, const CallOrigin& origin, AppHandle& app) override {
    static const char* kServed[] = {"minimize",
                                    "close",
                                    "hide",
                                    "show",
                                    "set_focus",
                                    "set_size",
                                    "outer_size",
                                    "outer_position",
                                    "current_monitor",
                                    "set_position",
                                    "set_always_on_top",
                                    "set_content_protected",
                                    "start_dragging"};
    // Tested before the window is looked up, so that an unknown command is reported as not found
    // even when the label names no window. A new command needs an entry in this list as well as a
    // branch below, or it never gets there.
    if (std::none_of(std::begin(kServed), std::end(kServed), [&](const char* c) { return command == c; })) return false;
    Args a(command, call.args);
    auto w = app.get_window(a.optional<std::string>("label").value_or(origin.window_label));
    if (!w) {
      call.reply.reject_text("window not found");
      return true;
    }
    if (command == "minimize") reply_with(call, w->minimize());
    else if (command == "close") reply_with(call, w->close());
    else if (command == "hide") reply_with(call, w->hide());
    else if (command == "show") reply_with(call, w->show());
    else if (command == "set_focus") reply_with(call, w->set_focus());
    else if (command == "start_dragging") reply_with(call, w->start_dragging());
    else if (command == "set_always_on_top" || command == "set_content_protected") {
      auto v = a.optional<bool>("value");
      // The comma operator sends the rejection and then returns true, which tells the router that
      // the call has been answered.
      if (!v) return reply_with(call, Status{a.invalid("value", "expected a boolean")}), true;
      reply_with(call, command == "set_always_on_top" ? w->set_always_on_top(*v) : w->set_content_protected(*v));
    } else if (command == "set_size") {
      auto p = read_pair(a, "width", "height");
      if (!p) return reply_with(call, Status{a.invalid("value", "expected a size")}), true;
      // The limits apply to the numbers as sent, before any scaling between logical and physical
      // pixels.
      if (!fits_size(p->a) || !fits_size(p->b))
        return reply_with(call, Status{a.invalid("value", "width and height must be above 0 and at most 2147483647")}),
               true;
      reply_with(call, w->set_size(p->a, p->b, p->logical));
    } else if (command == "set_position") {
      auto p = read_pair(a, "x", "y");
      if (!p) return reply_with(call, Status{a.invalid("value", "expected a position")}), true;
      if (!fits_position(p->a) || !fits_position(p->b))
        return reply_with(call, Status{a.invalid("value", "x and y must be from -2147483648 to 2147483647")}), true;
      reply_with(call, w->set_position(p->a, p->b, p->logical));
    } else if (command == "outer_size") {
      // The function passed as the third argument turns a successful result into the JSON that the
      // page receives.
      reply_with(call, w->outer_size(), [](const PhysicalSize& s) {
        return json{{"width", s.width}, {"height", s.height}};
      });
    } else if (command == "outer_position") {
      reply_with(call, w->outer_position(), [](const PhysicalPosition& at) { return json{{"x", at.x}, {"y", at.y}}; });
    } else if (command == "current_monitor") {
      // There are three outcomes: a failed query rejects, a window that is on no monitor resolves
      // to null, and otherwise the monitor's details are sent.
      auto m = w->current_monitor();
      if (!m) call.reply.reject_text(m.error());
      else if (!m.value()) call.reply.resolve(nullptr);
      else {
        const Monitor& mon = *m.value();
        call.reply.resolve({{"name", mon.name},
                            {"size", {{"width", mon.size.width}, {"height", mon.size.height}}},
                            {"position", {{"x", mon.position.x}, {"y", mon.position.y}}},
                            {"scaleFactor", mon.scale_factor}});
      }
    }
    return true;
  }
};

// ---- opener ----

class OpenerService : public ShellService {
 public:
  // Keeps its own copy of the scope, which is fixed from then on. A default scope has nothing to
  // allow, so every URL is refused.
  explicit OpenerService(AccessScope scope) : scope_(std::move(scope)) {}
  std::string name() const override { return "opener"; }
  bool handle(const std::string& command, const CommandCall& call, const CallOrigin&, AppHandle& app) override {
    if (command != "open_url") return false;
    Args a(command, call.args);
    auto url = a.optional<std::string>("url");
    if (!url) return reply_with(call, Status{a.invalid("url", "expected a string")}), true;
    // The same normalised text is matched against the scope and then opened, so what was admitted
    // is exactly what the system receives.
    auto normal = normalise_url(*url);
    if (!normal || !scope_admits(scope_, *normal)) {
      call.reply.reject_text("Not allowed to open url " + (normal ? *normal : std::string("(malformed)")));
      return true;
    }
    reply_with(call, app.opener().open_url(*normal));
    return true;
  }

 private:
  AccessScope scope_;
};

// ---- process ----

class ProcessService : public ShellService {
 public:
  // Ends or restarts the program for the page. An empty restart function is permitted and makes
  // that command reject.
  explicit ProcessService(std::function<Status()> restart) : restart_(std::move(restart)) {}
  std::string name() const override { return "process"; }
  bool handle(const std::string& command, const CommandCall& call, const CallOrigin&, AppHandle& app) override {
    if (command == "exit") {
      int code = Args(command, call.args).optional<int>("code").value_or(0);
      // The reply comes before the exit, because the exit may leave no chance to send it; the code
      // is 0 unless the page gives one.
      call.reply.resolve(nullptr);
      app.exit(code);
      return true;
    }
    if (command == "restart") {
      if (!restart_) return call.reply.reject_text("restart is not available"), true;
      Status failed = restart_();
      // Reaching this line means that the program was not replaced, so even an ok status is turned
      // into a rejection.
      call.reply.reject_text(failed.ok() ? std::string("restart failed") : failed.error());
      return true;
    }
    return false;
  }

 private:
  std::function<Status()> restart_;
};

// ---- deep links ----

class DeepLinkService : public ShellService {
 public:
  // Holds the deep links found at start-up, so that a page loaded after their event was emitted
  // can still ask for them. The list does not change afterwards.
  explicit DeepLinkService(std::vector<std::string> urls) : urls_(std::move(urls)) {}
  std::string name() const override { return "deep-link"; }
  bool handle(const std::string& command, const CommandCall& call, const CallOrigin&, AppHandle&) override {
    if (command != "get_current") return false;
    // The page sees null, not an empty array, when the program was started without a deep link.
    if (urls_.empty()) call.reply.resolve(nullptr);
    else call.reply.resolve(urls_);
    return true;
  }

 private:
  std::vector<std::string> urls_;
};

// Returns false for every command, so the router answers that the command was not found. Without
// the registration it would answer that the service itself was not found.
class UnservedService : public ShellService {
 public:
  explicit UnservedService(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  bool handle(const std::string&, const CommandCall&, const CallOrigin&, AppHandle&) override { return false; }

 private:
  std::string name_;
};

}  // namespace

std::optional<std::string> normalise_url(const std::string& url) {
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (unsigned char c : scheme)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  scheme = lower(scheme);
  std::string rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    if (rest.rfind("//", 0) != 0) return std::nullopt;
    // For "//example.com/a" the search from index 2 finds the slash at 13, and 13 - 2 = 11
    // characters give "example.com". When nothing is found, npos - 2 is still large enough to take
    // the whole rest.
    std::string authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (authority.empty() || authority.find(' ') != std::string::npos) return std::nullopt;
  }
  return scheme + ":" + rest;
}

// A matching deny entry outweighs any allow entry, and an empty allow list admits nothing. Entries
// without a string "url" match no URL. The patterns are compared with the text as given, so
// callers pass a normalised URL.
bool scope_admits(const AccessScope& scope, const std::string& url) {
  auto matches = [&](const json& entry) {
    return entry.is_object() && entry.contains("url") && entry["url"].is_string() &&
           glob_match(entry["url"].get<std::string>(), url);
  };
  if (std::any_of(scope.deny.begin(), scope.deny.end(), matches)) return false;
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches);
}

// The scheme is compared in lower case, so "MYAPP:open" is found when `schemes` holds "myapp", but
// an entry written "MyApp" never matches. The argument is returned as it was typed, not
// normalised.
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    // An argument that is not text is no URL (and could not reach the page).
    if (!is_utf8(arg)) continue;
    auto normal = normalise_url(arg);
    if (!normal) continue;
    std::string scheme = normal->substr(0, normal->find(':'));
    if (std::find(schemes.begin(), schemes.end(), scheme) != schemes.end()) out.push_back(arg);
  }
  return out;
}

// Expects to run before pages make calls, since it fills the router. `parts` is taken by value so
// that its restart function can be moved into the process service.
void add_shell_services(Router& router, EventHub& hub, const AppContext& context, ShellServiceParts parts) {
  const auto& scopes = context.permissions.access.service_scopes;
  auto opener_scope = scopes.find("opener");
  // Without a configured scope the opener is still registered, but with an empty scope.
  router.add_service(make_opener_service(opener_scope == scopes.end() ? AccessScope{} : opener_scope->second));
  std::vector<std::string> schemes;
  json dl = context.plugin_config("deep-link");
  if (dl.is_object() && dl.contains("desktop") && dl["desktop"].contains("schemes"))
    schemes = dl["desktop"]["schemes"].get<std::vector<std::string>>();
  // Skips the program's name; the test for an empty list keeps the start from passing the end.
  std::vector<std::string> args(parts.args.begin() + (parts.args.empty() ? 0 : 1), parts.args.end());
  auto urls = deep_link_urls(args, schemes);
  router.add_service(make_deep_link_service(urls));
  // The shortcuts and the updater are optional: an empty function means the step is left out.
  if (parts.start_global_shortcuts) parts.start_global_shortcuts();
  if (parts.make_updater) router.add_service(parts.make_updater());
  router.add_service(make_process_service(std::move(parts.restart)));
  router.add_service(make_event_service(hub));
  router.add_service(make_window_service());
  // These names are registered last and would replace an earlier service of the same name, so an
  // area that gains a real service must leave this list.
  for (const char* area : {"app", "image", "menu", "path", "resources", "tray", "webview", "global-shortcut"})
    router.add_service(make_unserved_service(area));
  // Emitted once the services are in place; the same URLs were given to the deep-link service
  // above, which answers for them later.
  if (!urls.empty()) hub.emit(std::nullopt, "deep-link://new-url", urls);
}

// The service classes are local to this source, so other code creates them through these functions
// and sees only the ShellService interface.
std::unique_ptr<ShellService> make_event_service(EventHub& hub) { return std::make_unique<EventService>(hub); }
std::unique_ptr<ShellService> make_window_service() { return std::make_unique<WindowService>(); }
std::unique_ptr<ShellService> make_opener_service(const AccessScope& scope) {
  return std::make_unique<OpenerService>(scope);
}
std::unique_ptr<ShellService> make_process_service(std::function<Status()> restart) {
  return std::make_unique<ProcessService>(std::move(restart));
}
std::unique_ptr<ShellService> make_unserved_service(std::string name) {
  return std::make_unique<UnservedService>(std::move(name));
}
std::unique_ptr<ShellService> make_deep_link_service(std::vector<std::string> current_urls) {
  return std::make_unique<DeepLinkService>(std::move(current_urls));
}

}  // namespace quorix
