// The Linux shell's application: start-up, the windows by label, the web
// context, the page's web view and its policies. The window itself, the page
// scheme, the command bridge and automation live in files of their own.
#include "shell/linux/linux_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "platform/linux/glib_ptr.h"
#include "shell/app_core.h"
#include "shell/linux/automation.h"
#include "shell/linux/bridge.h"
#include "shell/linux/linux_window.h"
#include "shell/linux/main_thread.h"
#include "shell/linux/page_scheme.h"
#include "shell/linux/page_scripts.h"
#include "shell/linux/web_view_setup.h"
#include "shell/page_values.h"
#include "shell/router.h"
#include "shell/services.h"

namespace quorix {
namespace {

using UserScriptPtr = UniqueWith<WebKitUserScript, webkit_user_script_unref>;

// Owns the windows and the web context, and ties the page to the shared core. Calls from a page
// come in through page_calls_ and go to the router with their origin; events and channel messages
// go out by label, hopping to the loop's thread first. init must come before run, because the
// views need the web context that init makes.
class LinuxApp : public AppCore, public ShellApp {
 public:
  LinuxApp(std::unique_ptr<GlibMainThread> main, AppContext context, LinuxShellOptions options, InvokeHandler invoke,
           SetupHook setup)
      : AppCore(std::move(context), std::move(invoke),
                [this](const std::string& label, const std::string& event, const json& payload) {
                  // The base is built before main_ and the other members, so this lambda may be
                  // stored then but not called: deliver_event needs main_.
                  deliver_event(label, event, payload);
                }),
        main_(std::move(main)),
        options_(std::move(options)),
        setup_(std::move(setup)) {}

  // Everything the build does: services in their order, the web context.
  Status init() {
    ShellServiceParts parts;
    parts.args = options_.args;
    // The hook is set only when the program supplies an updater, since calling an empty
    // std::function throws.
    if (options_.make_updater)
      parts.make_updater = [this] {
        return options_.make_updater(context_, *this,
                                     [this](const std::string& label, std::uint32_t channel, const json& message) {
                                       send_to_channel(label, channel, message);
                                     });
      };
    parts.restart = options_.restart;
    start_services(std::move(parts));

    // With the identifier "com.example.app" and default XDG settings, data goes to
    // ~/.local/share/com.example.app and cache to ~/.cache/com.example.app.
    std::string data_dir = std::string(g_get_user_data_dir()) + "/" + context_.config.identifier;
    std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + context_.config.identifier;
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    web_context_ = webkit_web_context_new_with_website_data_manager(data.get());
    // The scheme is registered on the context before any view made from it loads a page.
    register_page_scheme(web_context_, context_.assets);
    if (options_.automation) allow_automation(web_context_, context_, automation_view_);
    return Status{};
  }

  [[noreturn]] void run() override {
    // The window exists before the loop turns, so nothing (an automation
    // session included) can ask for it before it is there.
    ready();
    gtk_main();
    // Work handed to the loop from now on fails instead of waiting for ever.
    main_->stop();
    exit_process(exit_code_);
  }

  // ---- AppHandle

  std::shared_ptr<Window> get_window(const std::string& label) override { return find_window(label); }
  // On the loop's thread `fn` has finished when this returns; from another thread it is only
  // queued, so the caller must not count on its effects yet.
  void run_on_main_thread(std::function<void()> fn) override {
    if (main_->here()) fn();
    else main_->post(std::move(fn));
  }

 private:
  // Returns a shared reference, so the window object outlives the lock even if it is erased from
  // the map meanwhile. An unknown label gives null.
  std::shared_ptr<LinuxWindow> find_window(const std::string& label) {
    std::lock_guard<std::mutex> g(windows_mu_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }

  // The window whose web view is `view` (or whose page uses `ucm`); main thread.
  std::shared_ptr<LinuxWindow> window_of(const void* view_or_ucm) {
    // A destroyed window has a null view, so that is tested before the view is asked for its
    // content manager.
    std::lock_guard<std::mutex> g(windows_mu_);
    for (auto& [label, w] : windows_)
      if (w->view() && (w->view() == view_or_ucm || webkit_web_view_get_user_content_manager(w->view()) == view_or_ucm))
        return w;
    return nullptr;
  }

  // ---- start-up

  void ready() {
    // The window is made and listed before the setup hook runs, so the hook can already find
    // "main" by its label.
    const WindowConfig* main = context_.window("main");
    if (!main || !create_window(*main)) {
      std::fprintf(stderr, "setup failure: the window \"main\" could not be created\n");
      exit_process(101);
    }
    Status setup = setup_(*this);
    if (!setup.ok()) {
      std::fprintf(stderr, "setup failure: %s\n", setup.error().c_str());
      exit_process(101);
    }
  }

  // Scripts and the message handler are put on the content manager before the view exists, so the
  // first document already has them. The context, the content manager and the automation flag can
  // be set only at construction, hence g_object_new. The view comes back with a floating
  // reference, which the window's container takes over.
  WebKitWebView* create_view() {
    GObjectPtr<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
    std::vector<const char*> scripts{page_scripts::kLinkClicks, page_scripts::kDragRegions};
    if (!page_draws_backdrop_filters()) scripts.push_back(page_scripts::kNoBackdropFilters);
    for (const char* source : scripts) {
      UserScriptPtr script(webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
      webkit_user_content_manager_add_script(ucm.get(), script.get());
    }
    listen_for_page_calls(ucm.get(), *main_, page_calls_);
    // True only under automation without the real devices; a normal run passes false whatever
    // real_capture_devices says.
    auto settings = page_settings(options_.automation && !options_.real_capture_devices);
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                        ucm.get(), "settings", settings.get(), "is-controlled-by-automation",
                                        options_.automation ? TRUE : FALSE, nullptr));
  }

  bool create_window(const WindowConfig& c) {
    WebKitWebView* view = create_view();
    auto w =
        LinuxWindow::create(*main_, c, view, default_window_icon(), [this](LinuxWindow& gone) { destroyed(gone); });
    {
      std::lock_guard<std::mutex> g(windows_mu_);
      // The window must be listed before its page loads, because window_of finds a call's sender
      // through this map.
      windows_[c.label] = w;
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(&LinuxApp::on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(&LinuxApp::on_create), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&LinuxApp::on_permission_request), this);
    g_signal_connect(view, "close", G_CALLBACK(&LinuxApp::on_view_close), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&LinuxApp::on_web_process_terminated), this);
    if (options_.on_page_loaded) g_signal_connect(view, "load-changed", G_CALLBACK(&LinuxApp::on_load_changed), this);
    // Loading comes last, so that the first navigation already meets the policies and signals
    // connected above.
    webkit_web_view_load_uri(view, page_url(c).c_str());
    return true;
  }

  // Runs from the window's own destroy handler, which holds a reference to it; erasing the map's
  // entry therefore cannot free `w` while it is in use here.
  void destroyed(LinuxWindow& w) {
    hub_.forget_window(w.label());
    bool any_left = false;
    {
      std::lock_guard<std::mutex> g(windows_mu_);
      windows_.erase(w.label());
      any_left = !windows_.empty();
    }
    // The last window gone ends the program.
    if (!any_left) {
      exit_code_ = 0;
      // Makes gtk_main return in run, which then stops the loop's queue and exits with exit_code_.
      gtk_main_quit();
    }
  }

  // ---- the page's calls and events

  void route_page_call(WebKitUserContentManager* ucm, const CommandCall& call) {
    // Which window and page sent it.
    CallOrigin origin;
    // The origin is taken from the view's address when the call arrives, not from anything the
    // message says. When no window matches, the origin keeps its default values.
    if (auto sender = window_of(ucm)) {
      origin.window_label = sender->label();
      origin.local = is_own_page(webkit_web_view_get_uri(sender->view()));
    }
    router_.route(call, origin, *this);
  }

  void deliver_event(const std::string& label, const std::string& event, const json& payload) {
    // The payload becomes text before the hop, as the reference may be gone by the time the lambda
    // runs. The window is looked up inside it for the same reason: one closed in between simply
    // gets nothing.
    run_on_main_thread([this, label, event, text = page_json(payload)] {
      if (auto w = find_window(label))
        call_page(w->view(), kDeliverEventBody,
                  {{"name", g_variant_new_string(event.c_str())}, {"payload", g_variant_new_string(text.c_str())}});
    });
  }

  // Sends a message to a page's channel (updater progress).
  void send_to_channel(const std::string& label, std::uint32_t channel, const json& message) {
    run_on_main_thread([this, label, channel, text = page_json(message)] {
      // The id travels as a double, the page's own number type, which holds every 32-bit unsigned
      // value exactly.
      if (auto w = find_window(label))
        call_page(w->view(), kDeliverChannelBody,
                  {{"id", g_variant_new_double(channel)}, {"message", g_variant_new_string(text.c_str())}});
    });
  }

  // ---- the web view's signals

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* app = static_cast<LinuxApp*>(self);
    // The callback cannot be empty here: create_window connects this signal only when one was
    // given.
    if (event == WEBKIT_LOAD_FINISHED) app->options_.on_page_loaded(*app, view);
  }
  // A web process that dies (a crash inside the engine, or the system's
  // memory limit) leaves an empty window behind: its page's listeners are
  // gone with it, and the page is loaded again so that the user gets the
  // program back.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
    auto* app = static_cast<LinuxApp*>(self);
    auto w = app->window_of(view);
    if (!w) return;
    // The old listeners go before the reload starts, so those the new page registers are not
    // wiped. The reload goes to the configured page, not to the address last shown.
    app->hub_.forget_window(w->label());
    if (const WindowConfig* c = app->context_.window(w->label())) webkit_web_view_load_uri(view, page_url(*c).c_str());
  }
  static void on_view_close(WebKitWebView* view, gpointer self) {
    // Destroys the window directly, so handlers hear Destroyed without a CloseRequested before it.
    if (auto w = static_cast<LinuxApp*>(self)->window_of(view)) w->destroy();
  }

  // Navigation stays on our origin; links to elsewhere go to the system's browser.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* app = static_cast<LinuxApp*>(self);
    // FALSE leaves a decision to WebKit's default; other kinds, such as responses, are not judged
    // here.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_own_page(uri) || g_strcmp0(uri, "about:blank") == 0))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    // Only a request for a new window is handed on from here; a navigation elsewhere inside the
    // view is just ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && uri) app->open_external(uri);
    return TRUE;
  }
  // Returning null means no new view is made for the page; the address goes through open_external
  // instead.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri) static_cast<LinuxApp*>(self)->open_external(uri);
    return nullptr;
  }
  // The scope is checked against the normalised URL, and that same string is opened, so the check
  // and the opener see one spelling. Without an "opener" scope nothing opens.
  void open_external(const std::string& uri) {
    auto scope = context_.permissions.access.service_scopes.find("opener");
    auto normal = normalise_url(uri);
    // A link the system cannot open stays unopened, like any click that does nothing.
    if (normal && scope != context_.permissions.access.service_scopes.end() && scope_admits(scope->second, *normal))
      (void)opener_->open_url(*normal);
  }

  // The microphone for our own pages only; nothing else.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    bool own = is_own_page(webkit_web_view_get_uri(view));
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      // A request is answered as a whole: one for microphone and camera together is not audio only
      // and is denied, even from our own page.
      bool audio_only = webkit_user_media_permission_is_for_audio_device(media) &&
                        !webkit_user_media_permission_is_for_video_device(media);
      if (own && audio_only) webkit_permission_request_allow(request);
      else webkit_permission_request_deny(request);
      return TRUE;
    }
    // This is what a page's enumerateDevices asks for; without it our page could not learn about
    // the available microphones.
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request) && own) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
    webkit_permission_request_deny(request);
    return TRUE;
  }

  std::unique_ptr<GlibMainThread> main_;
  LinuxShellOptions options_;
  SetupHook setup_;
  WebKitWebContext* web_context_ = nullptr;  // for the life of the process
  // A member rather than a local, because the bridge keeps a pointer to it for as long as the
  // content manager lives.
  PageCallHandler page_calls_ = [this](WebKitUserContentManager* ucm, const CommandCall& call) {
    route_page_call(ucm, call);
  };
  // Looks the window up at each request, so a session starting after the window has gone gets null
  // rather than a stale view.
  AutomationViewSource automation_view_ = [this]() -> WebKitWebView* {
    auto w = find_window("main");
    return w ? w->view() : nullptr;
  };
  // Guards windows_, which get_window may read from a thread other than the loop's.
  std::mutex windows_mu_;
  std::map<std::string, std::shared_ptr<LinuxWindow>> windows_;
  int exit_code_ = 0;
};

class LinuxShellBuilder : public CollectingShellBuilder {
 public:
  explicit LinuxShellBuilder(LinuxShellOptions options) : options_(std::move(options)) {}

  // The options are moved into the application, so a builder is good for one build. The display is
  // opened first, since the GTK and WebKit objects made afterwards depend on it.
  Result<std::unique_ptr<ShellApp>> build(AppContext context) override {
    if (!open_display(nullptr, nullptr)) return Error{"cannot open a display"};
    // The loop's thread is this one, for the life of the process.
    auto app = std::make_unique<LinuxApp>(std::make_unique<GlibMainThread>(), std::move(context), std::move(options_),
                                          invoke_, setup_);
    Status s = app->init();
    if (!s.ok()) return Error{s.error()};
    return std::unique_ptr<ShellApp>(std::move(app));
  }

 private:
  LinuxShellOptions options_;
};

}  // namespace

std::unique_ptr<ShellBuilder> make_linux_shell(LinuxShellOptions options) {
  return std::make_unique<LinuxShellBuilder>(std::move(options));
}

}  // namespace quorix
