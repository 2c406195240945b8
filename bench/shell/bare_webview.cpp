// The yardstick for the shell benchmark: a bare GTK window with one WebKitGTK
// view loading the built front end straight from disk under a scheme of its
// own, with one script message handler that answers at once. Its renderer,
// page settings and transparent window are the program's own (the
// same functions set them up); nothing else of the program is there.
//
//   bare_webview DIST_DIR
//
// Prints {"loaded_us": <monotonic µs>, "page": {title, bundle}} on stdout once
// the page has loaded (page_loaded.h) and ends when its standard input closes.
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "page_loaded.h"
#include "shell/linux/web_view_setup.h"

namespace {

namespace fs = std::filesystem;

// The name registered with WebKit in main. kOrigin repeats it and the two must agree, since only
// addresses of the registered scheme reach on_scheme_request.
constexpr const char* kScheme = "bare";
constexpr const char* kOrigin = "bare://localhost";

// The folder being served, set once in main before anything loads. It must stay canonical: the
// prefix test in on_scheme_request compares it as text with paths whose symlinks are already
// resolved.
fs::path g_root;

// Picks the content type from the extension, case-sensitively; an unlisted one is served as plain
// bytes.
const char* mime_of(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".json") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".wasm") return "application/wasm";
  return "application/octet-stream";
}

// Files under the root only; "/" is the page.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = raw && *raw ? raw : "/";
  if (path == "/") path = "/index.html";
  std::error_code ec;
  // relative_path drops the leading slash, because joining an absolute path would replace g_root.
  // Resolving ".." and symlinks comes before the prefix test, so the test sees where the path
  // really ends up. A file that does not exist gets through here and fails at the read.
  const fs::path file = fs::weakly_canonical(g_root / fs::path(path).relative_path(), ec);
  // The trailing slash keeps out siblings that share the prefix: with root /srv/dist, the file
  // /srv/dist-old/a.js does not start with "/srv/dist/".
  const std::string root = g_root.string() + "/";
  gchar* data = nullptr;
  gsize size = 0;
  // The read comes last, so data is allocated only when all tests have passed and the error branch
  // has nothing to free.
  if (ec || file.string().rfind(root, 0) != 0 || !g_file_get_contents(file.c_str(), &data, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream takes over the buffer and releases it with g_free; the request holds its own
  // reference to the stream, so ours is dropped below.
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime_of(file));
  g_object_unref(stream);
}

// The reply value has to be made in the context the message came from. TRUE tells WebKit that the
// message was handled here, and the page's promise resolves with null.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// This signal fires for each stage of a load and again for later loads, so the static flag keeps
// the output to one line for the whole process.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  static bool reported = false;
  if (event != WEBKIT_LOAD_FINISHED || reported) return;
  reported = true;
  webkit_web_view_call_async_javascript_function(
      view, quorix::bench::kPageLoadedScript, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer) {
        // Taken before the result is unpacked, so that the conversion is not counted. The
        // benchmark subtracts its own monotonic reading at the fork from this value.
        const gint64 loaded = g_get_monotonic_time();
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
        // The script answers with JSON text, which goes into the line below unquoted as an object.
        // A failed script leaves a null value and prints "page": null.
        char* page = value ? jsc_value_to_string(value) : nullptr;
        std::printf("{\"loaded_us\": %lld, \"page\": %s}\n", static_cast<long long>(loaded), page ? page : "null");
        // Standard output is a pipe under the benchmark and therefore fully buffered; without the
        // flush the reader would wait until its time-out.
        std::fflush(stdout);
        g_free(page);
        if (value) g_object_unref(value);
      },
      nullptr);
}

void on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::fprintf(stderr, "cannot load %s: %s\n", uri, error->message);
}

// Input is read only to be thrown away. A result of 0 (closed) or -1 (error) ends the main loop
// and removes the source.
gboolean on_stdin(gint fd, GIOCondition, gpointer) {
  char buf[256];
  if (read(fd, buf, sizeof buf) > 0) return G_SOURCE_CONTINUE;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIST_DIR\n", argv[0]);
    return 2;
  }
  std::error_code ec;
  // canonical fails when the folder does not exist, so ec covers that and the next test covers a
  // folder without the page.
  g_root = fs::canonical(argv[1], ec);
  if (ec || !fs::exists(g_root / "index.html")) {
    std::fprintf(stderr, "%s: no index.html there\n", argv[1]);
    return 2;
  }
  if (!quorix::open_display(&argc, &argv)) {
    std::fprintf(stderr, "cannot open a display\n");
    return 1;
  }

  const std::string data_dir = std::string(g_get_user_data_dir()) + "/quorix-bare-webview";
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/quorix-bare-webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The scheme has to be known to the context before the view loads its first address.
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // The name given here is also the signal's detail after "::" in the next call; both must match
  // for on_message to run.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bare", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);

  auto settings = quorix::page_settings(false);
  // The context and the content manager can only be set while the view is constructed, hence
  // g_object_new with properties.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                            "settings", settings.get(), nullptr));
  g_object_unref(ucm);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);

  // The same size and look as the program's main window.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 640);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  quorix::make_transparent(window, view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  // G_IO_HUP is watched as well, because a closed pipe may report only that and no readable data.
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
  webkit_web_view_load_uri(view, (std::string(kOrigin) + "/").c_str());
  gtk_widget_show_all(window);
  gtk_main();
  // _exit skips the flushing of stdio buffers and all static destructors, so the output is flushed
  // by hand first.
  std::fflush(stdout);
  _exit(0);
}
