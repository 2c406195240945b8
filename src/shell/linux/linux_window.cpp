/*
 * Wraps one GTK window and the web view inside it. Methods callable from elsewhere go through
 * `live`, which works with the loop and the current window, while GTK's signals update the state
 * and fire events to the registered handlers. Sizes and positions are kept in logical pixels and
 * scaled to physical ones when reported. Requests the window manager has not yet carried out are
 * noted in the pending members, and a hidden window's place in hidden_at_. Once the destroy signal
 * has run, the window and view pointers are null.
 */
#include "shell/linux/linux_window.h"

#include "platform/linux/glib_ptr.h"
#include "shell/linux/web_view_setup.h"
#include "shell/live_window.h"
#include "shell/window_bounds.h"

namespace quorix {
namespace {

// The window's size hints: `minimum` (logical pixels) and the configured maximum.
void set_size_hints(GtkWindow* window, const MinimumSize& minimum, const WindowConfig& c) {
  GdkGeometry hints{};
  int mask = 0;
  if (minimum.width || minimum.height) {
    // GTK takes both sides together, so a side left open gets a harmless value: a minimum width of
    // 400 alone becomes 400 by 1, and an open maximum becomes G_MAXSHORT, 32767.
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

void set_icon(GtkWindow* window, const Image& icon) {
  // g_bytes_new copies the pixels, so the icon's own buffer need not outlive this call. Rows are
  // packed at four bytes a pixel: an icon 32 pixels wide has a row stride of 128 bytes.
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                         static_cast<int>(icon.width * 4)));
  gtk_window_set_icon(window, pixbuf.get());
}

LinuxWindow* self_of(gpointer self) { return static_cast<LinuxWindow*>(self); }

}  // namespace

LinuxWindow::LinuxWindow(GlibMainThread& main, const WindowConfig& config, DestroyedHook on_destroyed)
    : main_(main),
      config_(config),
      on_destroyed_(std::move(on_destroyed)),
      minimum_{config.min_width, config.min_height} {}

std::shared_ptr<LinuxWindow> LinuxWindow::create(GlibMainThread& main, const WindowConfig& config, WebKitWebView* view,
                                                 const Image* icon, DestroyedHook on_destroyed) {
  std::shared_ptr<LinuxWindow> w(new LinuxWindow(main, config, std::move(on_destroyed)));
  // The signals are connected only after a shared_ptr owns the object, because on_destroy calls
  // shared_from_this, which needs an owner.
  w->build(view, icon);
  return w;
}

void LinuxWindow::build(WebKitWebView* view, const Image* icon) {
  const WindowConfig& c = config_;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  window_ = window;
  view_ = view;
  gtk_window_set_title(window, c.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(c.width), static_cast<int>(c.height));
  if (c.min_width || c.min_height || c.max_width || c.max_height) set_size_hints(window, minimum_, c);
  if (c.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // A position counts only when both coordinates are configured; one alone is ignored.
  if (c.x && c.y) gtk_window_move(window, static_cast<int>(*c.x), static_cast<int>(*c.y));
  gtk_window_set_resizable(window, c.resizable);
  gtk_window_set_decorated(window, c.decorations);
  gtk_window_set_keep_above(window, c.always_on_top);
  gtk_window_set_keep_below(window, c.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar);
  gtk_window_set_accept_focus(window, c.focusable);
  gtk_window_set_focus_on_map(window, c.focus);
  if (c.visible_on_all_workspaces) gtk_window_stick(window);
  if (c.transparent) make_transparent(widget, view);
  if (icon != nullptr) set_icon(window, *icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  // Connected before the window is shown, so that the first configure and focus events are not
  // missed. The handlers get a bare pointer, so the object must stay alive until the window is
  // destroyed.
  g_signal_connect(window, "configure-event", G_CALLBACK(&LinuxWindow::on_configure), this);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(&LinuxWindow::on_focus_in), this);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(&LinuxWindow::on_focus_out), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&LinuxWindow::on_window_state), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(&LinuxWindow::on_delete), this);
  g_signal_connect(window, "destroy", G_CALLBACK(&LinuxWindow::on_destroy), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&LinuxWindow::on_button_press), this);

  if (c.visible) {
    gtk_widget_show_all(widget);
    if (c.focus) gtk_window_present(window);
  }
}

template <class R, class F>
R LinuxWindow::live(F f) {
  return on_live_window<R>(main_, window_, f);
}

Status LinuxWindow::set_always_on_top(bool on) {
  return live([&](GtkWindow* w) {
    gtk_window_set_keep_above(w, on);
    return Status{};
  });
}

Status LinuxWindow::set_content_protected(bool) {
  // X11 has no way to keep a window out of screen captures.
  return Error{"content protection is not supported on this platform"};
}

Result<bool> LinuxWindow::is_visible() {
  return live<Result<bool>>([](GtkWindow* w) { return Result<bool>(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE); });
}

Result<bool> LinuxWindow::is_minimized() {
  // Follows what the window manager last reported, not what was asked for: straight after
  // minimize() this can still be false.
  return live<Result<bool>>([&](GtkWindow*) { return Result<bool>(minimized_); });
}

// A window that is mapped again is placed anew by GTK (centred, as
// configured) or by the window manager; it goes back where it was instead.
Status LinuxWindow::show() {
  return live([&](GtkWindow* w) {
    // Moved before it is shown, and only if it is really hidden, so calling show on a visible
    // window leaves it in place.
    if (hidden_at_ && !gtk_widget_get_visible(GTK_WIDGET(w))) gtk_window_move(w, hidden_at_->first, hidden_at_->second);
    hidden_at_.reset();
    gtk_widget_show(GTK_WIDGET(w));
    // A window minimised before it was hidden comes back restored.
    if (minimized_) gtk_window_deiconify(w);
    // Sent even though the size is unchanged, so handlers hear of the window's return.
    fire({WindowEventKind::Resized, last_size_});
    return Status{};
  });
}

Status LinuxWindow::hide() {
  return live([&](GtkWindow* w) {
    // Only the first hide records the place; a second would read the position of a window that is
    // no longer on screen. The pending position is consulted because a recent move may not have
    // taken effect.
    if (gtk_widget_get_visible(GTK_WIDGET(w)) && !hidden_at_) {
      std::pair<int, int> at;
      gtk_window_get_position(w, &at.first, &at.second);
      hidden_at_ = pending_position_.over(at.first, at.second);
    }
    gtk_widget_hide(GTK_WIDGET(w));
    return Status{};
  });
}

Status LinuxWindow::set_focus() {
  return live([](GtkWindow* w) {
    gtk_window_present_with_time(w, GDK_CURRENT_TIME);
    return Status{};
  });
}

Status LinuxWindow::minimize() {
  return live([](GtkWindow* w) {
    gtk_window_iconify(w);
    return Status{};
  });
}

Status LinuxWindow::unminimize() {
  return live([](GtkWindow* w) {
    gtk_window_deiconify(w);
    return Status{};
  });
}

Status LinuxWindow::close() {
  return live([](GtkWindow* w) {
    // Asks as the close button does: the delete-event fires CloseRequested first, unlike
    // destroy(), which skips it.
    gtk_window_close(w);
    return Status{};
  });
}

// The bounds of a monitor in GTK's units.
static MonitorArea area_of(GdkMonitor* mon) {
  // With no monitor known there is nothing to fit the window into, so the limits are lifted.
  if (!mon) return kUnboundedArea;
  GdkRectangle r;
  gdk_monitor_get_geometry(mon, &r);
  return MonitorArea{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
                     static_cast<double>(r.height)};
}

// GTK counts in logical pixels: physical values are divided by the scale.
// Both stay on the monitor that holds the window.
Status LinuxWindow::set_size(double width, double height, bool logical) {
  return live([&](GtkWindow* w) {
    // At scale 2 a physical request for 1600 by 1200 becomes 800 by 600 here; a logical request is
    // taken as it stands.
    double scale = logical ? 1.0 : scale_factor();
    PixelPair size = size_within(width / scale, height / scale, area_of(monitor()));
    // Worked out from the configured minimum each time, not from the one in force, so earlier
    // requests do not add up. The hints must change before the resize, which GTK holds to the
    // hints in force.
    MinimumSize minimum = minimum_after_request({config_.min_width, config_.min_height}, size.first, size.second);
    if (!(minimum == minimum_)) {
      minimum_ = minimum;
      set_size_hints(w, minimum_, config_);
    }
    gtk_window_resize(w, size.first, size.second);
    // Noted so that outer_size can take the request into account before the window manager has
    // acted on it.
    pending_size_.ask(size.first, size.second);
    return Status{};
  });
}

Status LinuxWindow::set_position(double x, double y, bool logical) {
  return live([&](GtkWindow* w) {
    double scale = logical ? 1.0 : scale_factor();
    PixelPair at = position_within(x / scale, y / scale, area_of(monitor()));
    gtk_window_move(w, at.first, at.second);
    pending_position_.ask(at.first, at.second);
    if (hidden_at_) hidden_at_ = {at.first, at.second};  // where it shows again
    return Status{};
  });
}

Result<PhysicalSize> LinuxWindow::outer_size() {
  return live<Result<PhysicalSize>>([&](GtkWindow*) -> Result<PhysicalSize> {
    // The frame is logical: 800 by 600 at scale 2 is reported as 1600 by 1200.
    GdkRectangle frame = frame_extents();
    auto [w, h] = pending_size_.over(frame.width, frame.height);
    double scale = scale_factor();
    return PhysicalSize{static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
  });
}

Result<PhysicalPosition> LinuxWindow::outer_position() {
  return live<Result<PhysicalPosition>>([&](GtkWindow*) -> Result<PhysicalPosition> {
    // While hidden, the remembered place is the answer, since that is where show puts the window
    // back.
    if (hidden_at_)
      return PhysicalPosition{static_cast<std::int32_t>(hidden_at_->first * scale_factor()),
                              static_cast<std::int32_t>(hidden_at_->second * scale_factor())};
    GdkRectangle frame = frame_extents();
    auto [x, y] = pending_position_.over(frame.x, frame.y);
    double scale = scale_factor();
    return PhysicalPosition{static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
  });
}

Result<std::optional<Monitor>> LinuxWindow::current_monitor() {
  return live<Result<std::optional<Monitor>>>([&](GtkWindow*) -> Result<std::optional<Monitor>> {
    GdkMonitor* mon = monitor();
    // No monitor is an empty value, not an error.
    if (!mon) return std::optional<Monitor>{};
    GdkRectangle r;
    gdk_monitor_get_geometry(mon, &r);
    int scale = gdk_monitor_get_scale_factor(mon);
    const char* model = gdk_monitor_get_model(mon);
    Monitor m;
    m.name = model ? model : "";
    // GDK gives the geometry in logical pixels, so a monitor 1920 wide at scale 2 is reported as
    // 3840.
    m.size = {static_cast<std::uint32_t>(r.width * scale), static_cast<std::uint32_t>(r.height * scale)};
    m.position = {r.x * scale, r.y * scale};
    m.scale_factor = scale;
    return std::optional<Monitor>(m);
  });
}

// Whether mouse button `button` is down now, as the X server has it (not as
// the events read so far tell).
static bool button_is_down(GtkWindow* w, int button) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  // GDK has state masks for buttons 1 to 5 only. The range check also keeps the shift below from
  // being negative for button 0. For button 3 the first mask is shifted by two, which gives
  // GDK_BUTTON3_MASK.
  if (gdk == nullptr || pointer == nullptr || button < 1 || button > 5) return false;
  GdkModifierType state{};
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &state);
  return (state & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

// The window manager moves the window until the pressing button comes up. A
// press whose release has already gone by (a tap, a quick click) would leave
// it waiting for a release that never comes, with the window following the
// pointer: the move starts only while that button is still down.
Status LinuxWindow::start_dragging() {
  return live([&](GtkWindow* w) {
    if (button_is_down(w, press_.button))
      gtk_window_begin_move_drag(w, press_.button, press_.x_root, press_.y_root, press_.time);
    return Status{};
  });
}

void LinuxWindow::on_window_event(WindowEventHandler handler) {
  (void)wait_on_loop(main_, [&]() -> Status {
    // Added on the loop, where the signals fire the events, so the list needs no lock of its own.
    handlers_.push_back(std::move(handler));
    return Status{};
  });
}

void LinuxWindow::destroy() {
  // Does nothing once the window has gone, so it may be called twice.
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

void LinuxWindow::fire(const WindowEvent& e) {
  // Works on a copy, because a handler may destroy the window, and on_destroy clears the list
  // while this loop is still running.
  auto handlers = handlers_;
  for (auto& h : handlers) h(e);
}

void LinuxWindow::configured(int width, int height) {
  GdkRectangle frame = frame_extents();
  // The pending requests are told of the new frame before any event goes out, so a handler that
  // asks for the bounds gets an up-to-date answer.
  pending_position_.reached(frame.x, frame.y);
  pending_size_.reached(frame.width, frame.height);
  PhysicalSize size{static_cast<std::uint32_t>(width * scale_factor()),
                    static_cast<std::uint32_t>(height * scale_factor())};
  // GTK sends one signal for moves and resizes. With a last size of 1600 by 1200, a configure of
  // 800 by 600 at scale 2 matches and counts as Moved; a change of both place and size is reported
  // as Resized alone.
  if (size.width == last_size_.width && size.height == last_size_.height) {
    fire({WindowEventKind::Moved, size});
    return;
  }
  last_size_ = size;
  fire({WindowEventKind::Resized, size});
}

double LinuxWindow::scale_factor() const { return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0; }

// The window with its frame (if any), in logical pixels of the root window.
GdkRectangle LinuxWindow::frame_extents() const {
  GdkRectangle frame{};
  // There is no GdkWindow before the widget is realised; until then GTK's own position and size
  // stand in, without a frame.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
    gdk_window_get_frame_extents(gdk, &frame);
  } else {
    gtk_window_get_position(window_, &frame.x, &frame.y);
    gtk_window_get_size(window_, &frame.width, &frame.height);
  }
  return frame;
}

// The monitor that holds the window (the primary one before it is shown).
GdkMonitor* LinuxWindow::monitor() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* mon = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
  // Some displays name no primary monitor, so the first one is taken; the result is null only when
  // there is none at all.
  return mon ? mon : gdk_display_get_monitor(display, 0);
}

// ---- GTK's signals, on the main thread

gboolean LinuxWindow::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
  self_of(self)->configured(e->width, e->height);
  // FALSE lets GTK go on with its own handling of the event; the other event handlers below do the
  // same.
  return FALSE;
}

gboolean LinuxWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  self_of(self)->fire({WindowEventKind::Focused, {}});
  return FALSE;
}

gboolean LinuxWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  self_of(self)->fire({WindowEventKind::Unfocused, {}});
  return FALSE;
}

gboolean LinuxWindow::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  // new_window_state is the full state, not the change, so this also clears the flag on restoring.
  self_of(self)->minimized_ = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean LinuxWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  self_of(self)->fire({WindowEventKind::CloseRequested, {}});
  return FALSE;  // the window closes
}

void LinuxWindow::on_destroy(GtkWidget*, gpointer self) {
  LinuxWindow* w = self_of(self);
  // GTK may emit destroy more than once for a widget; the null pointer marks the first as done.
  if (w->window_ == nullptr) return;
  auto keep = w->shared_from_this();  // the hook may drop the last other reference
  w->fire({WindowEventKind::Destroyed, {}});
  w->handlers_.clear();
  // The pointers are cleared after the Destroyed event but before the hook, so code reached from
  // the hook sees a window that is already gone.
  w->window_ = nullptr;
  w->view_ = nullptr;
  if (w->on_destroyed_) w->on_destroyed_(*w);
}

gboolean LinuxWindow::on_button_press(GtkWidget*, GdkEventButton* e, gpointer self) {
  // Kept for start_dragging, which runs later, when GTK's event is no longer at hand, and needs
  // the button, root position and time of the press.
  self_of(self)->press_ = {static_cast<int>(e->button), static_cast<int>(e->x_root), static_cast<int>(e->y_root),
                           e->time};
  return FALSE;
}

}  // namespace quorix
