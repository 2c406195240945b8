/*
 * Answers the web view's requests for the private scheme out of the embedded assets. Registration
 * hands WebKit the asset table as a bare pointer, and the request handler gets it back with each
 * request. The handler tests the origin first, looks the path up, then passes WebKit a stream that
 * owns its bytes.
 */
#include "shell/linux/page_scheme.h"

#include "platform/linux/glib_ptr.h"
#include "shell/linux/brotli_decode.h"

namespace quorix {
namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const EmbeddedAssets*>(data);
  AssetResponse r;
  if (!is_own_page(webkit_uri_scheme_request_get_uri(request))) {
    r = {404, "text/plain", "unknown host"};
  } else {
    const char* path = webkit_uri_scheme_request_get_path(request);
    r = serve_asset(assets, path ? path : "/", brotli_decode);
  }
  // The stream reads the body in place; the body goes with the stream.
  auto* body = new std::string(std::move(r.body));
  GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), [](gpointer) {}));
  // WebKit may still be reading after this handler returns, so the string is freed only when the
  // last reference to the stream goes; a local body would dangle.
  g_object_set_data_full(G_OBJECT(stream.get()), "quorix-body", body,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), r.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", r.mime.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

bool is_own_page(const char* uri) {
  std::string u = uri ? uri : "";
  return u == kPageOrigin || u.rfind(std::string(kPageOrigin) + "/", 0) == 0;
}

std::string page_url(const WindowConfig& window) { return std::string(kPageOrigin) + "/" + window.url; }

void register_page_scheme(WebKitWebContext* context, const EmbeddedAssets& assets) {
  // The const_cast only fits the untyped user data; the handler restores const.
  webkit_web_context_register_uri_scheme(context, kPageScheme, &on_scheme_request, const_cast<EmbeddedAssets*>(&assets),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace quorix
