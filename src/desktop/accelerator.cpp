/*
 * Turns accelerator text into a Shortcut by walking its parts between plus signs. Each part is
 * trimmed, then tried as a modifier and, failing that, as a key; modifiers gather as bits and
 * exactly one key must come last. "CmdOrCtrl+Shift+Enter" gives modifiers 2 | 1 = 3 and the key
 * "Enter". The first problem met ends the parse with an error that quotes the whole text.
 */
#include "desktop/accelerator.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace quorix {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Expects a lower-case token. Zero means it is not a modifier, which works because every modifier
// has a non-zero bit.
std::uint32_t modifier_of(const std::string& token) {
  if (token == "shift") return Shortcut::Shift;
  if (token == "control" || token == "ctrl" || token == "cmdorctrl" || token == "cmdorcontrol" ||
      token == "commandorcontrol" || token == "commandorctrl")
    return Shortcut::Control;
  if (token == "alt" || token == "option") return Shortcut::Alt;
  if (token == "super" || token == "meta" || token == "cmd" || token == "command") return Shortcut::Super;
  return 0;
}

// Gives the canonical key name, or an empty string for an unknown key. Single characters are
// settled in the first branch, so a lone "f" is the letter F and never reaches the function-key
// test.
std::string key_of(std::string_view raw) {
  if (raw.size() == 1) {
    unsigned char c = static_cast<unsigned char>(raw[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isdigit(c)) return std::string(raw);
    if (std::string_view(",./;'[]\\-=`").find(raw[0]) != std::string_view::npos) return std::string(raw);
    return {};
  }
  const std::string t = lower(raw);
  // One or two digits with no leading zero keep stoi within range: "f12" becomes "F12", "f25" is
  // refused by the range check, and "f05" falls through to the name table, where nothing matches.
  if (t.size() >= 2 && t.size() <= 3 && t[0] == 'f' &&
      std::all_of(t.begin() + 1, t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
      t[1] != '0') {
    int n = std::stoi(t.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    return {};
  }
  static const std::pair<const char*, const char*> names[] = {
      {"enter", "Enter"},
      {"return", "Enter"},
      {"space", "Space"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "Backspace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "PageUp"},
      {"pagedown", "PageDown"},
      {"up", "Up"},
      {"arrowup", "Up"},
      {"down", "Down"},
      {"arrowdown", "Down"},
      {"left", "Left"},
      {"arrowleft", "Left"},
      {"right", "Right"},
      {"arrowright", "Right"},
  };
  for (const auto& [name, canonical] : names)
    if (t == name) return canonical;
  return {};
}

}  // namespace

Result<Shortcut> parse_accelerator(std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (trim(text).empty()) return Error{"empty accelerator"};
  Shortcut shortcut;
  shortcut.text = std::string(text);
  std::size_t start = 0;
  // The bound includes text.size() so that a trailing plus, as in "Ctrl+", gives one last empty
  // part and is refused. It also means the plus sign itself cannot be written as a key.
  while (start <= text.size()) {
    std::size_t plus = text.find('+', start);
    std::string_view token =
        trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (token.empty()) return Error{"empty part in accelerator " + quoted};
    if (std::uint32_t modifier = modifier_of(lower(token))) {
      if (!shortcut.key.empty()) return Error{"modifier after the key in accelerator " + quoted};
      // Repeating a modifier is harmless, since setting the same bit twice changes nothing.
      shortcut.modifiers |= modifier;
    } else {
      // The token is resolved before the check for a second key, so "A+Foo" reports an unknown key
      // and "A+B" more than one key.
      std::string key = key_of(token);
      if (key.empty()) return Error{"unknown key \"" + std::string(token) + "\" in accelerator " + quoted};
      if (!shortcut.key.empty()) return Error{"more than one key in accelerator " + quoted};
      shortcut.key = std::move(key);
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (shortcut.key.empty()) return Error{"no key in accelerator " + quoted};
  return shortcut;
}

}  // namespace quorix
