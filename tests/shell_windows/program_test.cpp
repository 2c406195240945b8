// The built Windows program: the identity in its resources, and a run that
// ends when its window is closed.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellscalingapi.h>

#include <string>
#include <vector>

#include "core/app_context.h"

namespace quorix {
namespace {

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::wstring wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

std::wstring program_path() {
  std::string path = QUORIX_DESKTOP_EXE;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;  // the cross build's own path, seen from wine
  for (char& c : path)
    if (c == '/') c = '\\';
  return wide(path);
}

// The program's resources, loaded as data.
class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(program_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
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
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  ASSERT_GE(len, sizeof(Translation));
  wchar_t prefix[64];
  wsprintfW(prefix, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->code_page);
  const std::pair<const wchar_t*, std::string> expected[] = {
      {L"ProductName", context.config.product_name},   {L"FileDescription", context.config.product_name},
      {L"CompanyName", "ravuridi"},                     {L"FileVersion", context.config.version},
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
  auto word = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(group[at]) |
                                                                 static_cast<unsigned char>(group[at + 1]) << 8); };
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

// The process started from the built program; ended if a test leaves it running.
struct Child {
  PROCESS_INFORMATION info{};
  bool started = false;
  ~Child() {
    if (!started) return;
    if (WaitForSingleObject(info.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
};

HWND window_of(DWORD pid, const wchar_t* title) {
  for (HWND w = FindWindowExW(nullptr, nullptr, nullptr, title); w != nullptr;
       w = FindWindowExW(nullptr, w, nullptr, title)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid) return w;
  }
  return nullptr;
}

TEST(Program, ClosingItsWindowEndsItWithZero) {
  if (under_wine() && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0)
    GTEST_SKIP() << "wine has no top-level windows without a display";
  std::wstring path = program_path();
  std::wstring command = L"\"" + path + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  Child child;
  ASSERT_TRUE(CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &child.info))
      << GetLastError();
  child.started = true;

  // Its window, once shown.
  HWND window = nullptr;
  for (int i = 0; i < 300; ++i) {
    window = window_of(child.info.dwProcessId, L"Quorix AI");
    if (window != nullptr && IsWindowVisible(window)) break;
    window = nullptr;
    if (WaitForSingleObject(child.info.hProcess, 100) == WAIT_OBJECT_0) break;
  }
  ASSERT_NE(window, nullptr) << "the program showed no window \"Quorix AI\"";
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  if (!under_wine()) {
    // The manifest makes the program aware of each monitor's DPI (wine reports only its own process).
    PROCESS_DPI_AWARENESS awareness{};
    ASSERT_EQ(GetProcessDpiAwareness(child.info.hProcess, &awareness), S_OK);
    EXPECT_EQ(awareness, PROCESS_PER_MONITOR_DPI_AWARE);
  }

  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  ASSERT_EQ(WaitForSingleObject(child.info.hProcess, 30000), WAIT_OBJECT_0) << "still running after its window closed";
  DWORD code = 1234;
  ASSERT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace quorix
