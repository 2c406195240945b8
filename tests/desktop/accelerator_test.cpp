/*
 * Checks how a shortcut written as text becomes a set of modifier bits and one key name, and which
 * reason is given when the text is refused. Both tests are tables, so a new spelling or error
 * needs only a new row.
 */
#include <gtest/gtest.h>

#include "desktop/accelerator.h"

namespace quorix {
namespace {

constexpr auto Ctrl = Shortcut::Control;
constexpr auto Shift = Shortcut::Shift;
constexpr auto Alt = Shortcut::Alt;
constexpr auto Super = Shortcut::Super;

// One accepted spelling with its expected modifier bits, where 0 means none, and the normalised
// key name.
struct Good {
  const char* text;
  std::uint32_t modifiers;
  const char* key;
};

TEST(Accelerator, Parses) {
  // Case and spaces around the plus sign do not matter, and CmdOrCtrl means Control here. Key
  // names are normalised, so Return gives Enter and ArrowUp gives Up.
  const Good cases[] = {
      {"CmdOrCtrl+Shift+Enter", Ctrl | Shift, "Enter"},
      {"CmdOrCtrl+Shift+H", Ctrl | Shift, "H"},
      {"cmdorctrl+shift+h", Ctrl | Shift, "H"},
      {"CommandOrControl + Alt + Return", Ctrl | Alt, "Enter"},
      {"Ctrl+Super+F12", Ctrl | Super, "F12"},
      {"Control+Shift+PageDown", Ctrl | Shift, "PageDown"},
      {"Alt+ArrowUp", Alt, "Up"},
      {"Shift+7", Shift, "7"},
      {"Ctrl+/", Ctrl, "/"},
      {"F5", 0, "F5"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed.value().modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed.value().key, c.key) << c.text;
    // The original spelling is kept beside the parsed form: "cmdorctrl+shift+h" stays as typed
    // although its key is H.
    EXPECT_EQ(parsed.value().text, c.text);
  }
}

TEST(Accelerator, RefusesWithAReason) {
  // Order counts: modifiers come first, then exactly one key, so H+Ctrl is refused. A doubled or
  // trailing plus leaves an empty part, and an unknown word such as Hyper is reported as a key.
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty accelerator"},
      {"Ctrl+Shift", "no key"},
      {"Ctrl++H", "empty part"},
      {"Ctrl+H+", "empty part"},
      {"Ctrl+Hyper+H", "unknown key \"Hyper\""},
      {"Ctrl+H+J", "more than one key"},
      {"H+Ctrl", "modifier after the key"},
      {"Ctrl+F0", "unknown key"},
      {"Ctrl+F25", "unknown key"},
      {"Ctrl+Ä", "unknown key"},
  };
  for (const auto& [text, reason] : cases) {
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed.ok()) << text;
    // Only a part of the message is compared, so more detail may surround the reason.
    EXPECT_NE(parsed.error().find(reason), std::string::npos) << text << ": " << parsed.error();
  }
}

}  // namespace
}  // namespace quorix
