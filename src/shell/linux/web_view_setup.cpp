#include "shell/linux/web_view_setup.h"

#include <cstdlib>

namespace quorix {

void choose_web_renderer() {
  if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr) return;
  bool render_node = false;
  if (GDir* dri = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dri))
      if (g_str_has_prefix(name, "renderD")) render_node = true;
    g_dir_close(dri);
  }
  if (!render_node) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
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
