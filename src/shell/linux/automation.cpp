/*
 * Lets a WebDriver session drive a web view the program already has. When a session starts it is
 * told the program's name and version, and its later request for a view is answered by calling the
 * view source.
 */
#include "shell/linux/automation.h"

#include "platform/linux/glib_ptr.h"

namespace quorix {
namespace {

// Borrowed pointers only: the record owns neither, and one record serves both signal handlers.
struct Automation {
  const AppContext* app;
  const AutomationViewSource* view;
};

using ApplicationInfoPtr = UniqueWith<WebKitApplicationInfo, webkit_application_info_unref>;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return (*static_cast<Automation*>(data)->view)();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const AppContext& app = *static_cast<Automation*>(data)->app;
  ApplicationInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), app.config.product_name.c_str());
  webkit_application_info_set_version(info.get(), static_cast<guint64>(app.package.version.major),
                                      static_cast<guint64>(app.package.version.minor),
                                      static_cast<guint64>(app.package.version.patch));
  webkit_automation_session_set_application_info(session, info.get());
  // The session borrows the record. It belongs to the context's connection, whose closure deletes
  // it, so no destroy function is given here.
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, const AppContext& app, const AutomationViewSource& view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(&on_automation_started), new Automation{&app, &view},
      [](gpointer data, GClosure*) { delete static_cast<Automation*>(data); }, GConnectFlags(0));
}

}  // namespace quorix
