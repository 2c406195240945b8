// Global hotkeys on X11: passive key grabs on the root window of GDK's
// display, one for every combination of Caps Lock and Num Lock, and a GDK
// event filter that turns the grabbed key events into Pressed and Released.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status  // Xlib's macro; quorix::Status is meant below

#include <memory>
#include <string>
#include <vector>

#include "desktop/accelerator.h"
#include "desktop/setup.h"

namespace quorix {
namespace {

// Turns a key name into its unshifted keysym. Letters arrive in upper case and map to the
// lower-case symbols: "H" gives XK_a + 7, which is XK_h. A name that matches nothing, the empty
// one included, gives NoSymbol, which register_shortcut reports as an error.
KeySym keysym_of(const std::string& key) {
  if (key.size() == 1) {
    char c = key[0];
    if (c >= 'A' && c <= 'Z') return XK_a + (c - 'A');
    if (c >= '0' && c <= '9') return XK_0 + (c - '0');
    switch (c) {
      case ',': return XK_comma;
      case '.': return XK_period;
      case '/': return XK_slash;
      case ';': return XK_semicolon;
      case '\'': return XK_apostrophe;
      case '[': return XK_bracketleft;
      case ']': return XK_bracketright;
      case '\\': return XK_backslash;
      case '-': return XK_minus;
      case '=': return XK_equal;
      case '`': return XK_grave;
      default: return NoSymbol;
    }
  }
  // "F5" gives XK_F1 + 4, which is XK_F5. A lone "F" never gets here, since names of one character
  // have returned above.
  if (key[0] == 'F' && key.size() <= 3) return XK_F1 + (std::stoi(key.substr(1)) - 1);
  static const std::pair<const char*, KeySym> names[] = {
      {"Enter", XK_Return},  {"Space", XK_space},         {"Tab", XK_Tab},
      {"Escape", XK_Escape}, {"Backspace", XK_BackSpace}, {"Delete", XK_Delete},
      {"Insert", XK_Insert}, {"Home", XK_Home},           {"End", XK_End},
      {"PageUp", XK_Prior},  {"PageDown", XK_Next},       {"Up", XK_Up},
      {"Down", XK_Down},     {"Left", XK_Left},           {"Right", XK_Right},
  };
  for (const auto& [name, sym] : names)
    if (key == name) return sym;
  return NoSymbol;
}

// The result serves twice: as the modifiers of the grab and as the value filter compares with an
// event's state. Control with Shift gives 4 | 1 = 5.
unsigned int x11_modifiers(std::uint32_t modifiers) {
  unsigned int mask = 0;
  if (modifiers & Shortcut::Shift) mask |= ShiftMask;
  if (modifiers & Shortcut::Control) mask |= ControlMask;
  if (modifiers & Shortcut::Alt) mask |= Mod1Mask;
  if (modifiers & Shortcut::Super) mask |= Mod4Mask;
  return mask;
}

// Finds the modifier bit that Num Lock sits on, which depends on the keyboard setup. The map has
// eight rows of max_keypermod keycodes, and row n stands for bit 1 << n: a match in row 4 gives
// 16, which is Mod2Mask. That usual value is also the answer when there is no map or no Num Lock
// key.
unsigned int num_lock_mask(Display* display) {
  unsigned int mask = 0;
  KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return Mod2Mask;
  // Unused slots of the map hold keycode 0, so a keyboard without Num Lock must skip the search or
  // it would match an empty slot.
  for (int mod = 0; mod < 8 && num_lock != 0; ++mod)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[mod * map->max_keypermod + k] == num_lock) mask = 1u << mod;
  XFreeModifiermap(map);
  return mask != 0 ? mask : Mod2Mask;
}

class X11ShortcutService final : public GlobalShortcutService {
 public:
  // Without an X11 display the constructor leaves gdk_display_ null. The object can still parse,
  // register_shortcut then returns an error, and the destructor has nothing to undo.
  X11ShortcutService() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    gdk_display_ = display;
    xdisplay_ = GDK_DISPLAY_XDISPLAY(display);
    root_ = DefaultRootWindow(xdisplay_);
    num_lock_ = num_lock_mask(xdisplay_);
    // Holding the keys then gives KeyPress repeats without KeyRelease in between.
    XkbSetDetectableAutoRepeat(xdisplay_, True, nullptr);
    // A null window makes the filter see the events of every window; the grabbed keys are reported
    // on the root window. Removing the filter takes the same three arguments.
    gdk_window_add_filter(nullptr, &X11ShortcutService::filter, this);
  }

  ~X11ShortcutService() override {
    if (gdk_display_ == nullptr) return;
    // The filter goes first, so that no event can reach this object while its grabs are being
    // released.
    gdk_window_remove_filter(nullptr, &X11ShortcutService::filter, this);
    gdk_x11_display_error_trap_push(gdk_display_);
    for (const auto& entry : entries_) ungrab(*entry);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_);
  }

  Result<Shortcut> parse(const std::string& accelerator) override { return parse_accelerator(accelerator); }

  Status register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override {
    if (gdk_display_ == nullptr) return Error{"global hotkeys need an X11 display"};
    KeySym sym = keysym_of(shortcut.key);
    // XKeysymToKeycode gives 0 when the current keyboard layout has no key for the symbol.
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay_, sym);
    if (code == 0) return Error{"no key on this keyboard for \"" + shortcut.text + "\""};
    auto entry = std::make_unique<Entry>();
    entry->shortcut = shortcut;
    entry->keycode = code;
    entry->modifiers = x11_modifiers(shortcut.modifiers);
    entry->handler = std::move(handler);
    // X lets one client grab the same combination twice without an error, so a duplicate has to be
    // found here. The filter stops at the first match, and the second handler would never run.
    for (const auto& other : entries_)
      if (other->keycode == entry->keycode && other->modifiers == entry->modifiers)
        return Error{"the hotkey \"" + shortcut.text + "\" is already registered"};

    // Another client holding one of the combinations answers BadAccess; the
    // trap keeps that from ending the program.
    gdk_x11_display_error_trap_push(gdk_display_);
    // A grab matches the modifier state exactly, lock keys included. With Num Lock on Mod2Mask,
    // Control+Shift (5) is grabbed as 5, 7, 21 and 23; with only the first, the hotkey would fall
    // silent as soon as Caps Lock or Num Lock is on.
    for (unsigned int extra : lock_combinations())
      XGrabKey(xdisplay_, code, entry->modifiers | extra, root_, False, GrabModeAsync, GrabModeAsync);
    // XGrabKey only queues a request. Popping the trap waits for the server's answers, so an error
    // of any of the four grabs shows here. Some may have succeeded, so all four are released
    // before the error is returned.
    if (gdk_x11_display_error_trap_pop(gdk_display_) != 0) {
      gdk_x11_display_error_trap_push(gdk_display_);
      ungrab(*entry);
      gdk_x11_display_error_trap_pop_ignored(gdk_display_);
      return Error{"the hotkey \"" + shortcut.text + "\" is held by another program"};
    }
    entries_.push_back(std::move(entry));
    return Status{};
  }

 private:
  // One registered hotkey. `down` is true from the first press until the release, which gives one
  // Pressed and one Released however long the key is held.
  struct Entry {
    Shortcut shortcut;
    KeyCode keycode = 0;
    unsigned int modifiers = 0;
    ShortcutHandler handler;
    bool down = false;
  };

  std::vector<unsigned int> lock_combinations() const { return {0u, LockMask, num_lock_, num_lock_ | LockMask}; }

  void ungrab(const Entry& entry) {
    for (unsigned int extra : lock_combinations()) XUngrabKey(xdisplay_, entry.keycode, entry.modifiers | extra, root_);
  }

  // Runs for each native event before GDK translates it. Events that belong to a hotkey are
  // removed; everything else continues on its normal way.
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11ShortcutService*>(data);
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event->xkey;
    if (key.window != self->root_) return GDK_FILTER_CONTINUE;
    // Caps Lock and Num Lock bits are left out of the comparison, since the grabs cover their
    // combinations: a state of 21 is compared as 5.
    const unsigned int relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    const unsigned int state = key.state & relevant;
    for (const auto& entry : self->entries_) {
      if (entry->keycode != key.keycode) continue;
      if (event->type == KeyPress && state == entry->modifiers) {
        if (entry->down) return GDK_FILTER_REMOVE;  // held: the first press counts
        entry->down = true;
        // The handler runs on copies and the loop is left straight after it, so a handler that
        // registers another hotkey may change entries_ without harm to this call.
        ShortcutHandler handler = entry->handler;
        Shortcut shortcut = entry->shortcut;
        handler(shortcut, ShortcutState::Pressed);
        return GDK_FILTER_REMOVE;
      }
      // The release is matched by key alone: the user may let go of Control or Shift first, and
      // the state would then no longer equal the entry's modifiers.
      if (event->type == KeyRelease && entry->down) {
        entry->down = false;
        ShortcutHandler handler = entry->handler;
        Shortcut shortcut = entry->shortcut;
        handler(shortcut, ShortcutState::Released);
        return GDK_FILTER_REMOVE;
      }
    }
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* gdk_display_ = nullptr;
  Display* xdisplay_ = nullptr;
  ::Window root_ = 0;
  unsigned int num_lock_ = Mod2Mask;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace

std::unique_ptr<GlobalShortcutService> make_global_shortcut_service(AppHandle&) {
  return std::make_unique<X11ShortcutService>();
}

}  // namespace quorix
