// Capture exclusion in the Windows tests. On Windows the window keeps the
// affinity asked for, which the test reads back; wine keeps none and fails
// every call the same way, so there the test checks what was asked of the
// system, through a recorder in front of the call that passes it on.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "desktop/windows/window_flags.h"

#ifndef WDA_EXCLUDEFROMCAPTURE
#define WDA_EXCLUDEFROMCAPTURE 0x00000011
#endif

namespace quorix::testing {

// What wine's SetWindowDisplayAffinity (a stub) answers for any window and
// affinity: ERROR_NOT_ENOUGH_MEMORY.
inline const std::string kWineDisplayAffinityError = "Not enough memory. (os error 8)";

// Records each SetWindowDisplayAffinity call (window, affinity) while it lives.
class DisplayAffinityRecorder {
 public:
  using Call = std::pair<HWND, DWORD>;
  DisplayAffinityRecorder() { previous_ = replace_display_affinity_call(&record); }
  ~DisplayAffinityRecorder() { replace_display_affinity_call(previous_); }
  DisplayAffinityRecorder(const DisplayAffinityRecorder&) = delete;
  DisplayAffinityRecorder& operator=(const DisplayAffinityRecorder&) = delete;

  static std::vector<Call> take() {
    std::lock_guard<std::mutex> g(mu());
    return std::exchange(calls(), {});
  }

 private:
  static BOOL WINAPI record(HWND window, DWORD affinity) {
    {
      std::lock_guard<std::mutex> g(mu());
      calls().push_back({window, affinity});
    }
    return SetWindowDisplayAffinity(window, affinity);
  }
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<Call>& calls() {
    static std::vector<Call> c;
    return c;
  }
  DisplayAffinityCall previous_ = nullptr;
};

// Checks the answer to asking `window` to be kept out of captures: on
// Windows the window then has the affinity; under wine the answer is wine's error.
inline void expect_answer_to_capture_exclusion(HWND window, const Status& answer) {
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    EXPECT_EQ(answer.ok() ? std::string("(succeeded)") : answer.error(), kWineDisplayAffinityError);
    return;
  }
  ASSERT_TRUE(answer.ok()) << answer.error();
  DWORD affinity = 0;
  EXPECT_TRUE(GetWindowDisplayAffinity(window, &affinity));
  EXPECT_EQ(affinity, static_cast<DWORD>(WDA_EXCLUDEFROMCAPTURE));
}

}  // namespace quorix::testing
