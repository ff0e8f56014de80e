/*
 * Tests the choice of settings file on a real directory tree in a temporary folder, so that links,
 * listings and file types are those of the file system. The fixture lays out a program, a link to
 * it and two configuration folders; the tests put settings files in the three places and compare
 * the path or lines that come back. Folders and environment values are passed as arguments, so the
 * environment of whoever runs the tests has no effect. UserConfigFolder is tested on plain
 * strings, without files.
 */
#include "tessel/core/settings/settings_file.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

// A program opt/bin/tessel named by the link `self`, with a user and a system folder of its own.
class SettingsFileTest : public ::testing::Test {
 protected:
  SettingsFileTest() {
    // The path that Write gives back becomes the link's target.
    fs::create_symlink(dir_.Write("opt/bin/tessel", ""), self());
    // A default ConfigFolders would look in the real /etc, so both folders are replaced.
    folders_ = {dir_.path() / "home/.config", dir_.path() / "etc"};
  }

  // The link lies in another folder than the program, so a lookup beside the link instead of its
  // target would fail the tests.
  fs::path self() const { return dir_.path() / "self"; }
  fs::path Beside() const { return dir_.path() / "opt/bin/tessel.INI"; }
  fs::path User() const { return dir_.path() / "home/.config/tessel/tessel.INI"; }
  fs::path System() const { return dir_.path() / "etc/tessel/tessel.INI"; }

  test_support::TempDir dir_;
  ConfigFolders folders_;
};

TEST_F(SettingsFileTest, CandidatesBesideTheProgramThenTheUsersThenTheSystems) {
  EXPECT_EQ(SettingsFileCandidates(self(), folders_),
            (std::vector<fs::path>{Beside(), User(), System()}));
  // Without a user folder the list is one shorter; no empty or relative path takes its place.
  EXPECT_EQ(SettingsFileCandidates(self(), {{}, dir_.path() / "etc"}),
            (std::vector<fs::path>{Beside(), System()}));
}

TEST_F(SettingsFileTest, TheFirstThatExistsIsRead) {
  struct Case {
    bool beside, user, system;
    const char* found;  // "beside", "user" or "system"
  };
  // Three places, each with or without a file, give 2 x 2 x 2 = 8 cases.
  const std::array<Case, 8> cases{{
      {false, false, false, "beside"},  // none: the first place, every key its default
      {true, false, false, "beside"},
      {false, true, false, "user"},
      {false, false, true, "system"},
      {true, true, false, "beside"},
      {true, false, true, "beside"},
      {false, true, true, "user"},
      {true, true, true, "beside"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "beside " << c.beside << ", user " << c.user << ", system " << c.system);
    for (const auto& [present, file] :
         {std::pair{c.beside, Beside()}, {c.user, User()}, {c.system, System()}}) {
      // The files of the case before are still there. Removing one that does not exist is no
      // error.
      fs::remove(file);
      if (present) dir_.Write(fs::relative(file, dir_.path()), "[TESSEL]\r\n");
    }
    const std::string found = c.found;
    const fs::path expected = found == "beside" ? Beside() : found == "user" ? User() : System();
    EXPECT_EQ(FindSettingsFile(self(), folders_), expected);
  }
}

TEST_F(SettingsFileTest, AFolderOfThatNameIsNoFile) {
  // A file written below tessel.INI makes that name a folder: it exists, but it is no regular
  // file, so the search goes on to the system's folder.
  dir_.Write("home/.config/tessel/tessel.INI/inside", "");
  dir_.Write(fs::relative(System(), dir_.path()), "[TESSEL]\r\n");
  EXPECT_EQ(FindSettingsFile(self(), folders_), System());
}

// tessel.ini where tessel.INI is looked for is never read: each such file is named.
TEST_F(SettingsFileTest, AFileWhoseNameDiffersOnlyInCaseIsNamedAsNotRead) {
  dir_.Write("home/.config/tessel/tessel.ini", "[TESSEL]\r\n");
  dir_.Write("etc/tessel/Tessel.INI", "[TESSEL]\r\n");
  // Not named in the lines: the comparison needs equal length, and ".bak" makes this name longer.
  dir_.Write("etc/tessel/tessel.INI.bak", "");
  // The exact name gives no line, and finding this file first does not keep the later folders from
  // being checked.
  dir_.Write("opt/bin/tessel.INI", "[TESSEL]\r\n");
  const auto line = [](const fs::path& file) {
    return "Settings file \"" + file.string() +
           "\" is not read: the name must be tessel.INI, in this letter case.";
  };
  // In the order of the lookup, the user's folder before the system's.
  const std::vector<std::string> lines = {line(dir_.path() / "home/.config/tessel/tessel.ini"),
                                          line(dir_.path() / "etc/tessel/Tessel.INI")};
  EXPECT_EQ(MisnamedSettingsFiles(self(), folders_), lines);
  EXPECT_EQ(ChooseSettingsFile("", nullptr, self(), folders_).passed_over, lines);
  // A file named by the user is all that is read: nothing else is looked for.
  EXPECT_TRUE(ChooseSettingsFile("/x/b.INI", nullptr, self(), folders_).passed_over.empty());
  fs::remove(dir_.path() / "home/.config/tessel/tessel.ini");
  fs::remove(dir_.path() / "etc/tessel/Tessel.INI");
  EXPECT_TRUE(MisnamedSettingsFiles(self(), folders_).empty());
}

// A file named by --settings or TESSEL_SETTINGS comes before the lookup order and must exist.
TEST_F(SettingsFileTest, ANamedFileComesFirst) {
  dir_.Write(fs::relative(Beside(), dir_.path()), "[TESSEL]\r\n");
  const fs::path before = fs::current_path();
  // Gives the relative name among the cases a known base. The working directory belongs to the
  // whole process, hence the restoring at the end.
  fs::current_path(dir_.path());
  // Read back rather than taken from dir_, as the system may report the folder with its links
  // resolved, and absolute() builds on that form.
  const fs::path here = fs::current_path();
  struct Case {
    std::string named;
    const char* environment;
    SettingsFileChoice choice;
  };
  // Nothing exists under /x: the choice only records that a missing file is a bad setting, and
  // leaves the check to the reader.
  const Case cases[] = {
      {"", nullptr, {Beside(), IfMissing::kDefaults, {}}},
      {"", "", {Beside(), IfMissing::kDefaults, {}}},
      {"/x/board1.INI", nullptr, {"/x/board1.INI", IfMissing::kBadSetting, {}}},
      {"", "/x/board2.INI", {"/x/board2.INI", IfMissing::kBadSetting, {}}},
      {"/x/board1.INI", "/x/board2.INI", {"/x/board1.INI", IfMissing::kBadSetting, {}}},
      {"rig/board1.INI", nullptr, {here / "rig/board1.INI", IfMissing::kBadSetting, {}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseSettingsFile(c.named, c.environment, self(), folders_), c.choice)
        << c.named << ", " << (c.environment ? c.environment : "(unset)");
  }
  fs::current_path(before);
}

TEST(UserConfigFolderTest, FromTheEnvironment) {
  // An empty folder stands for none.
  struct Case {
    const char* xdg_config_home;
    const char* home;
    const char* folder;
  };
  for (const Case& c : std::array<Case, 6>{{
           {"/x/config", "/home/u", "/x/config"},
           {nullptr, "/home/u", "/home/u/.config"},
           {"", "/home/u", "/home/u/.config"},
           {"relative/config", "/home/u", "/home/u/.config"},  // not absolute: ignored
           {nullptr, nullptr, ""},
           {nullptr, "", ""},
       }}) {
    EXPECT_EQ(UserConfigFolder(c.xdg_config_home, c.home), fs::path(c.folder))
        << (c.xdg_config_home ? c.xdg_config_home : "(unset)") << ", "
        << (c.home ? c.home : "(unset)");
  }
}

}  // namespace
}  // namespace tessel
