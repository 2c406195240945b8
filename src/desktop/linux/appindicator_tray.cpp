// The tray icon on Linux: an application indicator (StatusNotifierItem), which
// falls back to an XEmbed tray icon where only such a tray exists. Menu
// choices arrive on the GTK main thread.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/glib_ptr.h"
#include "core/exit.h"
#include "desktop/linux/tray_folder.h"
#include "desktop/setup.h"

namespace quorix {
namespace {

struct ItemBinding {
  std::string id;
  std::shared_ptr<MenuEventHandler> handler;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* binding = static_cast<ItemBinding*>(data);
  auto handler = binding->handler;  // keeps the handler alive through the call
  if (handler && *handler) (*handler)(binding->id);
}

void free_binding(gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); }

// ---- the indicator, with a fallback icon built in order
//
// Where no StatusNotifierItem host runs, the indicator falls back to an
// XEmbed tray icon (GtkStatusIcon). The library's own fallback names that
// icon once it exists, and GTK takes a new name by building the icon's window
// again; a tray's mapping of that window then makes GDK report
// "gdk_window_thaw_toplevel_updates: assertion ... failed", on every start
// with a tray and whenever a tray appears later. This fallback builds the
// icon with its image and title and leaves it unnamed (a name only sorts the
// icons within a tray).

// GtkStatusIcon, deprecated, is the only form of an XEmbed tray icon in GTK 3.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct QuorixIndicator {
  AppIndicator parent;
};
struct QuorixIndicatorClass {
  AppIndicatorClass parent;
};
G_DEFINE_TYPE(QuorixIndicator, quorix_indicator, APP_INDICATOR_TYPE)

void popup_menu(GtkStatusIcon* icon, gpointer indicator) {
  GtkMenu* menu = app_indicator_get_menu(APP_INDICATOR(indicator));
  if (menu != nullptr)
    gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, 1, gtk_get_current_event_time());
}

void popup_menu_for_button(GtkStatusIcon* icon, guint, guint, gpointer indicator) { popup_menu(icon, indicator); }

// The fallback icon shows unless the indicator is passive.
void follow_status(AppIndicator* indicator, const gchar*, gpointer icon) {
  gtk_status_icon_set_visible(GTK_STATUS_ICON(icon),
                              app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
}

GtkStatusIcon* fallback_icon(AppIndicator* indicator) {
  // The indicator's image: <icon theme path>/<icon name>.png, written by write_icon.
  GFreePtr<gchar> file(
      g_strdup_printf("%s/%s.png", app_indicator_get_icon_theme_path(indicator), app_indicator_get_icon(indicator)));
  GtkStatusIcon* icon = gtk_status_icon_new_from_file(file.get());
  if (const gchar* title = app_indicator_get_title(indicator)) gtk_status_icon_set_title(icon, title);
  follow_status(indicator, nullptr, icon);
  g_signal_connect_object(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(follow_status), icon,
                          GConnectFlags(0));
  g_signal_connect_object(icon, "activate", G_CALLBACK(popup_menu), indicator, GConnectFlags(0));
  g_signal_connect_object(icon, "popup-menu", G_CALLBACK(popup_menu_for_button), indicator, GConnectFlags(0));
  return icon;
}

// A host has appeared: the indicator shows there, the fallback icon goes.
void drop_fallback_icon(AppIndicator*, GtkStatusIcon* icon) {
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

void quorix_indicator_class_init(QuorixIndicatorClass* c) {
  c->parent.fallback = fallback_icon;
  c->parent.unfallback = drop_fallback_icon;
}
void quorix_indicator_init(QuorixIndicator*) {}

#pragma GCC diagnostic pop

GObjectPtr<AppIndicator> new_indicator(const std::string& id, const std::string& icon_folder) {
  return GObjectPtr<AppIndicator>(
      APP_INDICATOR(g_object_new(quorix_indicator_get_type(), "id", id.c_str(), "category", "ApplicationStatus",
                                 "icon-name", id.c_str(), "icon-theme-path", icon_folder.c_str(), nullptr)));
}

void remove_folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// The indicator takes its image from a file: the icon is written as PNG into a
// folder of this process under the user's runtime directory. The folder goes
// when the process ends (or, after a crash, when the next one starts).
Result<std::string> write_icon(const std::string& id, const Image& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
    return Error{"the tray icon image is malformed"};
  std::string runtime_dir = g_get_user_runtime_dir();
  remove_dead_tray_folders(runtime_dir);
  std::string folder = tray_folder(runtime_dir, getpid());
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return Error{"cannot create " + folder};
  static std::once_flag cleanup_added;
  std::call_once(cleanup_added, [folder] { add_exit_action([folder] { remove_folder(folder); }); });
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                        static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                        static_cast<int>(icon.width * 4), nullptr, nullptr));
  std::string path = folder + "/" + id + ".png";
  GError* failure = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &failure, nullptr);
  GErrorPtr error(failure);
  if (!saved) return Error{error ? error->message : "cannot write the tray icon"};
  return folder;
}

class AppIndicatorTray final : public TrayService {
 public:
  ~AppIndicatorTray() override {
    indicators_.clear();
    if (!indicators_.empty()) remove_folder(tray_folder(g_get_user_runtime_dir(), getpid()));
  }

  Status build(const std::string& id, const Image& icon, const std::string& tooltip, const std::vector<MenuItem>& items,
               MenuEventHandler on_menu) override {
    auto folder = write_icon(id, icon);
    if (!folder.ok()) return Error{folder.error()};
    GObjectPtr<AppIndicator> owned = new_indicator(id, folder.value());
    if (!owned) return Error{"cannot create the tray icon"};
    AppIndicator* indicator = owned.get();
    app_indicator_set_title(indicator, tooltip.c_str());

    auto handler = std::make_shared<MenuEventHandler>(std::move(on_menu));
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : items) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new ItemBinding{item.id, handler},
                            free_binding, GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    // The menu must be in place before the indicator goes active.
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    indicators_.push_back(std::move(owned));
    return Status{};
  }

 private:
  std::vector<GObjectPtr<AppIndicator>> indicators_;
};

}  // namespace

std::unique_ptr<TrayService> make_tray_service(AppHandle&) { return std::make_unique<AppIndicatorTray>(); }

}  // namespace quorix
