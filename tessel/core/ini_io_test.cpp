/*
 * Checks the settings lookup against one sample file full of near misses, then against missing
 * files, a byte order mark and small buffer sizes. Each test writes to its own temporary folder,
 * and the defaults differ from the stored values, so a fallback cannot pass for a hit.
 */
#include "tessel/core/ini_io.h"

#include <gtest/gtest.h>

#include <string>

#include "tessel/core/test_support/temp_dir.h"

namespace tessel::INI_IO {
namespace {

// commport stands in four places with the values 3, 4, 9 and 7, so the answer tells which line was
// taken.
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
  const auto file = dir.Write("t.INI", kFile);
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
    // A size of 20 leaves 19 characters, which is why the long value loses its closing 1234.
    EXPECT_EQ(GetPrivateProfileStringA(c.section, c.key, "default", 20, file), c.value);
  }
}

TEST(IniIoTest, DefaultWhenTheFileIsMissingOrUnreadable) {
  test_support::TempDir dir;
  EXPECT_EQ(GetPrivateProfileStringA("TESSEL", "commport", "2", 20, dir.path() / "none.INI"), "2");
  // A folder in place of the file: the failure to read it must end in the default, not in an
  // exception.
  EXPECT_EQ(GetPrivateProfileStringA("TESSEL", "commport", "2", 20, dir.path()), "2");
}

TEST(IniIoTest, ByteOrderMarkBeforeTheFirstSection) {
  test_support::TempDir dir;
  // The escape \xBF ends at the bracket; a hexadecimal digit straight after it would be taken into
  // the escape.
  const auto file = dir.Write("t.INI", "\xEF\xBB\xBF[TESSEL]\r\ncommport=3\r\n");
  EXPECT_EQ(GetPrivateProfileStringA("TESSEL", "commport", "2", 20, file), "3");
}

TEST(IniIoTest, AnswerAndDefaultAreCutToTheBuffer) {
  test_support::TempDir dir;
  const auto file = dir.Write("t.INI", "[S]\nk=\"abcdef\"\n");
  // The quotes go before the cut: abcdef is cut to abc, whereas cutting first would leave the
  // opening quote in.
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", 4, file), "abc");
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", 1, file), "");
  // Size 0 has no room even for the terminating zero and must not wrap to an unlimited length.
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", 0, file), "");
  EXPECT_EQ(GetPrivateProfileStringA("S", "none", "123456", 4, file), "123");
}

}  // namespace
}  // namespace tessel::INI_IO
