#include "shell/linux/web_view_setup.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

namespace quorix {
namespace {

bool has_render_node() {
  bool found = false;
  if (GDir* dri = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dri))
      if (g_str_has_prefix(name, "renderD")) found = true;
    g_dir_close(dri);
  }
  return found;
}

// A variable of WebKit's that turns something off: set, and not to "0".
bool turned_off(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "0") != 0;
}

// Whether a compositing manager runs on the display GTK is about to open:
// it owns the selection _NET_WM_CM_S<screen> of the screen it composites.
bool compositing_manager_runs() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  const bool runs = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
  XCloseDisplay(display);
  return runs;
}

// Keeps WebKit's DMA-BUF renderer unless the user has chosen otherwise.
// Without a GPU render node it hands its frames over in shared memory, but it
// needs GL in this process too; where no compositing manager runs the window
// cannot be see-through anyway, so the renderer without compositing is chosen
// there and this process keeps clear of GL. True when that renderer is chosen.
bool renderer_without_compositing() {
  if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return turned_off("WEBKIT_DISABLE_DMABUF_RENDERER");
  if (has_render_node() || compositing_manager_runs()) return false;
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
  return true;
}

// EGL's extensions without a display, as WebKit asks for them (null when
// there is no EGL). WebKit links libEGL: this loads nothing new, and the
// handle stays open.
const char* egl_client_extensions() {
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_GLOBAL);
  if (egl == nullptr) return nullptr;
  using QueryString = const char* (*)(void*, int);
  constexpr int kEglExtensions = 0x3055;
  auto query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"));
  return query ? query(nullptr, kEglExtensions) : nullptr;
}

// Whether WebKit composites the page: its DMA-BUF renderer is on and can
// render off screen (WebKit asks EGL for one of these two platforms), and
// compositing is not turned off.
bool page_is_composited() {
  if (turned_off("WEBKIT_DISABLE_COMPOSITING_MODE") || turned_off("WEBKIT_DISABLE_DMABUF_RENDERER")) return false;
  const char* listed = egl_client_extensions();
  if (listed == nullptr) return false;
  std::istringstream words(listed);
  for (std::string word; words >> word;)
    if (word == "EGL_KHR_platform_gbm" || word == "EGL_MESA_platform_surfaceless") return true;
  return false;
}

// An environment variable set for a while, then as it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    g_setenv(name, value, TRUE);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      g_setenv(name_, old_->c_str(), TRUE);
    } else {
      g_unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// With the shared-memory renderer this process needs no GL, yet GTK loads
// the GL driver to choose its visuals and WebKit to look at the display;
// without a GPU that driver is Mesa's software one, which brings LLVM along
// (some 25 MiB of this process's memory). GTK is told to leave GL alone
// while it opens the display (below), and the GL dispatcher (libglvnd),
// which reads its list of drivers once per process, reads it here while the
// list is empty. The web processes start later with the environment as it
// was and keep their GL: they draw the pages.
void empty_gl_driver_list() {
  ScopedEnv no_drivers("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null");
  egl_client_extensions();
}

}  // namespace

bool open_display(int* argc, char*** argv) {
  if (!renderer_without_compositing()) return gtk_init_check(argc, argv) != FALSE;
  empty_gl_driver_list();
  ScopedEnv no_gdk_gl("GDK_GL", "disable");
  return gtk_init_check(argc, argv) != FALSE;
}

bool page_draws_backdrop_filters() { return page_is_composited(); }

GObjectPtr<WebKitSettings> page_settings(bool mock_capture_devices) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  webkit_settings_set_enable_webaudio(settings.get(), TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  if (mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
  return settings;
}

// WebKit's renderer without compositing keeps one picture of the page and
// draws each change into it over what was there (WebKitGTK 2.50 blends the
// changed area in, where it should replace it). Where the page is not opaque,
// every earlier frame then stays under the new one, until a new size gives a
// new picture. So the page is given a see-through background only when WebKit
// composites it; otherwise its background is black, which is also what a
// transparent window shows without a compositing manager.
void make_transparent(GtkWidget* window, WebKitWebView* view) {
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  GdkRGBA background{0, 0, 0, 1};
  if (page_is_composited()) {
    background.alpha = 0;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  }
  webkit_web_view_set_background_color(view, &background);
}

}  // namespace quorix
