/*
 * Exercises the lookup of INI values on small files that each test writes into its own temporary
 * folder. The usual path is one Profile::Read, then calls of GetPrivateProfileStringA on the
 * resulting Profile, with the answer compared as text. Other tests take a Profile that never had a
 * file, or files whose reading must throw. Lookups leave a trace in the Profile that Unasked
 * reports, so the last test does its lookups first and asks for the report afterwards.
 */
#include "tessel/core/settings/ini_io.h"

#include <gtest/gtest.h>

#include <string>

#include "automation/error.h"
#include "tessel/core/platform/file_error.h"
#include "tessel/core/test_support/temp_dir.h"

namespace tessel::INI_IO {
namespace {

// The order of the lines matters. In [TESSEL] commport=3 must win over the later 4, and over the 7
// in the second [tessel] block, while 9 belongs to [ other ]. The key late is found only if the
// search goes on into the second block.
constexpr const char* kFile =
    "; settings of the test\n"
    "[TESSEL]\n"
    "commport=3\n"
    "  BitRate  =  115200  \r\n"
    "double=\"quoted value\"\n"
    "single='x'\n"
    "mixed=\"x'\n"
    "inner=a\"b\"c\n"
    "lone=\"\n"
    "empty=\n"
    "; hidden=1\n"
    "   ;indented=1\n"
    "no separator line\n"
    "long=00000000000000000001234\n"
    "commport=4\n"
    "[ other ]\n"
    "commport=9\n"
    "only_other=1\n"
    "[tessel]\n"
    "late=5\n"
    "commport=7\n";

TEST(IniIoTest, AnswersLikeThePlatformCall) {
  test_support::TempDir dir;
  Profile file = Profile::Read(dir.Write("t.INI", kFile));
  const struct {
    const char* section;
    const char* key;
    std::string value;
  } cases[] = {
      {"TESSEL", "commport", "3"},           // the first match wins
      {"tessel", "COMMPORT", "3"},           // names without regard to case
      {"TESSEL", "bitrate", "115200"},       // blanks around key and value
      {"TESSEL", "double", "quoted value"},  // matching quotes go
      {"TESSEL", "single", "x"},
      {"TESSEL", "mixed", "\"x'"},  // quotes that do not match stay
      {"TESSEL", "inner", "a\"b\"c"},
      {"TESSEL", "lone", "\""},
      {"TESSEL", "empty", ""},
      {"TESSEL", "hidden", "default"},  // comments
      {"TESSEL", "indented", "default"},
      {"TESSEL", "no separator line", "default"},
      {"TESSEL", "long", "0000000000000000000"},  // 19 characters
      {"TESSEL", "only_other", "default"},        // another section's key
      {"OTHER", "commport", "9"},                 // blanks around a section name
      {"TESSEL", "late", "5"},                    // a section given twice
      {"MISSING", "commport", "default"},
      {"TESSEL", "missing", "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    // A size of 20 leaves 19 characters for the value, so long loses its final digits. A key that
    // is present but empty answers "", not "default"; the rows for empty and missing keep the two
    // apart.
    EXPECT_EQ(GetPrivateProfileStringA(c.section, c.key, "default", 20, file), c.value);
  }
}

TEST(IniIoTest, AFileThatCannotBeReadThrowsItsError) {
  test_support::TempDir dir;
  const struct {
    std::filesystem::path file;
    int32_t number;
  } cases[] = {
      {dir.path() / "none.INI", automation::kErrFileNotFound},
      {dir.path(), kErrPathFileAccess},  // a folder
      {dir.Write("long.INI", "[S]\nk=" + std::string(kMaxProfileLineLength, '1')), kErrLineTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      Profile::Read(c.file);
      // Reached only when Read returns without throwing. ADD_FAILURE does not leave the test, so
      // the remaining rows still run.
      ADD_FAILURE() << "read";
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number, c.number) << e.description;
    }
  }
}

TEST(IniIoTest, AnEmptyProfileGivesTheDefault) {
  // ReadSettings works on such an empty Profile when a missing file is to give the defaults.
  Profile none;
  EXPECT_EQ(GetPrivateProfileStringA("TESSEL", "commport", "2", 20, none), "2");
}

TEST(IniIoTest, ByteOrderMarkBeforeTheFirstSection) {
  test_support::TempDir dir;
  // EF BB BF is the UTF-8 byte order mark. Were it kept as part of the first line, the section
  // header would not be recognised and the answer would be the default 2 instead of 3.
  Profile file = Profile::Read(dir.Write("t.INI", "\xEF\xBB\xBF[TESSEL]\r\ncommport=3\r\n"));
  EXPECT_EQ(GetPrivateProfileStringA("TESSEL", "commport", "2", 20, file), "3");
}

TEST(IniIoTest, AnswerAndDefaultAreCutToTheBuffer) {
  test_support::TempDir dir;
  Profile file = Profile::Read(dir.Write("t.INI", "[S]\nk=\"abcdef\"\n"));
  // The size counts the terminating null, so 4 leaves three characters. The quotes go before the
  // cut; otherwise the answer would begin with a quote.
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", 4, file), "abc");
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", 1, file), "");
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", 0, file), "");
  EXPECT_EQ(GetPrivateProfileStringA("S", "none", "123456", 4, file), "123");
}

TEST(IniIoTest, NamesNoLookupAskedFor) {
  test_support::TempDir dir;
  Profile file = Profile::Read(dir.Write("t.INI",
                                         "stray=1\n"
                                         "[Tessel]\ncommport=3\nMem_Region=2\ncommport=4\n"
                                         "[TESSEL-REGION0]\nr_block=8\n"
                                         "[tessel]\nlate=1\n"
                                         "[Asked]\n"));
  GetPrivateProfileStringA("TESSEL", "COMMPORT", "", 20, file);
  // A lookup of a missing key still counts as asking for its section, so [Asked] is not reported
  // below.
  GetPrivateProfileStringA("asked", "missing", "", 20, file);
  GetPrivateProfileStringA("none", "missing", "", 20, file);
  const Profile::NeverAsked never = file.Unasked();
  EXPECT_EQ(never.keys_before_any_section, (std::vector<std::string>{"stray"}));
  // The section is reported as a whole; its key r_block does not appear again among the keys.
  EXPECT_EQ(never.sections, (std::vector<std::string>{"TESSEL-REGION0"}));
  // A section named twice is one, under its first spelling; a repeated key is not another.
  EXPECT_EQ(never.keys, (std::vector<std::pair<std::string, std::string>>{{"Tessel", "Mem_Region"},
                                                                          {"Tessel", "late"}}));
}

}  // namespace
}  // namespace tessel::INI_IO
