// Message windows: what reaches their handler, and that the window and its
// class are gone however the window ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/windows/message_window.h"

namespace quorix::win {
namespace {

constexpr wchar_t kClass[] = L"QuorixTestMessageWindow";
constexpr UINT kPing = WM_APP + 7;       // answered with wparam + 1
constexpr UINT kResetSelf = WM_APP + 8;  // the handler resets its own window

// A window class belongs to the module that registered it, so the lookup passes this executable's
// handle.
bool class_registered(const wchar_t* name) {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), name, &info) != FALSE;
}

// Dispatches what is queued for this thread and returns once the queue is empty, without waiting.
// Only posted messages need it: SendMessageW to a window of the same thread calls its procedure
// directly.
void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Wine's ntdll exports this function, the one of Windows does not.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// A message window and what its handler heard.
struct Subject {
  // Declared before the window and so destroyed after it: a handler call during the window's end
  // would still find the vector.
  std::vector<UINT> heard;
  MessageWindow window;

  // The handler captures this, so a Subject must stay at its address while the window lives. It
  // already runs inside create(), when the member window is still empty.
  Status open(const wchar_t* name = kClass, MessageWindowKind kind = MessageWindowKind::MessageOnly) {
    auto made = MessageWindow::create(
        name,
        [this](HWND, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
          heard.push_back(message);
          if (message == kPing) return static_cast<LRESULT>(wparam + 1);
          if (message == kResetSelf) {
            // The window goes while its own handler is still running, so nothing after this line
            // may use it.
            window.reset();
            return 0;
          }
          return std::nullopt;
        },
        kind);
    if (!made.ok()) return Error{made.error()};
    window = std::move(made).value();
    return Status{};
  }
  bool heard_message(UINT message) const { return std::find(heard.begin(), heard.end(), message) != heard.end(); }
};

TEST(MessageWindow, SentAndPostedMessagesReachTheHandlerAndTheRestGetTheDefault) {
  Subject s;
  ASSERT_TRUE(s.open().ok());
  ASSERT_TRUE(s.window);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, kClass, nullptr), s.window.get());
  EXPECT_TRUE(s.heard_message(WM_NCCREATE)) << "the handler hears the window from its creation on";

  EXPECT_EQ(SendMessageW(s.window.get(), kPing, 41, 0), 42);
  ASSERT_TRUE(PostMessageW(s.window.get(), kPing, 1, 0));
  pump();
  // One was sent and one posted. The answer to the posted one is dropped, so only the count shows
  // that it arrived.
  EXPECT_EQ(std::count(s.heard.begin(), s.heard.end(), kPing), 2);

  // Left unanswered, the system's default handling answers: the window has no title.
  wchar_t title[8] = L"x";
  // The 8 is the buffer size in characters, and the result is the number copied. The buffer starts
  // as "x", so an empty string afterwards proves that it was written.
  EXPECT_EQ(SendMessageW(s.window.get(), WM_GETTEXT, 8, reinterpret_cast<LPARAM>(title)), 0);
  EXPECT_STREQ(title, L"");
  EXPECT_TRUE(s.heard_message(WM_GETTEXT));
}

TEST(MessageWindow, WindowAndClassGoOnEveryPath) {
  struct Path {
    const char* name;
    std::function<void(Subject&)> end;
    bool handler_hears_the_end;  // only when the system, not the owner, ends the window
  };
  // In the first four rows the owner lets go of the window, the fourth time from within the
  // handler, and WM_DESTROY must not be heard. In the last two the window is destroyed past its
  // owner, which must notice and become empty.
  const Path paths[] = {
      {"the owner goes", [](Subject& s) { MessageWindow gone = std::move(s.window); }, false},
      {"reset", [](Subject& s) { s.window.reset(); }, false},
      {"another window assigned in its place", [](Subject& s) { s.window = MessageWindow(); }, false},
      {"the handler resets its own window", [](Subject& s) { SendMessageW(s.window.get(), kResetSelf, 0, 0); }, false},
      {"destroyed behind the owner's back", [](Subject& s) { DestroyWindow(s.window.get()); }, true},
      {"closed", [](Subject& s) { SendMessageW(s.window.get(), WM_CLOSE, 0, 0); }, true},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    HWND raw = nullptr;
    {
      // The Subject goes at the end of this block. The checks inside are about the window alone,
      // those after it about what could stay behind, such as the class.
      Subject s;
      ASSERT_TRUE(s.open().ok());
      raw = s.window.get();
      path.end(s);
      EXPECT_FALSE(IsWindow(raw));
      EXPECT_FALSE(s.window) << "the owner still holds a window that is gone";
      EXPECT_EQ(s.heard_message(WM_DESTROY), path.handler_hears_the_end);
    }
    EXPECT_FALSE(class_registered(kClass));
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, kClass, nullptr), nullptr);
  }
}

TEST(MessageWindow, WindowsOfOneNameShareTheClassUntilTheLastGoes) {
  Subject first, second;
  ASSERT_TRUE(first.open().ok());
  ASSERT_TRUE(second.open().ok());
  first.window.reset();
  // The second window still uses the class, so the end of the first must not unregister it.
  EXPECT_TRUE(class_registered(kClass));
  EXPECT_EQ(SendMessageW(second.window.get(), kPing, 1, 0), 2);
  second.window.reset();
  EXPECT_FALSE(class_registered(kClass));

  Subject third;
  ASSERT_TRUE(third.open().ok()) << "the class is registered anew";
  EXPECT_EQ(SendMessageW(third.window.get(), kPing, 2, 0), 3);
}

// FALSE is an answer to WM_NCCREATE, unlike nullopt, and makes the system give up the creation.
// The class is needed before a window can be made, so the failing path has to take it back.
TEST(MessageWindow, RefusedCreationFailsAndLeavesNoClass) {
  auto made = MessageWindow::create(kClass, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_NCCREATE) return FALSE;
    return std::nullopt;
  });
  EXPECT_FALSE(made.ok());
  EXPECT_FALSE(class_registered(kClass));
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, kClass, nullptr), nullptr);
}

TEST(MessageWindow, OnlyTheHiddenTopLevelKindHearsBroadcasts) {
  // With no buffer the call returns the size needed, which is 0 when the variable is not set.
  if (under_wine() && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0)
    GTEST_SKIP() << "wine has no top-level windows without a display";
  Subject top, only;
  ASSERT_TRUE(top.open(kClass, MessageWindowKind::HiddenTopLevel).ok());
  ASSERT_TRUE(only.open(L"QuorixTestMessageOnlyWindow").ok());
  // FindWindowW searches top-level windows only, so finding this one shows its kind.
  EXPECT_EQ(FindWindowW(kClass, nullptr), top.window.get());
  EXPECT_FALSE(IsWindowVisible(top.window.get()));

  const UINT broadcast = RegisterWindowMessageW(L"QuorixTestBroadcast");
  DWORD_PTR answer = 0;
  // The timeout of 2000 ms counts for each window, and hung ones are given up, so another program
  // cannot block the test for good. The message is sent, not posted, so no pump() is needed before
  // the checks.
  SendMessageTimeoutW(HWND_BROADCAST, broadcast, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer);
  EXPECT_TRUE(top.heard_message(broadcast));
  EXPECT_FALSE(only.heard_message(broadcast));
}

}  // namespace
}  // namespace quorix::win
