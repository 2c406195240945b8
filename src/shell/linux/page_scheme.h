// The program's own pages: the private scheme that serves the embedded front
// end to the web view, and what counts as one of those pages.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "core/app_context.h"
#include "core/assets.h"

namespace quorix {

// The one origin of the program's own pages. Local storage is keyed by it:
// it must never change.
inline constexpr const char* kPageScheme = "quorix";
inline constexpr const char* kPageOrigin = "quorix://localhost";

// Whether `uri` is a page of the program's own origin.
bool is_own_page(const char* uri);

// The address of a window's page.
std::string page_url(const WindowConfig& window);

// Serves `assets` under kPageScheme in `context`, a secure, CORS-enabled
// scheme; `assets` must outlive the context.
void register_page_scheme(WebKitWebContext* context, const EmbeddedAssets& assets);

}  // namespace quorix
