// Where installers are written and what becomes of them: the folders of
// earlier runs are removed at the next start, and on Linux without a usable
// home only a private temp folder of this user's own is used.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <functional>

#include "fake_app.h"
#include "fixtures.h"
#include "updater/install.h"
#include "updater/service.h"

namespace {

using namespace quorix::testing;

void make_file(const fs::path& p) {
  fs::create_directories(p.parent_path());
  write_file(p, "bytes");
}

TEST(UpdaterInstalls, EarlierInstallersAreRemovedAtTheNextStart) {
  TempDir dir;
  const fs::path installs = dir / "installs";
  make_file(installs / "install-Ab12Cd" / "quorix-update-installer");
  fs::create_directories(installs / "install-empty");
  make_file(installs / "notes.txt");
  make_file(installs / "kept" / "install-inner" / "file");
  make_file(dir / "outside" / "keep");
#ifndef _WIN32
  fs::create_directory_symlink(dir / "outside", installs / "install-link");
#endif

  FakeApp app;
  quorix::UpdaterHooks hooks;
  hooks.settings = quorix::updater_settings_from(app.context());
  hooks.settings->install_dir = installs.string();
  auto service = quorix::make_updater_service(app.context(), hooks);

  EXPECT_FALSE(fs::exists(installs / "install-Ab12Cd"));
  EXPECT_FALSE(fs::exists(installs / "install-empty"));
  // Nothing else: other files, folders of other names, and what a link leads to.
  EXPECT_TRUE(fs::exists(installs / "notes.txt"));
  EXPECT_TRUE(fs::exists(installs / "kept" / "install-inner" / "file"));
  EXPECT_TRUE(fs::exists(dir / "outside" / "keep"));
}

#ifndef _WIN32
// Sets an environment variable for one test, or removes it.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UpdaterInstalls, WithoutAHomeOnlyAPrivateTempFolderOfThisUsersIsUsed) {
  TempDir temp;
  EnvVar tmpdir("TMPDIR", temp.path().c_str()), home("HOME", nullptr), cache("XDG_CACHE_HOME", nullptr);
  const fs::path usual = temp / ("quorix-" + std::to_string(getuid()));
  auto mode_of = [](const fs::path& p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  };

  // Missing: made, for this user alone, and used from then on.
  auto made = quorix::updater::default_install_dir("app.id", true);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(made.value(), (usual / "app.id" / "updates").string());
  EXPECT_EQ(mode_of(usual), 0700u);
  auto again = quorix::updater::default_install_dir("app.id", false);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), made.value());

  // A folder of that name that is not private, or not a folder: never used.
  struct Case {
    const char* name;
    std::function<bool()> prepare;  // false: this machine cannot make the case
  } cases[] = {
      {"writable by others", [&] { return fs::permissions(usual, fs::perms::all), true; }},
      {"a link to a private folder",
       [&] {
         fs::remove_all(usual);
         fs::create_directory(temp / "elsewhere");
         fs::permissions(temp / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(temp / "elsewhere", usual);
         return true;
       }},
      {"somebody else's",
       [&] {
         fs::remove_all(usual);
         fs::create_directory(usual);
         fs::permissions(usual, fs::perms::owner_all);
         // Only root can give a folder away.
         return getuid() == 0 && chown(usual.c_str(), 65534, 65534) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.prepare()) {
      std::printf("not tried here: a temp folder %s\n", c.name);
      continue;
    }
    auto existing = quorix::updater::default_install_dir("app.id", false);
    EXPECT_FALSE(existing.ok()) << existing.value();
    auto fresh = quorix::updater::default_install_dir("app.id", true);
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    const fs::path base = fs::path(fresh.value()).parent_path().parent_path();
    EXPECT_NE(base, usual);
    EXPECT_EQ(base.parent_path(), temp.path());
    EXPECT_EQ(base.filename().string().rfind(usual.filename().string() + "-", 0), 0u) << base;
    EXPECT_EQ(mode_of(base), 0700u);
    EXPECT_NE(quorix::updater::default_install_dir("app.id", true).value(), fresh.value()) << "a fresh one each time";
  }
}
#endif

}  // namespace
