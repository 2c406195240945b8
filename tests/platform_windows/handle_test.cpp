/*
 * Checks the owners of kernel handles and windows by asking the system whether the raw handle
 * still lives after its owner was moved, closed, released or destroyed. The tests keep the raw
 * value beside the owner, since an emptied owner can no longer name it.
 */
#include <gtest/gtest.h>

#include "platform/windows/handle.h"

using namespace quorix::win;

namespace {

bool is_open(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

TEST(Handle, ClosedWhenItsOwnerGoesAndHandedOnByMoving) {
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    KernelHandle first(raw);
    KernelHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));
}

TEST(Handle, TheKernelsTwoFailureValuesHoldNothing) {
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, CreateEventW with null, so both count
  // as empty.
  EXPECT_FALSE(KernelHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(KernelHandle(nullptr));
  KernelHandle none(INVALID_HANDLE_VALUE);
  EXPECT_TRUE(none.close()) << "closing nothing is no failure";
}

TEST(Handle, CloseReportsAndReleaseKeepsOpen) {
  KernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE raw = event.get();
  EXPECT_TRUE(event.close());
  EXPECT_FALSE(event);
  EXPECT_FALSE(is_open(raw));

  KernelHandle kept(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  raw = kept.release();
  EXPECT_FALSE(kept);
  EXPECT_TRUE(is_open(raw));
  // After release() nobody owns the handle, so the test closes it.
  CloseHandle(raw);
}

TEST(Handle, WindowDestroyedWhenItsOwnerGoes) {
  HWND raw = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    WindowHandle owner(raw);
    EXPECT_TRUE(IsWindow(raw));
  }
  EXPECT_FALSE(IsWindow(raw));
}

}  // namespace
