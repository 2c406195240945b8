// How the program's web views are set up: the renderer, the page's settings
// and the transparent window. The shell benchmark's bare web view is set up
// by the same functions, so that the two compare like with like.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/glib_ptr.h"

namespace quorix {

// Opens the display with GTK, after choosing WebKit's renderer. WebKit's
// DMA-BUF renderer draws through a GPU render node. Without one (a virtual
// display, a machine without a GPU) the window stays black and the page's
// animation frames stop: WebKit's shared-memory renderer is chosen then,
// unless the user has chosen for themselves, and this process, which only
// copies the pages to its windows, leaves GL to the web processes.
// False when the display cannot be opened.
bool open_display(int* argc, char*** argv);

// The page's settings: microphone and audio without a gesture, the clipboard,
// no developer tools; WebKit's mock microphone when `mock_capture_devices`.
GObjectPtr<WebKitSettings> page_settings(bool mock_capture_devices);

// The window shows only what the page draws: where the page is transparent,
// the desktop shows through (when a compositing manager runs).
void make_transparent(GtkWidget* window, WebKitWebView* view);

}  // namespace quorix
