// The command bridge between a page and native code: calls from the page
// arrive as script messages with a reply, and native code calls functions
// that the page's bridge script defines (events, channel messages).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/command.h"
#include "shell/linux/main_thread.h"

namespace quorix {

// Hands on one call of the page whose content manager is `ucm`; the call's
// reply may come from any thread, at any time, exactly once.
using PageCallHandler = std::function<void(WebKitUserContentManager* ucm, const CommandCall& call)>;

// Listens for the page's calls on `ucm` (the message handler "quorix"). A
// message that is not a call is refused at once; the answer to a call is
// given on `main`'s loop. `handler` and `main` must outlive the manager.
void listen_for_page_calls(WebKitUserContentManager* ucm, GlibMainThread& main, const PageCallHandler& handler);

// Calls `body`, a function body of the page's, with named arguments (numbers
// and strings) in `view`, without waiting for it. Main thread only.
void call_page(WebKitWebView* view, const char* body, const std::vector<std::pair<const char*, GVariant*>>& args);

// The bodies that hand an event or a channel message to the page's bridge.
inline constexpr const char* kDeliverEventBody =
    "window.__quorix_event && window.__quorix_event(name, JSON.parse(payload))";
inline constexpr const char* kDeliverChannelBody =
    "window.__quorix_channel && window.__quorix_channel(id, JSON.parse(message))";

}  // namespace quorix
