// The built Windows program: the identity in its resources, and its ways out,
// each of which ends it with 0 and takes its tray icon along.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellscalingapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "notification_area.h"

namespace quorix {
namespace {

using testing::under_wine;

std::wstring wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

// A program built here, as wine sees its path.
std::wstring built_path(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;  // the cross build's own path, seen from wine
  for (char& c : path)
    if (c == '/') c = '\\';
  return wide(path);
}

std::wstring program_path() { return built_path(QUORIX_DESKTOP_EXE); }
std::wstring page_call_program_path() { return built_path(QUORIX_PAGE_CALL_EXE); }

// The program's resources, loaded as data.
class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ =
        LoadLibraryExW(program_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load " << QUORIX_DESKTOP_EXE;
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  std::string bytes(const wchar_t* type, WORD id) {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const char* data = static_cast<const char*>(LockResource(loaded));
    return data ? std::string(data, SizeofResource(module_, found)) : std::string();
  }
  HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, VersionBlockCarriesTheConfiguredIdentity) {
  const AppContext context = build_app_context({});
  std::wstring path = program_path();
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  const SemVer& v = context.package.version;
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(v.minor, v.major)));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, v.patch)));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

  // The strings, under the language and code page that the block declares.
  struct Translation {
    WORD language, code_page;
  }* translation = nullptr;
  ASSERT_TRUE(
      VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  ASSERT_GE(len, sizeof(Translation));
  wchar_t prefix[64];
  wsprintfW(prefix, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->code_page);
  const std::pair<const wchar_t*, std::string> expected[] = {
      {L"ProductName", context.config.product_name},
      {L"FileDescription", context.config.product_name},
      {L"CompanyName", "ravuridi"},
      {L"FileVersion", context.config.version},
      {L"ProductVersion", context.config.version},
  };
  EXPECT_EQ(context.config.product_name, "Quorix AI");
  for (const auto& [key, text] : expected) {
    wchar_t* value = nullptr;
    std::wstring query = std::wstring(prefix) + key;
    ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &len)) << key;
    EXPECT_EQ(std::wstring(value), wide(text)) << key;
  }
}

TEST_F(ProgramResources, IconGroupHoldsSixImagesInOrder) {
  std::string group = bytes(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, 1);
  ASSERT_GE(group.size(), 6u);
  auto word = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(group[at]) | static_cast<unsigned char>(group[at + 1])
                                                                             << 8);
  };
  ASSERT_EQ(word(2), 1u);  // icons, not cursors
  const unsigned count = word(4);
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::vector<unsigned> sizes;
  for (unsigned i = 0; i < count; ++i) {
    std::size_t entry = 6 + 14 * i;
    unsigned width = static_cast<unsigned char>(group[entry]), height = static_cast<unsigned char>(group[entry + 1]);
    EXPECT_EQ(width, height);
    sizes.push_back(width == 0 ? 256 : width);
    EXPECT_EQ(word(entry + 6), 32u) << "bits per pixel of image " << i;
    EXPECT_FALSE(bytes(MAKEINTRESOURCEW(3) /* RT_ICON */, static_cast<WORD>(word(entry + 12))).empty());
  }
  EXPECT_EQ(sizes, (std::vector<unsigned>{32, 16, 24, 48, 64, 256}));
}

TEST_F(ProgramResources, ManifestAsksForCommonControlsSixAndPerMonitorDpi) {
  // Only a manifest of type 24 with id 1 is read when the program starts.
  std::string manifest = bytes(MAKEINTRESOURCEW(24), 1);
  ASSERT_FALSE(manifest.empty());
  for (const char* part : {R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")", ">true/pm</dpiAware>",
                           ">PerMonitorV2</dpiAwareness>"})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

// A process started from a built program; ended if a test leaves it running.
struct Child {
  PROCESS_INFORMATION info{};
  bool started = false;

  bool start(const std::wstring& path, const std::wstring& args = L"") {
    std::wstring command = L"\"" + path + L"\"" + (args.empty() ? L"" : L" " + args);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    started = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &info) != FALSE;
    return started;
  }
  // The exit code once it has ended within `ms`, or nothing.
  std::optional<DWORD> wait(DWORD ms) {
    if (WaitForSingleObject(info.hProcess, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 1234;
    GetExitCodeProcess(info.hProcess, &code);
    return code;
  }
  ~Child() {
    if (!started) return;
    if (WaitForSingleObject(info.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
};

HWND window_of(DWORD pid, const wchar_t* class_name, const wchar_t* title) {
  for (HWND w = FindWindowExW(nullptr, nullptr, class_name, title); w != nullptr;
       w = FindWindowExW(nullptr, w, class_name, title)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

// The visible window of `child`, waiting up to 30 s for it.
HWND wait_for_window(Child& child, const wchar_t* class_name, const wchar_t* title) {
  for (int i = 0; i < 300; ++i) {
    if (HWND w = window_of(child.info.dwProcessId, class_name, title)) return w;
    if (child.wait(100)) break;
  }
  return nullptr;
}

bool wine_without_display() { return under_wine() && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0; }

// The program's ways out, each watched from a stand-in for the notification
// area: the program adds its tray icon at start and must take it out again
// whichever way it ends, or the icon stays behind, dead, until the mouse
// passes over it.
class ProgramExit : public ::testing::Test {
 protected:
  using Request = testing::NotificationArea::Request;

  void SetUp() override {
    if (wine_without_display()) GTEST_SKIP() << "wine has no top-level windows without a display";
    if (!under_wine()) GTEST_SKIP() << "the stand-in notification area works with wine's shell only";
    area_ = std::make_unique<testing::NotificationArea>();
    ASSERT_TRUE(area_->in_front()) << "the stand-in notification area is not the one the system finds";
  }

  // The icon that the process `pid` added.
  std::optional<Request> icon_added_by(DWORD pid) {
    return area_->wait_for([&](const Request& r) { return r.message == NIM_ADD && r.pid == pid; });
  }
  // Whether the icon was taken out again (waiting a little for a process that is still ending).
  bool removed(const Request& icon) {
    return area_
        ->wait_for(
            [&](const Request& r) { return r.message == NIM_DELETE && r.owner == icon.owner && r.id == icon.id; },
            std::chrono::seconds(10))
        .has_value();
  }

  // Starts the program whose page makes `command` once set up; it must end
  // with 0 and take its icon along.
  void ends_with_zero_without_its_icon(Child& child, const std::wstring& command) {
    ASSERT_TRUE(child.start(page_call_program_path(), command)) << GetLastError();
    auto icon = icon_added_by(child.info.dwProcessId);
    ASSERT_TRUE(icon) << "the program added no tray icon";
    EXPECT_EQ(child.wait(30000), std::optional<DWORD>(0));
    EXPECT_TRUE(removed(*icon));
  }

  std::unique_ptr<testing::NotificationArea> area_;
};

TEST_F(ProgramExit, ClosingItsWindowEndsItWithZeroAndTakesItsTrayIconAlong) {
  Child child;
  ASSERT_TRUE(child.start(program_path())) << GetLastError();
  HWND window = wait_for_window(child, nullptr, L"Quorix AI");
  ASSERT_NE(window, nullptr) << "the program showed no window \"Quorix AI\"";
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  auto icon = icon_added_by(child.info.dwProcessId);
  ASSERT_TRUE(icon) << "the program added no tray icon";

  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(child.wait(30000), std::optional<DWORD>(0)) << "still running after its window closed";
  EXPECT_TRUE(removed(*icon));
}

TEST_F(ProgramExit, QuitFromTheTrayMenuEndsItWithZeroAndTakesItsTrayIconAlong) {
  Child child;
  ASSERT_TRUE(child.start(program_path())) << GetLastError();
  auto icon = icon_added_by(child.info.dwProcessId);
  ASSERT_TRUE(icon) << "the program added no tray icon";

  // A click on the icon, as the notification area reports it, opens the menu;
  // the keyboard picks its third item, "Quit Quorix AI".
  ASSERT_TRUE(PostMessageW(icon->owner, icon->callback_message, icon->id, WM_LBUTTONUP));
  HWND menu = wait_for_window(child, L"#32768", nullptr);
  ASSERT_NE(menu, nullptr) << "the tray menu did not open";
  for (WPARAM key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(menu, WM_KEYDOWN, key, 0);
  EXPECT_EQ(child.wait(30000), std::optional<DWORD>(0)) << "still running after \"Quit Quorix AI\"";
  EXPECT_TRUE(removed(*icon));
}

TEST_F(ProgramExit, ThePagesExitTakesTheTrayIconAlong) {
  Child child;
  ends_with_zero_without_its_icon(child, L"plugin:process|exit");
}

TEST_F(ProgramExit, ARestartTakesTheTrayIconAlongAndTheNewProgramAddsItsOwn) {
  Child child;
  ends_with_zero_without_its_icon(child, L"plugin:process|restart");
  if (HasFatalFailure()) return;

  // The new program: its own icon, taken out when it ends in turn.
  auto next = area_->wait_for(
      [&](const Request& r) { return r.message == NIM_ADD && r.pid != 0 && r.pid != child.info.dwProcessId; });
  ASSERT_TRUE(next) << "no new program added its icon after the restart";
  EXPECT_TRUE(removed(*next));
}

TEST_F(ProgramResources, ItsManifestMakesItAwareOfEachMonitorsDpi) {
  // The settings of the manifest the system reads when it starts the
  // program (its first), as the system reads them.
  ACTCTXW request{};
  request.cbSize = sizeof(request);
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  const std::wstring path = program_path();
  request.lpSource = path.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE context = CreateActCtxW(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE) << "no manifest: " << GetLastError();
  auto setting = [&](const wchar_t* name_space, const wchar_t* name) {
    wchar_t value[64] = {};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context, name_space, name, value, 64, &written))
      return L"(none: error " + std::to_wstring(GetLastError()) + L")";
    return std::wstring(value);
  };
  EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"), L"true/pm");
  EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"), L"PerMonitorV2");
  ReleaseActCtx(context);

  // What the system made of it; wine reports the awareness of its own process only.
  if (under_wine()) return;
  Child child;
  ASSERT_TRUE(child.start(program_path())) << GetLastError();
  ASSERT_NE(wait_for_window(child, nullptr, L"Quorix AI"), nullptr);
  PROCESS_DPI_AWARENESS awareness{};
  ASSERT_EQ(GetProcessDpiAwareness(child.info.hProcess, &awareness), S_OK);
  EXPECT_EQ(awareness, PROCESS_PER_MONITOR_DPI_AWARE);
}

}  // namespace
}  // namespace quorix
