// One owner for each kind of system handle: the handle is closed with its own
// function when the owner goes, on every path.
#pragma once

#include "platform/windows/win32.h"

#include <type_traits>
#include <utility>

namespace quorix::win {

// `Close` is a function object that closes a T and says whether it could.
template <class T, class Close>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T handle) : h_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  T get() const { return h_; }
  explicit operator bool() const { return held(h_); }
  // Gives the handle up without closing it.
  T release() { return std::exchange(h_, T{}); }
  void reset(T handle = T{}) {
    if (held(h_)) Close{}(h_);
    h_ = handle;
  }
  // Closes the handle now; false when closing failed (GetLastError says why).
  bool close() {
    bool ok = !held(h_) || Close{}(h_);
    h_ = T{};
    return ok;
  }

 private:
  // Kernel calls answer failure with null or with INVALID_HANDLE_VALUE.
  static bool held(T h) {
    if constexpr (std::is_same_v<T, HANDLE>) return h != nullptr && h != INVALID_HANDLE_VALUE;
    else return h != nullptr;
  }
  T h_{};
};

struct CloseKernelHandle {
  bool operator()(HANDLE h) const { return CloseHandle(h) != FALSE; }
};
struct DestroyIconHandle {
  bool operator()(HICON h) const { return DestroyIcon(h) != FALSE; }
};
struct DestroyMenuHandle {
  bool operator()(HMENU h) const { return DestroyMenu(h) != FALSE; }
};
struct DeleteGdiObject {
  bool operator()(HGDIOBJ h) const { return DeleteObject(h) != FALSE; }
};
struct DestroyWindowHandle {
  bool operator()(HWND h) const { return DestroyWindow(h) != FALSE; }
};
struct FreeLocalMemory {
  bool operator()(void* p) const { return LocalFree(p) == nullptr; }
};

using KernelHandle = UniqueHandle<HANDLE, CloseKernelHandle>;  // files, processes, threads, events
using IconHandle = UniqueHandle<HICON, DestroyIconHandle>;
using MenuHandle = UniqueHandle<HMENU, DestroyMenuHandle>;
using BitmapHandle = UniqueHandle<HBITMAP, DeleteGdiObject>;
// A window; only the thread that created it can destroy it.
using WindowHandle = UniqueHandle<HWND, DestroyWindowHandle>;
using LocalMemory = UniqueHandle<void*, FreeLocalMemory>;  // what the system handed out with LocalAlloc

}  // namespace quorix::win
