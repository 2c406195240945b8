// How the program's web views are set up: the renderer, the page's settings
// and the transparent window. The shell benchmark's bare web view is set up
// by the same functions, so that the two compare like with like.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/glib_ptr.h"

namespace quorix {

// Opens the display with GTK, after choosing WebKit's renderer. WebKit's
// DMA-BUF renderer composites the page, with a GPU render node or, without
// one, in shared memory; then this process needs GL as well. On a machine
// without a GPU and without a compositing manager, where the window cannot be
// see-through anyway, WebKit's renderer without compositing is chosen
// instead, unless the user has chosen for themselves, and this process, which
// only copies the pages to its windows, leaves GL to the web processes.
// False when the display cannot be opened.
bool open_display(int* argc, char*** argv);

// Whether WebKit draws the page's backdrop filters, which it does only where
// it composites the page: elsewhere a see-through "frosted" layer shows what
// lies under it as it is.
bool page_draws_backdrop_filters();

// The page's settings: microphone and audio without a gesture, the clipboard,
// no developer tools; WebKit's mock microphone when `mock_capture_devices`.
GObjectPtr<WebKitSettings> page_settings(bool mock_capture_devices);

// The window shows what the page draws now, nothing of its earlier frames:
// where the page is transparent, the desktop shows through when WebKit
// composites the page and a compositing manager runs; without compositing
// the page's background is black.
void make_transparent(GtkWidget* window, WebKitWebView* view);

}  // namespace quorix
