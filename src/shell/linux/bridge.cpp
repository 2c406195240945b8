#include "shell/linux/bridge.h"

#include <memory>

#include "platform/linux/glib_ptr.h"
#include "shell/page_values.h"

namespace quorix {
namespace {

struct Listener {
  GlibMainThread* main;
  const PageCallHandler* handler;
};

using ScriptReplyPtr = UniqueWith<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// A call's answer, still owed to the page: the reply and the script context
// its value is made in, each held by a reference of its own. Both are given
// back on the main thread, answered or not.
class PendingReply {
 public:
  PendingReply(GlibMainThread& main, WebKitScriptMessageReply* reply, JSCContext* context)
      : main_(main), reply_(reply), context_(add_ref(context)) {
    webkit_script_message_reply_ref(reply);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  // A call dropped unanswered (its page gets no answer) still lets go there.
  ~PendingReply() {
    if (reply_)
      main_.post([reply = std::make_shared<ScriptReplyPtr>(std::move(reply_)),
                  context = std::make_shared<GObjectPtr<JSCContext>>(std::move(context_))] {});
  }

  // On the main thread.
  void answer(bool ok, const std::string& text) {
    if (!reply_) return;
    if (ok) {
      GObjectPtr<JSCValue> value(jsc_value_new_from_json(context_.get(), text.c_str()));
      webkit_script_message_reply_return_value(reply_.get(), value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply_.get(), text.c_str());
    }
    reply_.reset();
    context_.reset();
  }

 private:
  GlibMainThread& main_;
  ScriptReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
};

gboolean on_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  const auto* listener = static_cast<const Listener*>(data);
  GFreePtr<char> text(jsc_value_to_json(value, 0));
  std::optional<PageCall> message = read_page_call(text ? text.get() : "null");
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, kMalformedCallText);
    return TRUE;
  }
  GlibMainThread* main = listener->main;
  auto pending = std::make_shared<PendingReply>(*main, reply, jsc_value_get_context(value));
  Reply answer([pending, main](bool ok, json result) {
    std::string text = ok ? page_json(result) : page_error_message(result);
    main->post([pending, ok, text = std::move(text)] { pending->answer(ok, text); });
  });
  (*listener->handler)(ucm, CommandCall{std::move(message->cmd), std::move(message->args), std::move(answer)});
  return TRUE;
}

}  // namespace

void listen_for_page_calls(WebKitUserContentManager* ucm, GlibMainThread& main, const PageCallHandler& handler) {
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quorix", nullptr);
  g_signal_connect_data(
      ucm, "script-message-with-reply-received::quorix", G_CALLBACK(&on_message), new Listener{&main, &handler},
      [](gpointer data, GClosure*) { delete static_cast<Listener*>(data); }, GConnectFlags(0));
}

void call_page(WebKitWebView* view, const char* body, const std::vector<std::pair<const char*, GVariant*>>& args) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [k, v] : args) g_variant_builder_add(&b, "{sv}", k, v);
  // The web view reads the arguments during the call and takes no reference
  // of its own: ours goes when the call has returned.
  GVariantPtr dict = own_variant(g_variant_builder_end(&b));
  if (view == nullptr) return;
  webkit_web_view_call_async_javascript_function(view, body, -1, dict.get(), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

}  // namespace quorix
