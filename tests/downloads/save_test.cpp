/*
 * Tests saving text into the user's Downloads folder under a name that is cleaned first and
 * numbered when taken. The fixture points the process's profile variable at a fresh temporary
 * folder, so save_to_downloads, which gets only a name and the content, writes there; the tests
 * then compare the returned path and the bytes on disk. That variable is shared by the whole
 * process, so the profile must be set before a save starts. The FileNames tests call the naming
 * helpers directly and need no folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "downloads/names.h"
#include "downloads/save.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace quorix {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kSep = '\\';
void set_profile(const std::string* value) {
  if (value == nullptr) {
    SetEnvironmentVariableW(L"USERPROFILE", nullptr);
    return;
  }
  // The bytes are UTF-8. Passing them as a u8string makes the path convert them as such, not by
  // the system's code page, so a non-ASCII profile survives.
  std::wstring wide = fs::path(std::u8string(value->begin(), value->end())).wstring();
  SetEnvironmentVariableW(L"USERPROFILE", wide.c_str());
}
#else
constexpr char kSep = '/';
void set_profile(const std::string* value) {
  // Null removes the variable, while an empty string leaves it set but empty; the unusable-profile
  // test needs both states.
  if (value == nullptr) unsetenv("HOME");
  else setenv("HOME", value->c_str(), 1);
}
#endif

std::string utf8(const fs::path& p) {
  auto u = p.u8string();
  return std::string(u.begin(), u.end());
}
fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// Binary mode keeps line endings as they are on disk. A missing file also reads as "", so a test
// of an empty file has to check existence separately.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces an existing file, does not create parent folders and reports no error, so the folder
// must exist first.
void write_file(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary);
  out << content;
}

// A fresh profile folder for each test, set as the user's profile.
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    // The seed and the thread's hash can repeat from run to run, so the folder is emptied before
    // use. The counter keeps tests within one process apart.
    profile_ =
        fs::temp_directory_path() /
        ("quorix-save-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         std::to_string(counter++) + "-" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    fs::remove_all(profile_);
    fs::create_directories(profile_);
    // Downloads itself is not created here: a test that puts something in it first has to make it,
    // and the others leave that to the save.
    use_profile(utf8(profile_));
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the test.
    fs::remove_all(profile_, ec);
  }
  // Changes only the variable. downloads() and expected_path() still start from profile_, so they
  // do not follow a profile set here later.
  void use_profile(const std::string& value) {
    profile_text_ = value;
    set_profile(&profile_text_);
  }
  fs::path downloads() const { return profile_ / "Downloads"; }
  std::string expected_path(const std::string& name) const { return utf8(downloads()) + kSep + name; }

  fs::path profile_;
  std::string profile_text_;
};

// One save: the name asked for, what already lies in Downloads, and the name expected on disk.
struct NameCase {
  const char* suggested;
  std::vector<std::string> present;  // a trailing "/" makes a folder
  const char* written;
};

class SaveNameTest : public SaveTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SaveNameTest, WritesUnderTheFirstFreeCleanedName) {
  const auto& c = GetParam();
  fs::create_directories(downloads());
  for (const auto& name : c.present) {
    // "taken.md/" becomes a folder named taken.md, which must block the name just as a file does.
    if (!name.empty() && name.back() == '/')
      fs::create_directory(downloads() / from_utf8(name.substr(0, name.size() - 1)));
    else write_file(downloads() / from_utf8(name), "old " + name);
  }
  auto saved = save_to_downloads(c.suggested, "# Session\n");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), expected_path(c.written));
  EXPECT_EQ(read_file(from_utf8(saved.value())), "# Session\n");
  for (const auto& name : c.present)
    if (name.back() != '/') {
      // A taken name must be stepped past, never overwritten, so the older files keep their text.
      EXPECT_EQ(read_file(downloads() / from_utf8(name)), "old " + name);
    }
}

// Cleaning comes before the search for a free name: the last case turns into "_x_.md", finds it
// taken and gets " (1)". The number goes before the last dot, but a leading dot starts no
// extension, hence ".env (1)". An empty name and ".." stand for folders that exist already, so
// they are numbered even with nothing else present.
INSTANTIATE_TEST_SUITE_P(
    Names, SaveNameTest,
    ::testing::Values(NameCase{"Notes: 1/2?.md", {}, "Notes_ 1_2_.md"},
                      NameCase{"report.md", {"report.md"}, "report (1).md"},
                      NameCase{"report.md", {"report.md", "report (1).md"}, "report (2).md"},
                      NameCase{"a.b.c", {"a.b.c"}, "a.b (1).c"}, NameCase{".env", {".env"}, ".env (1)"},
                      NameCase{"notes", {"notes"}, "notes (1)"}, NameCase{"", {}, " (1)"}, NameCase{"a\\b", {}, "a_b"},
                      NameCase{"..", {}, ". (1)."}, NameCase{"<a>|\"b\"*", {}, "_a___b__"},
                      NameCase{"taken.md", {"taken.md/"}, "taken (1).md"},
                      NameCase{"Résumé 履歴書.md", {"Résumé 履歴書.md"}, "Résumé 履歴書 (1).md"},
                      NameCase{"QZ\u202Etxt.exe", {}, "QZ_txt.exe"}, NameCase{"a\nb\x1b[31m\t.md", {}, "a_b_[31m_.md"},
                      NameCase{"\u2067x\u2069.md", {"_x_.md"}, "_x_ (1).md"}));

#ifndef _WIN32  // Windows drops trailing dots from file names itself
TEST_F(SaveTest, TrailingDotIsAnExtension) {
  fs::create_directories(downloads());
  write_file(downloads() / "report.", "x");
  auto saved = save_to_downloads("report.", "y");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), expected_path("report (1)."));
}
#endif

// In the broken UTF-8 case the cut-off E2 80 is kept, the whole sequence E2 80 AE (U+202E) becomes
// one underscore, and the lone C2 at the end is kept.
TEST(FileNames, CleaningAndSplitting) {
  struct Case {
    std::string name, cleaned;
  } cases[] = {
      {"\"*/:<>?\\|", "_________"},
      {" . é_-()[]'~ 履歴書 😀", " . é_-()[]'~ 履歴書 😀"},
      {std::string("\x01\x1f\x7f\t\r\n", 6), "______"},
      {"\u0080,\u009f,\u00a0,\u00ff", "_,_,\u00a0,\u00ff"},  // C1 controls go; the no-break space and ÿ stay
      {"\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069", "_________"},
      {"\u2029\u202f\u2065\u206a\u200f", "\u2029\u202f\u2065\u206a\u200f"},  // neighbours stay
      {"\xe2\x80\xe2\x80\xae\xc2", "\xe2\x80_\xc2"},                         // broken UTF-8 is copied around them
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.name), c.cleaned) << c.name;
  EXPECT_EQ(sanitize_file_name_char(U'é'), U'é');
  EXPECT_EQ(sanitize_file_name_char(U'|'), U'_');
  EXPECT_EQ(sanitize_file_name_char(U'\u202E'), U'_');
  EXPECT_EQ(sanitize_file_name_char(U'\u009B'), U'_');
  auto parts = split_file_name("report.");
  EXPECT_EQ(parts.stem, "report");
  EXPECT_EQ(parts.extension, ".");
  EXPECT_EQ(candidate_file_name("x.md", split_file_name("x.md"), 12, NameUnits::Utf8Bytes), "x (12).md");
}

// Here n counts repeats, not bytes: "é" 125 times is 250 bytes but 125 UTF-16 units.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The limit is 255 units including the suffix. " (1).md" takes 7 and leaves 248 for the stem; "
// (10).md" takes 8 and leaves 247. With "a" and two-byte letters, 123 letters make 247 bytes and
// one more would make 249, so the cut falls one byte short of the limit.
TEST(FileNames, NumberedNamesAreCutToFitWithoutSplittingACharacter) {
  struct Case {
    std::string stem;
    std::uint64_t n;
    NameUnits units;
    std::string expected_stem;
  } cases[] = {
      {repeat("a", 252), 1, NameUnits::Utf8Bytes, repeat("a", 248)},
      {repeat("a", 252), 10, NameUnits::Utf8Bytes, repeat("a", 247)},
      {repeat("a", 200), 1, NameUnits::Utf8Bytes, repeat("a", 200)},
      {"a" + repeat("é", 125), 1, NameUnits::Utf8Bytes, "a" + repeat("é", 123)},  // 247 bytes, not 248
      {repeat("😀", 63), 1, NameUnits::Utf8Bytes, repeat("😀", 62)},
      {"a" + repeat("é", 125), 1, NameUnits::Utf16, "a" + repeat("é", 125)},  // 126 units fit
      {repeat("履", 250), 1, NameUnits::Utf16, repeat("履", 248)},
      {"a" + repeat("😀", 124), 1, NameUnits::Utf16, "a" + repeat("😀", 123)},  // no half surrogate pair
  };
  for (const auto& c : cases) {
    const StemAndExtension parts{c.stem, ".md"};
    const std::string name = candidate_file_name(c.stem + ".md", parts, c.n, c.units);
    EXPECT_EQ(name, c.expected_stem + " (" + std::to_string(c.n) + ").md") << c.stem;
  }
  // The name itself is never changed.
  EXPECT_EQ(candidate_file_name(repeat("a", 300), {repeat("a", 300), ""}, 0, NameUnits::Utf8Bytes), repeat("a", 300));
}

TEST_F(SaveTest, ALongestNameStillGetsItsNumberedCopies) {
  const std::string name = std::string(252, 'n') + ".md";  // 255 characters, the longest a file system takes
  auto first = save_to_downloads(name, "1");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), expected_path(name));
  for (int n = 1; n <= 2; ++n) {
    auto copy = save_to_downloads(name, std::to_string(n + 1));
    ASSERT_TRUE(copy.ok()) << copy.error();
    // 248 letters and the 7 characters of " (1).md" make 255 again, so the copies are as long as
    // the original.
    EXPECT_EQ(copy.value(), expected_path(std::string(248, 'n') + " (" + std::to_string(n) + ").md"));
    EXPECT_EQ(read_file(from_utf8(copy.value())), std::to_string(n + 1));
  }
}

TEST_F(SaveTest, ContentIsWrittenByteForByte) {
  // The length is given because the text holds a NUL, at which a plain C string would end. Line
  // endings and the byte order mark must also pass through unchanged.
  const std::string content("line\r\nnext\n\xEF\xBB\xBF\0tail", 19);
  auto saved = save_to_downloads("bytes.md", content);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(read_file(from_utf8(saved.value())), content);

  auto empty = save_to_downloads("empty.md", "");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(fs::exists(from_utf8(empty.value())));
  EXPECT_EQ(fs::file_size(from_utf8(empty.value())), 0u);
}

TEST_F(SaveTest, MissingFoldersAreCreated) {
  // Neither "new", "user" nor Downloads exists yet, so the save has to create three levels.
  use_profile(utf8(profile_ / "new" / "user"));
  auto saved = save_to_downloads("a.md", "x");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(fs::exists(profile_ / "new" / "user" / "Downloads" / "a.md"));
}

TEST_F(SaveTest, UnusableProfileIsRefusedAndNothingIsCreated) {
  set_profile(nullptr);
  auto unset = save_to_downloads("a.md", "x");
  ASSERT_FALSE(unset.ok());
  EXPECT_EQ(unset.error(), "no user profile dir");

  for (const std::string value : {"", "relative-profile"}) {
    use_profile(value);
    auto saved = save_to_downloads("a.md", "x");
    ASSERT_FALSE(saved.ok()) << value;
    EXPECT_EQ(saved.error(), "no user profile dir");
  }
  // A relative profile would resolve against the working directory, so a stray folder would show
  // up there and not under profile_.
  EXPECT_FALSE(fs::exists("relative-profile"));
}

TEST_F(SaveTest, DownloadsThatIsAFileGivesTheSystemError) {
  write_file(downloads(), "not a folder");
  auto saved = save_to_downloads("a.md", "x");
  ASSERT_FALSE(saved.ok());
  // Only the form of the message is checked, as its wording and number differ between systems.
  EXPECT_NE(saved.error().find(" (os error "), std::string::npos) << saved.error();
  EXPECT_EQ(read_file(downloads()), "not a folder");
}

TEST_F(SaveTest, NameWithNulIsRefused) {
  auto saved = save_to_downloads(std::string("a\0b.md", 6), "x");
  ASSERT_FALSE(saved.ok());
  // A system call that stops at the NUL would have created a file named "a".
  EXPECT_FALSE(fs::exists(downloads() / "a"));
}

// The threads wait for one flag so that their saves overlap as much as possible and compete for
// the same names.
TEST_F(SaveTest, ConcurrentSavesOfOneNameNeverShareAFile) {
  constexpr int kWriters = 200;
  std::vector<std::string> paths(kWriters);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int i = 0; i < kWriters; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      auto saved = save_to_downloads("report.md", "writer " + std::to_string(i));
      // Each thread writes only its own element of a vector sized beforehand, so no lock is
      // needed; the joins come before the first read.
      paths[i] = saved.ok() ? saved.value() : "error: " + saved.error();
    });
  go = true;
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWriters));
  for (int i = 0; i < kWriters; ++i) {
    // Error texts would count as distinct entries too, so the size check alone does not prove that
    // the saves worked.
    ASSERT_EQ(paths[i].rfind("error", 0), std::string::npos) << paths[i];
    EXPECT_EQ(read_file(from_utf8(paths[i])), "writer " + std::to_string(i));
  }
  EXPECT_TRUE(distinct.count(expected_path("report.md")));
  // With no number skipped, 200 saves use report.md and the numbers 1 to 199.
  EXPECT_TRUE(distinct.count(expected_path("report (199).md")));
}

#ifndef _WIN32
// A dangling link looks absent to a check that follows links, and writing through it could create
// its target. The second link would lead to overwriting precious.md. Both names must count as
// taken, which leaves " (2)".
TEST_F(SaveTest, LinksInTheWayAreNeverFollowed) {
  fs::create_directories(downloads());
  fs::create_symlink(profile_ / "nowhere" / "target.md", downloads() / "report.md");  // dangling
  write_file(profile_ / "precious.md", "keep me");
  fs::create_symlink(profile_ / "precious.md", downloads() / "report (1).md");
  auto saved = save_to_downloads("report.md", "new");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), expected_path("report (2).md"));
  EXPECT_FALSE(fs::exists(profile_ / "nowhere"));
  EXPECT_EQ(read_file(profile_ / "precious.md"), "keep me");
}

TEST_F(SaveTest, FailedWriteLeavesNoFileBehind) {
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write fail with an error code, so this must come before the save.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Eight bytes let the file be created and begun before the write fails, so there is something to
  // remove.
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = save_to_downloads("big.md", std::string(4096, 'x'));
  // The limit and the handler hold for the whole process, so they are restored before the
  // assertions, which may leave the test early.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "File too large (os error 27)");
  EXPECT_FALSE(fs::exists(downloads() / "big.md"));
}
#endif

}  // namespace
}  // namespace quorix
