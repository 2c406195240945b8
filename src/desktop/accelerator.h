// Accelerator texts such as "CmdOrCtrl+Shift+Enter": modifiers and one key
// joined by "+", case-insensitive. CmdOrCtrl is the Control key here (the
// program runs on Linux and Windows).
#pragma once

#include <string_view>

#include "core/result.h"
#include "core/services.h"

namespace quorix {

// Key names come out canonical: "A"-"Z", "0"-"9", "F1"-"F24", "Enter",
// "Space", "Tab", "Escape", "Backspace", "Delete", "Insert", "Home", "End",
// "PageUp", "PageDown", "Up", "Down", "Left", "Right", or one of , . / ; ' [ ] \ - = `
Result<Shortcut> parse_accelerator(std::string_view text);

}  // namespace quorix
