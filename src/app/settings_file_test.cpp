/*
 * Exercises the settings code against real files: where the path comes from, what a load accepts,
 * what a save writes, and what becomes of a file that does not load. Fixture tests build names
 * under a scratch directory, put text or an odd file there, call load_settings or save_settings,
 * then look at both the returned value and the disk. The recent-session helpers yield the same
 * entries as structs and as JSON, so parsed lists compare directly with built ones. Path
 * resolution, recent-session and normalising tests need no files, though one changes the process
 * environment and puts it back.
 */
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/testing/scratch_dir.h"
#include "domain/session/session_model.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Title, path and time all derive from `i`, so one equality check tells which entry survived and
// at which position: recent(3) is "Capture 3", "/captures/3.qtrace", 1700000003. Keep the formulas
// in step with recents_json and the loop in RecentSessionsTest.
RecentSession recent(int i) {
  return RecentSession{fmt::format("Capture {}", i), fmt::format("/captures/{}.qtrace", i),
                       static_cast<std::uint64_t>(1700000000 + i)};
}

// The JSON counterpart of recent(0) to recent(count - 1), in that order. Doubled braces are fmt's
// escape for a literal brace; {0} is used twice for the index and {1} once for the time. A count
// of 0 gives "[]".
std::string recents_json(int count) {
  std::string items;
  for (int i = 0; i < count; ++i) {
    // The comma goes before every item but the first, since JSON allows no trailing one.
    if (i > 0) items += ",";
    items += fmt::format(R"({{"title":"Capture {0}","path":"/captures/{0}.qtrace","openedAtEpoch":{1}}})", i,
                         1700000000 + i);
  }
  return "[" + items + "]";
}

// GoogleTest builds a new fixture object for each test, so each gets its own scratch_ and tests do
// not meet each other's files.
class SettingsFileTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works on paths in a
  // directory that was not made.
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
  // Only forms the name; creating the file or its parents is left to the caller or to the code
  // under test. MissingFileIsNoSettingsAndNoError depends on that.
  std::string path(const std::string& name) const { return scratch_.file(name); }
  // A settings file in a fresh directory holding `text`.
  std::string settings_with(const std::string& text) {
    // The name is fixed, so a table-driven test calling this in a loop replaces the previous
    // case's text, and two files cannot be held side by side this way.
    const std::string file = path("settings.json");
    write_file(file, text);
    return file;
  }

  testing::ScratchDir scratch_;
};

TEST(SettingsPathsTest, DataDirectoryComesFromXdgHomeOrAccount) {
  struct Case {
    SettingsEnvironment env;
    std::string directory;
  };
  // The inner braces fill SettingsEnvironment in field order: XDG value, $HOME, account home. The
  // second row shows that a trailing slash on the XDG value does not become a double slash in the
  // result.
  const std::vector<Case> cases = {
      {{"/xdg/data", "/home/ana", "/home/acct"}, "/xdg/data/morvane-works/quillon"},
      {{"/xdg/data/", "/home/ana", std::nullopt}, "/xdg/data/morvane-works/quillon"},
      // A relative or empty XDG_DATA_HOME is ignored.
      {{"xdg/data", "/home/ana", "/home/acct"}, "/home/ana/.local/share/morvane-works/quillon"},
      {{"", "/home/ana", "/home/acct"}, "/home/ana/.local/share/morvane-works/quillon"},
      // An empty HOME falls back to the password entry's home.
      {{std::nullopt, "", "/home/acct"}, "/home/acct/.local/share/morvane-works/quillon"},
      {{std::nullopt, std::nullopt, "/home/acct"}, "/home/acct/.local/share/morvane-works/quillon"},
      {{"relative", std::nullopt, std::nullopt}, "./morvane-works/quillon"},
  };
  for (const Case& c : cases) {
    const SettingsPaths paths = resolve_settings_paths(c.env);
    EXPECT_EQ(paths.directory, c.directory) << paths.directory;
    EXPECT_EQ(paths.file, c.directory + "/settings.json");
  }
}

// Changes a process-wide variable, so it must be restored at the end. The checks are EXPECT rather
// than ASSERT because an ASSERT would return early and skip the restore.
TEST(SettingsPathsTest, ProcessEnvironmentIsRead) {
  const char* old = ::getenv("XDG_DATA_HOME");
  // Copied because the pointer from getenv may no longer be valid after setenv. The optional also
  // keeps "unset" apart from "set but empty", which are restored differently.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_DATA_HOME", "/tmp/quillon-xdg", 1);
  EXPECT_EQ(resolve_settings_paths().file, "/tmp/quillon-xdg/morvane-works/quillon/settings.json");
  ::setenv("XDG_DATA_HOME", "not/absolute", 1);
  // Reading hands back the raw value, relative or not; it is resolve_settings_paths that ignores
  // it.
  const SettingsEnvironment env = read_settings_environment();
  EXPECT_EQ(env.xdg_data_home, std::optional<std::string>("not/absolute"));
  // Only the absence of the relative value is checked, as the fallback directory depends on the
  // home of whoever runs the test.
  EXPECT_EQ(resolve_settings_paths().file.find("not/absolute"), std::string::npos);
  if (saved) {
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

// Compares the file byte for byte, so key order, two-space indent and the missing final line feed
// are all fixed. Members not set here also pin their defaults, such as "language": "en" and
// "followTail": true.
TEST_F(SettingsFileTest, SavedFileHasTheTenKeysInOrderPrettyWithoutFinalLineFeed) {
  AppSettings settings;
  settings.theme = ThemeMode::System;
  settings.traceViewMode = TraceViewMode::RawUrbs;
  settings.snaplen = 4096;
  settings.recentSessions = {recent(1)};
  // Neither "nested" nor "dirs" exists yet, so the save has to create both levels.
  const std::string file = path("nested/dirs/settings.json");
  ASSERT_EQ(save_settings(file, settings), std::nullopt);
  EXPECT_EQ(read_file(file),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"theme\": \"system\",\n"
            "  \"language\": \"en\",\n"
            "  \"traceViewMode\": \"raw-urbs\",\n"
            "  \"showOscilloscope\": true,\n"
            "  \"followTail\": true,\n"
            "  \"leftSidebarOpen\": true,\n"
            "  \"snaplen\": 4096,\n"
            "  \"autoFixUsbmon\": false,\n"
            "  \"recentSessions\": [\n"
            "    {\n"
            "      \"title\": \"Capture 1\",\n"
            "      \"path\": \"/captures/1.qtrace\",\n"
            "      \"openedAtEpoch\": 1700000001\n"
            "    }\n"
            "  ]\n"
            "}");
  // Nothing but the file is left in the directory.
  std::vector<std::string> names;
  // A temporary file left over from the atomic replacement would show up as a second name.
  for (const auto& entry : fs::directory_iterator(path("nested/dirs"))) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});

  // The round trip gives back an equal value because these settings already lie within the
  // normalised bounds; otherwise the loaded copy would differ from the one passed in.
  const SettingsLoad back = load_settings(file);
  ASSERT_TRUE(back.settings.has_value());
  EXPECT_EQ(*back.settings, settings);
}

TEST_F(SettingsFileTest, SaveWritesTheNormalisedSettings) {
  AppSettings settings;
  // Each value breaks one rule: version 9 becomes 1, snaplen 1 rises to 64, tab plus space counts
  // as blank and becomes "en", and ten sessions are cut to eight.
  settings.schemaVersion = 9;
  settings.snaplen = 1;
  settings.language = "\t ";
  for (int i = 0; i < 10; ++i) settings.recentSessions.push_back(recent(i));
  const std::string file = path("settings.json");
  ASSERT_EQ(save_settings(file, settings), std::nullopt);
  // These values are looked up in the raw text because load_settings normalises too and would
  // report the same numbers for an unnormalised file. The comma in each searched string ends the
  // number, so 64 cannot match 640.
  const std::string text = read_file(file);
  EXPECT_NE(text.find("\"schemaVersion\": 1,"), std::string::npos);
  EXPECT_NE(text.find("\"snaplen\": 64,"), std::string::npos);
  EXPECT_NE(text.find("\"language\": \"en\","), std::string::npos);
  EXPECT_EQ(load_settings(file).settings->recentSessions.size(), 8u);
}

TEST_F(SettingsFileTest, LoadNormalisesAndDefaults) {
  struct Case {
    std::string text;
    std::uint64_t snaplen;
    std::string language;
  };
  // Expected snaplen and language follow each text; 65535 and "en" are the defaults for absent
  // keys. The snaplen rows sit around the bounds: 10 rises to 64, 64 and 65 stay, 1048575 stays,
  // 5000000 drops to 1048576.
  const std::vector<Case> cases = {
      {"{}", 65535, "en"},
      {R"({"snaplen":10})", 64, "en"},
      {R"({"snaplen":64})", 64, "en"},
      {R"({"snaplen":65})", 65, "en"},
      {R"({"snaplen":1048575})", 1048575, "en"},
      {R"({"snaplen":5000000})", 1048576, "en"},
      {R"({"language":"   "})", 65535, "en"},
      {R"({"language":""})", 65535, "en"},
      // Only a blank language is replaced; any other stays as written.
      {R"({"language":" zh-CN "})", 65535, " zh-CN "},
      {R"({"language":"EN"})", 65535, "EN"},
      // Unknown keys are ignored, an old schema version is brought to 1.
      {R"({"schemaVersion":0,"windowWidth":1280,"extra":{"a":[1,2]},"theme":"light"})", 65535, "en"},
  };
  for (const Case& c : cases) {
    const SettingsLoad loaded = load_settings(settings_with(c.text));
    // The streamed message is evaluated only when the assertion fails, so `error` is not
    // dereferenced after a successful load, when it is empty.
    ASSERT_TRUE(loaded.settings.has_value()) << c.text << ": " << loaded.error->display_text();
    EXPECT_EQ(loaded.settings->snaplen, c.snaplen) << c.text;
    EXPECT_EQ(loaded.settings->language, c.language) << c.text;
    EXPECT_EQ(loaded.settings->schemaVersion, 1u) << c.text;
  }
  // An empty object equals a default-constructed AppSettings, which also means that the defaults
  // pass through normalising unchanged.
  EXPECT_EQ(*load_settings(settings_with("{}")).settings, AppSettings{});
  EXPECT_EQ(load_settings(settings_with(R"({"theme":"light","x":1})")).settings->theme, ThemeMode::Light);
}

// The list is cut at its end and keeps its order: entries 0 to 7 stay, 8 and 9 go. As the list is
// kept newest first, the dropped ones are the oldest.
TEST_F(SettingsFileTest, TenRecentSessionsLoadAsTheFirstEight) {
  const SettingsLoad loaded = load_settings(settings_with(R"({"recentSessions":)" + recents_json(10) + "}"));
  ASSERT_TRUE(loaded.settings.has_value());
  ASSERT_EQ(loaded.settings->recentSessions.size(), 8u);
  EXPECT_EQ(loaded.settings->recentSessions.front(), recent(0));
  EXPECT_EQ(loaded.settings->recentSessions.back(), recent(7));
}

TEST_F(SettingsFileTest, MissingFileIsNoSettingsAndNoError) {
  const SettingsLoad loaded = load_settings(path("absent/settings.json"));
  EXPECT_TRUE(loaded.missing());
  // Loading must not create the directory as a side effect; that is left to the first save.
  EXPECT_FALSE(fs::exists(path("absent")));
}

TEST_F(SettingsFileTest, BadFilesAreReportedAndLeftByteIdentical) {
  struct Case {
    std::string text;
    SettingsError::Kind kind;
    std::string prefix;
  };
  // An empty file is malformed, unlike an absent one, which is no error at all. The last row holds
  // bytes that are not valid UTF-8 and is reported as Read, not Malformed.
  const std::vector<Case> cases = {
      // One recent entry lacking a required key spoils the whole file.
      {R"({"theme":"light","recentSessions":[{"title":"a","path":"/a.qtrace"}]})", SettingsError::Kind::Malformed,
       "Settings file is malformed: "},
      {R"({"snaplen":"big"})", SettingsError::Kind::Malformed, "Settings file is malformed: "},
      {R"({"theme":"sepia"})", SettingsError::Kind::Malformed, "Settings file is malformed: "},
      {"{\"theme\":", SettingsError::Kind::Malformed, "Settings file is malformed: "},
      {"", SettingsError::Kind::Malformed, "Settings file is malformed: "},
      {"{\"language\":\"\xff\xfe\"}", SettingsError::Kind::Read, "Could not read settings: "},
  };
  for (const Case& c : cases) {
    const std::string file = settings_with(c.text);
    const SettingsLoad loaded = load_settings(file);
    EXPECT_FALSE(loaded.settings.has_value()) << c.text;
    ASSERT_TRUE(loaded.error.has_value()) << c.text;
    EXPECT_EQ(loaded.error->kind, c.kind) << c.text;
    const std::string shown = loaded.error->display_text();
    // rfind with position 0 can match only at the start, so this is a starts-with test. The next
    // check then requires some detail after the prefix, without fixing the JSON reader's wording.
    EXPECT_EQ(shown.rfind(c.prefix, 0), 0u) << shown;
    EXPECT_GT(shown.size(), c.prefix.size()) << shown;
    EXPECT_EQ(read_file(file), c.text);
    // The backup is made by save_settings, not by loading, so a start-up that saves nothing leaves
    // the directory as it was.
    EXPECT_FALSE(fs::exists(settings_backup_path(file)));
  }
}

TEST_F(SettingsFileTest, UnreadablePathIsAReadError) {
  // A directory takes the settings file's name. Unlike the other things that do not load, it is
  // not moved aside: the save fails and no backup appears.
  fs::create_directories(path("settings.json"));
  const SettingsLoad loaded = load_settings(path("settings.json"));
  ASSERT_TRUE(loaded.error.has_value());
  EXPECT_EQ(loaded.error->kind, SettingsError::Kind::Read);
  // The capitalised text is the system's message for the failed read; the lower-case one expected
  // from the save below is the saving step's own.
  EXPECT_EQ(loaded.error->display_text(), "Could not read settings: Is a directory");
  // Saving reports the directory and leaves it alone.
  const std::optional<SettingsError> failed = save_settings(path("settings.json"), AppSettings{});
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->display_text(), "Could not save settings: is a directory");
  EXPECT_TRUE(fs::is_directory(path("settings.json")));
  EXPECT_FALSE(fs::exists(settings_backup_path(path("settings.json"))));
}

// What stands in the file's place when it is not a settings file: read
// without blocking or reading without end, refused as unreadable, and kept
// aside by the first save like a malformed file.
TEST_F(SettingsFileTest, FifoDeviceLinkAndHugeFileAreRefusedAndKeptAside) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string error;
  };
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends, so
  // a plain read would hang on either. The huge file has (1 << 20) + 1 = 1048577 bytes, one more
  // than 1 MB counted as 1048576.
  const std::vector<Case> cases = {
      {"fifo", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "Could not read settings: the settings file is not a regular file"},
      {"zero device", [](const std::string& f) { fs::create_symlink("/dev/zero", f); },
       "Could not read settings: the settings file is not a regular file"},
      {"huge file", [](const std::string& f) { write_file(f, std::string((1 << 20) + 1, ' ')); },
       "Could not read settings: the settings file is larger than 1 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory per case keeps one case's backup from being in the way of the next.
    const std::string dir = path(std::string("case-") + c.name);
    fs::create_directories(dir);
    const std::string file = dir + "/settings.json";
    c.make(file);
    struct stat before {};
    // An ASSERT inside `make` only leaves the lambda, so this check is what stops the test when
    // the object was not created. lstat describes a link itself rather than the device it points
    // to.
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);

    const SettingsLoad loaded = load_settings(file);
    ASSERT_TRUE(loaded.error.has_value());
    EXPECT_EQ(loaded.error->display_text(), c.error);

    AppSettings settings;
    settings.language = "de";
    ASSERT_EQ(save_settings(file, settings), std::nullopt);
    struct stat kept {};
    ASSERT_EQ(::lstat(settings_backup_path(file).c_str(), &kept), 0);
    // S_IFMT masks out the permission bits and leaves the file type: a FIFO must be kept as a FIFO
    // and the link as a link, not as a copy of what it leads to.
    EXPECT_EQ(kept.st_mode & S_IFMT, before.st_mode & S_IFMT);
    ASSERT_TRUE(load_settings(file).settings.has_value());
    // "de" is not the default, so it can only come from the file just saved.
    EXPECT_EQ(load_settings(file).settings->language, "de");
  }
}

TEST_F(SettingsFileTest, StartUpWarningSaysWhereTheBadFileWillBeKept) {
  // Neither path has to exist with a settings file in it: the notice is built from its two
  // arguments alone. The expected body spells out ".malformed" instead of calling
  // settings_backup_path, which pins the suffix itself.
  const SettingsPaths paths{path(""), path("settings.json")};
  const Notice notice = settings_load_notice(SettingsError{SettingsError::Kind::Malformed, "EOF at line 1"}, paths);
  EXPECT_EQ(notice.severity, NoticeSeverity::Warning);
  EXPECT_EQ(notice.title, "Settings could not be loaded");
  EXPECT_EQ(notice.body, "Settings file is malformed: EOF at line 1. Using defaults in memory; existing file was "
                         "preserved. It is kept as \"" +
                             paths.file + ".malformed\" when the settings are next saved.");
}

TEST_F(SettingsFileTest, FirstSaveKeepsAMalformedFileBesideItself) {
  // Well-formed JSON that still does not load, because the entry has no openedAtEpoch. Such a file
  // must be kept just like one with broken syntax.
  const std::string bad = R"({"recentSessions":[{"title":"lab","path":"/lab.qtrace"}]})";
  const std::string file = settings_with(bad);
  // An older backup is put in place first, to show that the newer bad file replaces it.
  write_file(settings_backup_path(file), "an older copy");

  AppSettings settings;
  settings.language = "de";
  ASSERT_EQ(save_settings(file, settings), std::nullopt);
  EXPECT_EQ(read_file(settings_backup_path(file)), bad);
  EXPECT_EQ(load_settings(file).settings->language, "de");

  // Once the file loads, later saves leave the kept copy alone.
  settings.language = "fr";
  ASSERT_EQ(save_settings(file, settings), std::nullopt);
  // Had the second save made a backup regardless, the "de" file would now stand here in place of
  // the bad one.
  EXPECT_EQ(read_file(settings_backup_path(file)), bad);
  EXPECT_EQ(load_settings(file).settings->language, "fr");
}

TEST_F(SettingsFileTest, SaveThatCannotKeepTheBadFileWritesNothing) {
  const std::string bad = "not json";
  const std::string file = settings_with(bad);
  // A file cannot be renamed over a directory, so this makes the keeping step fail while the
  // directory itself remains writable.
  fs::create_directories(settings_backup_path(file));  // the copy's name is taken by a directory
  const std::optional<SettingsError> failed = save_settings(file, AppSettings{});
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->kind, SettingsError::Kind::Write);
  EXPECT_EQ(failed->display_text().rfind("Could not save settings: could not keep the unreadable settings file", 0),
            0u)
      << failed->display_text();
  // Keeping comes before replacing. In the other order the only copy of the user's text would
  // already be gone when the backup fails.
  EXPECT_EQ(read_file(file), bad);
}

// A file we may write but not read cannot be copied; it is kept by a second
// name instead. Root reads everything, so this runs as an unprivileged user.
TEST_F(SettingsFileTest, WriteOnlyBadFileIsKeptByLink) {
  // The callback uses its own temporary directory and nothing of the fixture. It packs its
  // findings into one string, which is checked after it returns.
  const auto outcome = testing::run_unprivileged([] {
    char tmpl[] = "/tmp/quillon-settings-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return std::string("no dir");
    const std::string file = std::string(tmpl) + "/settings.json";
    testing::write_file(file, "secret but broken");
    ::chmod(file.c_str(), 0200);
    // stat needs no read permission on the file itself, so the inode number can be taken although
    // the mode is 0200.
    struct stat before {};
    ::stat(file.c_str(), &before);
    const SettingsLoad loaded = load_settings(file);
    const std::optional<SettingsError> failed = save_settings(file, AppSettings{});
    struct stat kept {};
    // The same inode number means the backup name refers to the very same file, not to a copy.
    // Replacing settings.json puts a new file under that name and leaves the old one reachable
    // through the link.
    const bool linked = ::stat(settings_backup_path(file).c_str(), &kept) == 0 && kept.st_ino == before.st_ino;
    const std::string text = testing::read_file(file);
    fs::remove_all(tmpl);
    // fmt prints the booleans as true or false. The last one tells whether the file now starts
    // like pretty JSON, so the full expected string reads: load refused, save succeeded, linked,
    // new file written.
    return fmt::format("{}|{}|{}|{}", loaded.error ? loaded.error->display_text() : "loaded",
                       failed ? failed->display_text() : "saved", linked, text.rfind("{\n", 0) == 0);
  });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, "Could not read settings: Permission denied|saved|true|true");
}

TEST_F(SettingsFileTest, UnwritableDirectoryGivesTheWarningAndKeepsTheValueInMemory) {
  struct Case {
    std::string name;
    std::function<std::string(const testing::ScratchDir&)> prepare;  // returns the settings file path
  };
  const std::vector<Case> cases = {
      {"directory cannot be created",
       [](const testing::ScratchDir& s) {
         // With a regular file as a path component, the directories below it cannot be created.
         write_file(s.file("blocker"), "a file where a directory should be");
         return s.file("blocker/quillon/settings.json");
       }},
      {"directory without write permission",
       [](const testing::ScratchDir& s) {
         fs::create_directories(s.file("locked"));
         write_file(s.file("locked/settings.json"), "{}");
         // Read and execute permission let the directory be listed and entered, but no entry can
         // be added or replaced. The "{}" in it loads, so no backup is called for and the write
         // itself is what fails.
         fs::permissions(s.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
         return s.file("locked/settings.json");
       }},
  };
  for (const Case& c : cases) {
    testing::ScratchDir scratch;
    const std::string file = c.prepare(scratch);
    SessionModel model = initial_session_state();
    model.settings.theme = ThemeMode::Light;
    remember_recent_session(model.settings, "Lab", "/lab.qtrace", 1700000000);
    // Taken after both changes and before persisting, so the last check shows that a failed save
    // neither reverts nor alters the settings in memory.
    const AppSettings changed = model.settings;
    persist_settings(model, SettingsPaths{fs::path(file).parent_path().string(), file});
    ASSERT_TRUE(model.notice.has_value()) << c.name;
    EXPECT_EQ(model.notice->severity, NoticeSeverity::Warning);
    EXPECT_EQ(model.notice->title, "Could not save settings");
    EXPECT_EQ(model.notice->body.rfind("Could not save settings: ", 0), 0u) << model.notice->body;
    EXPECT_EQ(model.settings, changed) << c.name;
  }
}

TEST_F(SettingsFileTest, SuccessfulPersistShowsNothing) {
  SessionModel model = initial_session_state();
  // A notice already on show must survive a successful save, since persist_settings replaces it
  // only on failure.
  model.notice = Notice{"Opened", "lab", NoticeSeverity::Success};
  // The scratch path serves as XDG_DATA_HOME, so the file lies in morvane-works/quillon below it,
  // directories that the save has to create.
  const SettingsPaths paths = resolve_settings_paths(SettingsEnvironment{scratch_.path().string(), {}, {}});
  persist_settings(model, paths);
  EXPECT_EQ(model.notice, (Notice{"Opened", "lab", NoticeSeverity::Success}));
  EXPECT_EQ(*load_settings(paths.file).settings, model.settings);
}

TEST(RecentSessionsTest, NewestFirstUniqueByExactPathAtMostEight) {
  AppSettings settings;
  // Counts down so that entry 0 is remembered last and ends up first, leaving the list as 0, 1, …
  // 7.
  for (int i = 7; i >= 0; --i) remember_recent_session(settings, fmt::format("Capture {}", i),
                                                       fmt::format("/captures/{}.qtrace", i),
                                                       static_cast<std::uint64_t>(1700000000 + i));
  ASSERT_EQ(settings.recentSessions.size(), 8u);
  EXPECT_EQ(settings.recentSessions.front(), recent(0));

  // Opening the same file again moves it to the front with the newer title and time.
  remember_recent_session(settings, "Renamed", "/captures/5.qtrace", 1800000000);
  ASSERT_EQ(settings.recentSessions.size(), 8u);
  // Entry 5 leaves its old place rather than being listed twice, so the order is now 5, 0, 1, 2,
  // 3, 4, 6, 7.
  EXPECT_EQ(settings.recentSessions.front(), (RecentSession{"Renamed", "/captures/5.qtrace", 1800000000}));
  EXPECT_EQ(std::count_if(settings.recentSessions.begin(), settings.recentSessions.end(),
                          [](const RecentSession& r) { return r.path == "/captures/5.qtrace"; }),
            1);

  // A ninth path drops the oldest; paths are compared byte for byte, not normalised.
  remember_recent_session(settings, "Same file, other spelling", "/captures//0.qtrace", 1800000001);
  ASSERT_EQ(settings.recentSessions.size(), 8u);
  EXPECT_EQ(settings.recentSessions[0].path, "/captures//0.qtrace");
  EXPECT_EQ(settings.recentSessions[1].path, "/captures/5.qtrace");
  EXPECT_EQ(settings.recentSessions[2], recent(0));
  // The new spelling pushed out entry 7, the last in the list. The order is now //0, 5, 0, 1, 2,
  // 3, 4, 6, with both spellings of capture 0 present.
  EXPECT_EQ(settings.recentSessions.back(), recent(6));
}

TEST(NormalizeSettingsTest, OnlyTheBoundedFieldsChange) {
  AppSettings in;
  in.schemaVersion = 3;
  in.theme = ThemeMode::Light;
  in.language = " ja";
  in.followTail = false;
  in.autoFixUsbmon = true;
  in.snaplen = 0;
  for (int i = 0; i < 9; ++i) in.recentSessions.push_back(recent(i));
  // Starting from a copy of the input and changing three fields makes the comparison cover the
  // rest as well: " ja" keeps its leading space, and the theme and both flags must come back
  // unchanged.
  AppSettings expected = in;
  expected.schemaVersion = 1;
  expected.snaplen = 64;
  // Nine entries went in, so dropping the last one, recent(8), leaves the eight that are kept.
  expected.recentSessions.pop_back();
  EXPECT_EQ(normalize_settings(in), expected);
  // The largest value the type holds must be brought down to the upper bound, just as 0 was raised
  // to the lower one.
  in.snaplen = UINT64_MAX;
  EXPECT_EQ(normalize_settings(in).snaplen, 1048576u);
  // Blank covers more than ASCII white space: these three UTF-8 bytes and a line feed together
  // still count as no language.
  in.language = "\xe3\x80\x80\n";  // ideographic space
  EXPECT_EQ(normalize_settings(in).language, "en");
}

}  // namespace
}  // namespace quillon
