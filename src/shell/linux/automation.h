// Driving the program with WebDriver (only when started with --automation):
// a session gets the program's name and version and drives the existing
// web view of the window "main" instead of opening one of its own.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "core/app_context.h"

namespace quorix {

// The web view a session drives; null when there is none.
using AutomationViewSource = std::function<WebKitWebView*()>;

// Allows automation sessions in `context`. `app` and `view` must outlive it.
void allow_automation(WebKitWebContext* context, const AppContext& app, const AutomationViewSource& view);

}  // namespace quorix
