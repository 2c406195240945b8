// A top-level GTK window holding one web view: the Window that native code
// and the page's window service drive. Its operations run on the main loop.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/app_context.h"
#include "core/window.h"
#include "shell/linux/main_thread.h"
#include "shell/window_minimum.h"

namespace quorix {

class LinuxWindow final : public Window, public std::enable_shared_from_this<LinuxWindow> {
 public:
  // Runs on the main thread once the window has gone, after its last event.
  using DestroyedHook = std::function<void(LinuxWindow&)>;

  // Builds the GTK window of `config` around `view` (which it takes as its
  // child) with the icon, if any; shows it when the configuration asks to.
  // On the main thread.
  static std::shared_ptr<LinuxWindow> create(GlibMainThread& main, const WindowConfig& config, WebKitWebView* view,
                                             const Image* icon, DestroyedHook on_destroyed);

  std::string label() const override { return config_.label; }
  // Null once the window has gone. Main thread only.
  WebKitWebView* view() const { return view_; }

  Status set_always_on_top(bool on) override;
  Status set_content_protected(bool on) override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status unminimize() override;
  Status close() override;
  Status set_size(double width, double height, bool logical) override;
  Status set_position(double x, double y, bool logical) override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalPosition> outer_position() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Status start_dragging() override;
  void on_window_event(WindowEventHandler handler) override;
  // Destroys the window at once, without asking (its page has closed). Main thread.
  void destroy();

  // A size or place asked of the window manager, reported as the window's own
  // until the window has it (or the manager has had a second to give it), so a
  // page that sets a size and then reads it back gets what it set. Once the
  // window has had it, what it has is reported (the user may move it on).
  struct Pending {
    int a = 0, b = 0;
    gint64 until = 0;  // monotonic microseconds
    bool active() const { return until > g_get_monotonic_time(); }
    void ask(int first, int second) { *this = {first, second, g_get_monotonic_time() + G_USEC_PER_SEC}; }
    void reached(int first, int second) {
      if (first == a && second == b) until = 0;
    }
    // The value to report: the pending one while the window has not caught up.
    std::pair<int, int> over(int first, int second) {
      if (active() && (first != a || second != b)) return {a, b};
      until = 0;
      return {first, second};
    }
  };

 private:
  struct ButtonPress {
    int button = 1;
    int x_root = 0, y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
  };

  LinuxWindow(GlibMainThread& main, const WindowConfig& config, DestroyedHook on_destroyed);
  void build(WebKitWebView* view, const Image* icon);

  template <class R = Status, class F>
  R live(F f);

  void fire(const WindowEvent& e);
  void configured(int width, int height);
  double scale_factor() const;
  GdkRectangle frame_extents() const;
  GdkMonitor* monitor() const;

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* e, gpointer self);

  GlibMainThread& main_;
  WindowConfig config_;
  DestroyedHook on_destroyed_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<WindowEventHandler> handlers_;
  bool minimized_ = false;
  PhysicalSize last_size_{};
  ButtonPress press_;
  MinimumSize minimum_;  // the minimum in force: the configured one, or lower for a page's request
  Pending pending_size_, pending_position_;
  std::optional<std::pair<int, int>> hidden_at_;  // while hidden: where the window shows again
};

}  // namespace quorix
