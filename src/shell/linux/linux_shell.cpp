#include "shell/linux/linux_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "shell/app_core.h"
#include "shell/linux/brotli_decode.h"
#include "shell/linux/main_thread.h"
#include "shell/linux/page_scripts.h"
#include "shell/page_values.h"
#include "shell/router.h"
#include "shell/services.h"
#include "shell/wait_on_loop.h"
#include "shell/window_bounds.h"
#include "shell/window_minimum.h"
#include "system_audio/state.h"

namespace quorix {
namespace {

// ---------------------------------------------------------------- main loop

// The loop's thread: set by the build, which runs on it.
GlibMainThread* g_main = nullptr;

// Runs `f` on the main thread and gives its result; called from another
// thread it waits for the main loop to run it (or fails once the loop has ended).
template <class F>
auto on_main(F f) -> decltype(f()) {
  return wait_on_loop(*g_main, std::move(f));
}

// Holds one reference to a GVariant, sinking a floating one first.
class OwnedVariant {
 public:
  explicit OwnedVariant(GVariant* v) : v_(g_variant_ref_sink(v)) {}
  ~OwnedVariant() { g_variant_unref(v_); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  GVariant* get() const { return v_; }

 private:
  GVariant* v_;
};

bool is_own_page(const char* uri) {
  std::string u = uri ? uri : "";
  return u == kPageOrigin || u.rfind(std::string(kPageOrigin) + "/", 0) == 0;
}

class LinuxApp;

// ---------------------------------------------------------------- window

// The window's size hints: `minimum` (logical pixels) and the configured maximum.
void set_size_hints(GtkWindow* window, const MinimumSize& minimum, const WindowConfig& c) {
  GdkGeometry hints{};
  int mask = 0;
  if (minimum.width || minimum.height) {
    hints.min_width = static_cast<int>(minimum.width.value_or(1));
    hints.min_height = static_cast<int>(minimum.height.value_or(1));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (c.max_width || c.max_height) {
    hints.max_width = static_cast<int>(c.max_width.value_or(G_MAXSHORT));
    hints.max_height = static_cast<int>(c.max_height.value_or(G_MAXSHORT));
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

// A size or place asked of the window manager, reported as the window's own
// until the window has it (or the manager has had a second to give it), so a
// page that sets a size and then reads it back gets what it set.
struct Pending {
  int a = 0, b = 0;
  gint64 until = 0;  // monotonic microseconds
  bool active() const { return until > g_get_monotonic_time(); }
  void ask(int first, int second) { *this = {first, second, g_get_monotonic_time() + G_USEC_PER_SEC}; }
  // The value to report: the pending one while the window has not caught up.
  std::pair<int, int> over(int first, int second) {
    if (active() && (first != a || second != b)) return {a, b};
    until = 0;
    return {first, second};
  }
};

struct ButtonPress {
  int button = 1;
  int x_root = 0, y_root = 0;
  guint32 time = GDK_CURRENT_TIME;
};

class LinuxWindow : public Window {
 public:
  LinuxWindow(LinuxApp& app, const WindowConfig& config, GtkWindow* window, WebKitWebView* view)
      : app_(app), config_(config), label_(config.label), window_(window), view_(view),
        minimum_{config.min_width, config.min_height} {}

  std::string label() const override { return label_; }
  GtkWindow* gtk() const { return window_; }
  WebKitWebView* view() const { return view_; }
  bool alive() const { return window_ != nullptr; }

  Status set_always_on_top(bool on) override {
    return on_main([&]() -> Status {
      if (!window_) return Error{"window is closed"};
      gtk_window_set_keep_above(window_, on);
      return Status{};
    });
  }
  Status set_content_protected(bool) override {
    // X11 has no way to keep a window out of screen captures.
    return Error{"content protection is not supported on this platform"};
  }
  Result<bool> is_visible() override {
    return on_main([&]() -> Result<bool> {
      if (!window_) return Error{"window is closed"};
      return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
    });
  }
  Result<bool> is_minimized() override {
    return on_main([&]() -> Result<bool> {
      if (!window_) return Error{"window is closed"};
      return minimized_;
    });
  }
  Status show() override {
    return on_main([&]() -> Status {
      if (!window_) return Error{"window is closed"};
      gtk_widget_show(GTK_WIDGET(window_));
      // A window minimised before it was hidden comes back restored.
      if (minimized_) gtk_window_deiconify(window_);
      fire({WindowEventKind::Resized, last_size_});
      return Status{};
    });
  }
  Status hide() override {
    return on_main([&]() -> Status {
      if (!window_) return Error{"window is closed"};
      gtk_widget_hide(GTK_WIDGET(window_));
      return Status{};
    });
  }
  Status set_focus() override {
    return on_main([&]() -> Status {
      if (!window_) return Error{"window is closed"};
      gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
      return Status{};
    });
  }
  Status minimize() override {
    return on_main([&]() -> Status {
      if (!window_) return Error{"window is closed"};
      gtk_window_iconify(window_);
      return Status{};
    });
  }
  Status unminimize() override {
    return on_main([&]() -> Status {
      if (!window_) return Error{"window is closed"};
      gtk_window_deiconify(window_);
      return Status{};
    });
  }
  Status close() override {
    return on_main([&]() -> Status {
      if (!window_) return Error{"window is closed"};
      gtk_window_close(window_);
      return Status{};
    });
  }
  // GTK counts in logical pixels: physical values are divided by the scale.
  // Both stay on the monitor that holds the window.
  Status set_size(double width, double height, bool logical) override {
    return on_main([&]() -> Status {
      if (!window_) return Error{"window is closed"};
      double scale = logical ? 1.0 : scale_factor();
      PixelPair size = size_within(width / scale, height / scale, monitor_area());
      MinimumSize minimum = minimum_after_request({config_.min_width, config_.min_height}, size.first, size.second);
      if (!(minimum == minimum_)) {
        minimum_ = minimum;
        set_size_hints(window_, minimum_, config_);
      }
      gtk_window_resize(window_, size.first, size.second);
      pending_size_.ask(size.first, size.second);
      return Status{};
    });
  }
  Status set_position(double x, double y, bool logical) override {
    return on_main([&]() -> Status {
      if (!window_) return Error{"window is closed"};
      double scale = logical ? 1.0 : scale_factor();
      PixelPair at = position_within(x / scale, y / scale, monitor_area());
      gtk_window_move(window_, at.first, at.second);
      pending_position_.ask(at.first, at.second);
      return Status{};
    });
  }
  Result<PhysicalSize> outer_size() override {
    return on_main([&]() -> Result<PhysicalSize> {
      if (!window_) return Error{"window is closed"};
      GdkRectangle frame = frame_extents();
      auto [w, h] = pending_size_.over(frame.width, frame.height);
      double scale = scale_factor();
      return PhysicalSize{static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
    });
  }
  Result<PhysicalPosition> outer_position() override {
    return on_main([&]() -> Result<PhysicalPosition> {
      if (!window_) return Error{"window is closed"};
      GdkRectangle frame = frame_extents();
      auto [x, y] = pending_position_.over(frame.x, frame.y);
      double scale = scale_factor();
      return PhysicalPosition{static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
    });
  }
  Result<std::optional<Monitor>> current_monitor() override {
    return on_main([&]() -> Result<std::optional<Monitor>> {
      if (!window_) return Error{"window is closed"};
      GdkMonitor* mon = monitor();
      if (!mon) return std::optional<Monitor>{};
      GdkRectangle r;
      gdk_monitor_get_geometry(mon, &r);
      int scale = gdk_monitor_get_scale_factor(mon);
      const char* model = gdk_monitor_get_model(mon);
      Monitor m;
      m.name = model ? model : "";
      m.size = {static_cast<std::uint32_t>(r.width * scale), static_cast<std::uint32_t>(r.height * scale)};
      m.position = {r.x * scale, r.y * scale};
      m.scale_factor = scale;
      return std::optional<Monitor>(m);
    });
  }
  Status start_dragging() override {
    return on_main([&]() -> Status {
      if (!window_) return Error{"window is closed"};
      gtk_window_begin_move_drag(window_, press_.button, press_.x_root, press_.y_root, press_.time);
      return Status{};
    });
  }
  void on_window_event(WindowEventHandler handler) override {
    (void)on_main([&]() -> Status {
      handlers_.push_back(std::move(handler));
      return Status{};
    });
  }

  // Called on the main thread by the GTK signal handlers below.
  void fire(const WindowEvent& e) {
    auto handlers = handlers_;
    for (auto& h : handlers) h(e);
  }
  void configured(int width, int height) {
    PhysicalSize size{static_cast<std::uint32_t>(width * scale_factor()),
                      static_cast<std::uint32_t>(height * scale_factor())};
    if (size.width == last_size_.width && size.height == last_size_.height) {
      fire({WindowEventKind::Moved, size});
      return;
    }
    last_size_ = size;
    fire({WindowEventKind::Resized, size});
  }
  void set_minimized(bool m) { minimized_ = m; }
  void pressed(const ButtonPress& p) { press_ = p; }
  void destroyed() {
    window_ = nullptr;
    view_ = nullptr;
  }

 private:
  double scale_factor() const { return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0; }

  // The window with its frame (if any), in logical pixels of the root window.
  GdkRectangle frame_extents() const {
    GdkRectangle frame{};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
      gdk_window_get_frame_extents(gdk, &frame);
    } else {
      gtk_window_get_position(window_, &frame.x, &frame.y);
      gtk_window_get_size(window_, &frame.width, &frame.height);
    }
    return frame;
  }
  // The monitor that holds the window (the primary one before it is shown).
  GdkMonitor* monitor() const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkMonitor* mon = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    return mon ? mon : gdk_display_get_monitor(display, 0);
  }
  // Its bounds in GTK's units.
  MonitorArea monitor_area() const {
    GdkMonitor* mon = monitor();
    if (!mon) return kUnboundedArea;
    GdkRectangle r;
    gdk_monitor_get_geometry(mon, &r);
    return MonitorArea{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
                       static_cast<double>(r.height)};
  }

  LinuxApp& app_;
  WindowConfig config_;
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  std::vector<WindowEventHandler> handlers_;
  bool minimized_ = false;
  PhysicalSize last_size_{};
  ButtonPress press_;
  MinimumSize minimum_;  // the minimum in force: the configured one, or lower for a page's request
  Pending pending_size_, pending_position_;
};

// ---------------------------------------------------------------- application

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

class LinuxApp : public AppCore, public ShellApp {
 public:
  LinuxApp(AppContext context, LinuxShellOptions options, InvokeHandler invoke, SetupHook setup)
      : AppCore(std::move(context), std::move(invoke),
                [this](const std::string& label, const std::string& event, const json& payload) {
                  deliver_event(label, event, payload);
                }),
        options_(std::move(options)),
        setup_(std::move(setup)) {}

  // Everything the build does: services in their order, the web context.
  Status init() {
    ShellServiceParts parts;
    parts.args = options_.args;
    if (options_.make_updater)
      parts.make_updater = [this] {
        return options_.make_updater(context_, *this,
                                     [this](const std::string& label, std::uint32_t channel, const json& message) {
                                       send_to_channel(label, channel, message);
                                     });
      };
    parts.restart = options_.restart;
    start_services(std::move(parts));

    std::string data_home = g_get_user_data_dir();
    std::string cache_home = g_get_user_cache_dir();
    std::string data_dir = data_home + "/" + context_.config.identifier;
    std::string cache_dir = cache_home + "/" + context_.config.identifier;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(web_context_, kPageScheme, &LinuxApp::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(&LinuxApp::on_automation_started), this);
    }
    return Status{};
  }

  [[noreturn]] void run() override {
    // The window exists before the loop turns, so nothing (an automation
    // session included) can ask for it before it is there.
    on_ready(this);
    gtk_main();
    // Work handed to the loop from now on fails instead of waiting for ever.
    g_main->stop();
    exit_process(exit_code_);
  }

  // ---- AppHandle

  std::shared_ptr<Window> get_window(const std::string& label) override { return find_window(label); }
  std::shared_ptr<LinuxWindow> find_window(const std::string& label) {
    std::lock_guard<std::mutex> g(windows_mu_);
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second->alive()) return nullptr;
    return it->second;
  }
  void run_on_main_thread(std::function<void()> fn) override {
    if (g_main->here()) fn();
    else g_main->post(std::move(fn));
  }

  // Sends a message to a page's channel (updater progress).
  void send_to_channel(const std::string& label, std::uint32_t channel, const json& message) {
    run_on_main_thread([this, label, channel, text = page_json(message)] {
      call_page(label, "window.__quorix_channel && window.__quorix_channel(id, JSON.parse(message))",
                {{"id", g_variant_new_double(channel)}, {"message", g_variant_new_string(text.c_str())}});
    });
  }

 private:
  // ---- start-up

  static gboolean on_ready(gpointer self) {
    auto* app = static_cast<LinuxApp*>(self);
    const WindowConfig* main = app->context_.window("main");
    if (!main || !app->create_window(*main)) {
      std::fprintf(stderr, "setup failure: the window \"main\" could not be created\n");
      exit_process(101);
    }
    Status setup = app->setup_(*app);
    if (!setup.ok()) {
      std::fprintf(stderr, "setup failure: %s\n", setup.error().c_str());
      exit_process(101);
    }
    return G_SOURCE_REMOVE;
  }

  bool create_window(const WindowConfig& c) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    for (const char* source : {page_scripts::kLinkClicks, page_scripts::kDragRegions}) {
      WebKitUserScript* script =
          webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                 nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm, script);
      webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quorix", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::quorix", G_CALLBACK(&LinuxApp::on_bridge_message), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    if (options_.automation && !options_.real_capture_devices)
      webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                              ucm, "settings", settings, "is-controlled-by-automation",
                                              options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(ucm);
    g_object_unref(settings);

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, c.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(c.width), static_cast<int>(c.height));
    if (c.min_width || c.min_height || c.max_width || c.max_height)
      set_size_hints(window, {c.min_width, c.min_height}, c);
    if (c.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (c.x && c.y) gtk_window_move(window, static_cast<int>(*c.x), static_cast<int>(*c.y));
    gtk_window_set_resizable(window, c.resizable);
    gtk_window_set_decorated(window, c.decorations);
    gtk_window_set_keep_above(window, c.always_on_top);
    gtk_window_set_keep_below(window, c.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar);
    gtk_window_set_accept_focus(window, c.focusable);
    gtk_window_set_focus_on_map(window, c.focus);
    if (c.visible_on_all_workspaces) gtk_window_stick(window);
    if (c.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(widget);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, rgba);
      gtk_widget_set_app_paintable(widget, TRUE);
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }
    if (const Image* icon = default_window_icon()) {
      GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                    static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
      gtk_window_set_icon(window, pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(bytes);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    auto w = std::make_shared<LinuxWindow>(*this, c, window, view);
    {
      std::lock_guard<std::mutex> g(windows_mu_);
      windows_[c.label] = w;
    }
    g_object_set_data_full(G_OBJECT(window), "quorix-label", g_strdup(c.label.c_str()), g_free);
    g_object_set_data_full(G_OBJECT(view), "quorix-label", g_strdup(c.label.c_str()), g_free);
    g_signal_connect(window, "configure-event", G_CALLBACK(&LinuxApp::on_configure), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&LinuxApp::on_focus_in), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&LinuxApp::on_focus_out), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(&LinuxApp::on_window_state), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(&LinuxApp::on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&LinuxApp::on_destroy), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&LinuxApp::on_button_press), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&LinuxApp::on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(&LinuxApp::on_create), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&LinuxApp::on_permission_request), this);
    g_signal_connect(view, "close", G_CALLBACK(&LinuxApp::on_view_close), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&LinuxApp::on_web_process_terminated), this);
    if (options_.on_page_loaded) g_signal_connect(view, "load-changed", G_CALLBACK(&LinuxApp::on_load_changed), this);

    webkit_web_view_load_uri(view, page_url(c).c_str());
    if (c.visible) {
      gtk_widget_show_all(widget);
      if (c.focus) gtk_window_present(window);
    }
    return true;
  }

  // ---- windows

  std::shared_ptr<LinuxWindow> window_of(gpointer object) {
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(object), "quorix-label"));
    if (!label) return nullptr;
    std::lock_guard<std::mutex> g(windows_mu_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* e, gpointer self) {
    if (auto w = static_cast<LinuxApp*>(self)->window_of(widget)) w->configured(e->width, e->height);
    return FALSE;
  }
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer self) {
    if (auto w = static_cast<LinuxApp*>(self)->window_of(widget)) w->fire({WindowEventKind::Focused, {}});
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer self) {
    if (auto w = static_cast<LinuxApp*>(self)->window_of(widget)) w->fire({WindowEventKind::Unfocused, {}});
    return FALSE;
  }
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* e, gpointer self) {
    if (auto w = static_cast<LinuxApp*>(self)->window_of(widget))
      w->set_minimized(e->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
    return FALSE;
  }
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
    if (auto w = static_cast<LinuxApp*>(self)->window_of(widget)) w->fire({WindowEventKind::CloseRequested, {}});
    return FALSE;  // the window closes
  }
  static void on_destroy(GtkWidget* widget, gpointer self) {
    auto* app = static_cast<LinuxApp*>(self);
    auto w = app->window_of(widget);
    if (!w) return;
    w->fire({WindowEventKind::Destroyed, {}});
    w->destroyed();
    app->hub_.forget_window(w->label());
    bool any_left = false;
    {
      std::lock_guard<std::mutex> g(app->windows_mu_);
      app->windows_.erase(w->label());
      any_left = !app->windows_.empty();
    }
    // The last window gone ends the program.
    if (!any_left) {
      app->exit_code_ = 0;
      gtk_main_quit();
    }
  }
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* e, gpointer self) {
    if (auto w = static_cast<LinuxApp*>(self)->window_of(widget))
      w->pressed({static_cast<int>(e->button), static_cast<int>(e->x_root), static_cast<int>(e->y_root), e->time});
    return FALSE;
  }
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* app = static_cast<LinuxApp*>(self);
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
    app->hub_.forget_window(w->label());
    if (const WindowConfig* c = app->context_.window(w->label())) webkit_web_view_load_uri(view, page_url(*c).c_str());
  }
  static std::string page_url(const WindowConfig& c) { return std::string(kPageOrigin) + "/" + c.url; }
  static void on_view_close(WebKitWebView* view, gpointer self) {
    if (auto w = static_cast<LinuxApp*>(self)->window_of(view)) gtk_widget_destroy(GTK_WIDGET(w->gtk()));
  }

  // Navigation stays on our origin; links to elsewhere go to the system's browser.
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* app = static_cast<LinuxApp*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_own_page(uri) || g_strcmp0(uri, "about:blank") == 0))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && uri) app->open_external(uri);
    return TRUE;
  }
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri) static_cast<LinuxApp*>(self)->open_external(uri);
    return nullptr;
  }
  void open_external(const std::string& uri) {
    auto scope = context_.permissions.access.service_scopes.find("opener");
    auto normal = normalise_url(uri);
    if (normal && scope != context_.permissions.access.service_scopes.end() && scope_admits(scope->second, *normal))
      opener_->open_url(*normal);
  }

  // The microphone for our own pages only; nothing else.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    bool own = is_own_page(webkit_web_view_get_uri(view));
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      bool audio_only = webkit_user_media_permission_is_for_audio_device(media) &&
                        !webkit_user_media_permission_is_for_video_device(media);
      if (own && audio_only) webkit_permission_request_allow(request);
      else webkit_permission_request_deny(request);
      return TRUE;
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request) && own) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
    webkit_permission_request_deny(request);
    return TRUE;
  }

  // ---- the private scheme

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<LinuxApp*>(self);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    AssetResponse r;
    if (uri != kPageOrigin && uri.rfind(std::string(kPageOrigin) + "/", 0) != 0) {
      r = {404, "text/plain", "unknown host"};
    } else {
      const char* path = webkit_uri_scheme_request_get_path(request);
      r = serve_asset(app->context_.assets, path ? path : "/", brotli_decode);
    }
    auto* body = new std::string(std::move(r.body));
    GInputStream* stream = g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()),
                                                               [](gpointer) {});
    g_object_set_data_full(G_OBJECT(stream), "quorix-body", body, [](gpointer p) { delete static_cast<std::string*>(p); });
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, r.mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", r.mime.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // ---- the command bridge

  static gboolean on_bridge_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
    auto* app = static_cast<LinuxApp*>(self);
    char* text = jsc_value_to_json(value, 0);
    json message = json::parse(text ? text : "null", nullptr, false);
    g_free(text);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
      webkit_script_message_reply_return_error_message(reply, "malformed command call");
      return TRUE;
    }
    // Which window and page sent it.
    std::shared_ptr<LinuxWindow> sender;
    {
      std::lock_guard<std::mutex> g(app->windows_mu_);
      for (auto& [label, w] : app->windows_)
        if (w->view() && webkit_web_view_get_user_content_manager(w->view()) == ucm) sender = w;
    }
    CallOrigin origin;
    if (sender) {
      origin.window_label = sender->label();
      origin.local = is_own_page(webkit_web_view_get_uri(sender->view()));
    }
    webkit_script_message_reply_ref(reply);
    auto* pending = new PendingReply{reply, JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    Reply answer([pending](bool ok, json result) {
      std::string text = ok ? page_json(result) : page_error_message(result);
      g_main->post([pending, ok, text] {
        if (ok) {
          JSCValue* v = jsc_value_new_from_json(pending->context, text.c_str());
          webkit_script_message_reply_return_value(pending->reply, v);
          g_object_unref(v);
        } else {
          webkit_script_message_reply_return_error_message(pending->reply, text.c_str());
        }
        webkit_script_message_reply_unref(pending->reply);
        g_object_unref(pending->context);
        delete pending;
      });
    });
    json args = message.contains("args") ? message["args"] : json::object();
    CommandCall call{message["cmd"].get<std::string>(), args, answer};
    app->router_.route(call, origin, *app);
    return TRUE;
  }

  // ---- events to pages

  void deliver_event(const std::string& label, const std::string& event, const json& payload) {
    run_on_main_thread([this, label, event, text = page_json(payload)] {
      call_page(label, "window.__quorix_event && window.__quorix_event(name, JSON.parse(payload))",
                {{"name", g_variant_new_string(event.c_str())}, {"payload", g_variant_new_string(text.c_str())}});
    });
  }

  void call_page(const std::string& label, const char* body, std::vector<std::pair<const char*, GVariant*>> args) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    for (auto& [k, v] : args) g_variant_builder_add(&b, "{sv}", k, v);
    // The web view reads the arguments during the call and takes no
    // reference of its own: ours goes when the call has returned.
    OwnedVariant dict(g_variant_builder_end(&b));
    auto w = find_window(label);
    if (!w || !w->view()) return;
    webkit_web_view_call_async_javascript_function(w->view(), body, -1, dict.get(), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
  }

  // ---- automation (WebDriver), only with --automation

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* app = static_cast<LinuxApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context_.config.product_name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(app->context_.package.version.major),
                                        static_cast<guint64>(app->context_.package.version.minor),
                                        static_cast<guint64>(app->context_.package.version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&LinuxApp::on_automation_view), self);
  }
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self) {
    auto w = static_cast<LinuxApp*>(self)->find_window("main");
    return w ? w->view() : nullptr;
  }

  LinuxShellOptions options_;
  SetupHook setup_;
  WebKitWebContext* web_context_ = nullptr;
  std::mutex windows_mu_;
  std::map<std::string, std::shared_ptr<LinuxWindow>> windows_;
  int exit_code_ = 0;
};

// ---------------------------------------------------------------- builder

// WebKit's DMA-BUF renderer draws through a GPU render node. Without one (a
// virtual display, a machine without a GPU) the window stays black and the
// page's animation frames stop: WebKit's shared-memory renderer is used
// then, unless the user has chosen for themselves.
void render_without_gpu_when_there_is_none() {
  if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr) return;
  GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
  bool render_node = false;
  if (dri != nullptr) {
    while (const char* name = g_dir_read_name(dri))
      if (g_str_has_prefix(name, "renderD")) render_node = true;
    g_dir_close(dri);
  }
  if (!render_node) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

class LinuxShellBuilder : public CollectingShellBuilder {
 public:
  explicit LinuxShellBuilder(LinuxShellOptions options) : options_(std::move(options)) {}

  Result<std::unique_ptr<ShellApp>> build(AppContext context) override {
    render_without_gpu_when_there_is_none();
    if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open a display"};
    // The loop's thread is this one, for the life of the process.
    g_main = new GlibMainThread();
    auto app = std::make_unique<LinuxApp>(std::move(context), std::move(options_), invoke_, setup_);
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
