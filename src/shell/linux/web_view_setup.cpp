#include "shell/linux/web_view_setup.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <optional>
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

// The shared-memory renderer, unless the user has chosen (any value but "0"
// keeps WebKit's DMA-BUF renderer off).
bool shared_memory_renderer() {
  if (const char* chosen = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return std::strcmp(chosen, "0") != 0;
  if (has_render_node()) return false;
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
  return true;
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
  // WebKit links libEGL: this loads nothing new, and the handle stays open.
  if (void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_GLOBAL)) {
    using QueryString = const char* (*)(void*, int);
    constexpr int kEglExtensions = 0x3055;
    if (auto query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"))) query(nullptr, kEglExtensions);
  }
}

}  // namespace

bool open_display(int* argc, char*** argv) {
  if (!shared_memory_renderer()) return gtk_init_check(argc, argv) != FALSE;
  empty_gl_driver_list();
  ScopedEnv no_gdk_gl("GDK_GL", "disable");
  return gtk_init_check(argc, argv) != FALSE;
}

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

void make_transparent(GtkWidget* window, WebKitWebView* view) {
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

}  // namespace quorix
