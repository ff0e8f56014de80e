#include "tessel/core/platform/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/error.h"
#include "tessel/core/platform/file_error.h"
#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

std::vector<std::string> ReadAll(const std::filesystem::path& file, LineRules rules = {}) {
  LineReader reader(file, rules);
  std::vector<std::string> lines;
  while (!reader.AtEndOfStream()) lines.emplace_back(reader.ReadLine());
  return lines;
}

TEST(LineReaderTest, SplitsAtLineFeedsAndDropsTheCrBeforeThem) {
  const struct {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\nb", {"a\r", "b"}},  // one CR goes with the LF
      {"a\rb\n", {"a\rb"}},        // a lone CR is no line end
      {"\n\n", {"", ""}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},  // single bytes, NUL included
  };
  test_support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    EXPECT_EQ(ReadAll(dir.Write("f.txt", c.content)), c.lines);
  }
}

TEST(LineReaderTest, LoneCrEndsALineWhenTheRulesSaySo) {
  const struct {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\rb\r", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\nb\n", {"a", "b"}},  // CR LF is one line end
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r", {""}},
      {"a\r\r\n", {"a", ""}},
  };
  test_support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    EXPECT_EQ(ReadAll(dir.Write("f.txt", c.content), {.lone_cr_ends_line = true}), c.lines);
  }
  // A CR LF split between two reads of the file is still one line end.
  const std::string first(64 * 1024 - 1, 'x');
  EXPECT_EQ(ReadAll(dir.Write("split.txt", first + "\r\nnext"), {.lone_cr_ends_line = true}),
            (std::vector<std::string>{first, "next"}));
}

TEST(LineReaderTest, ALineLongerThanTheBoundThrowsAtOnce) {
  test_support::TempDir dir;
  const LineRules rules{.max_line_length = 8};
  EXPECT_EQ(ReadAll(dir.Write("ok.txt", "12345678\r\n12345678"), rules),
            (std::vector<std::string>{"12345678", "12345678"}));
  for (const std::string content : {"123456789\n", "123456789", "ok\n123456789\n"}) {
    SCOPED_TRACE(content);
    try {
      ReadAll(dir.Write("long.txt", content), rules);
      ADD_FAILURE() << "read a line past the bound";
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number, kErrLineTooLong);
      EXPECT_EQ(e.description, "Line too long");
    }
  }
  // An endless file without line ends: ends after the bound, not at the end of memory.
  LineReader zeros("/dev/zero", {.max_line_length = 100'000});
  EXPECT_THROW(zeros.ReadLine(), automation::Error);
}

TEST(LineReaderTest, ReadsLinesLongerThanItsBufferAndManyLines) {
  test_support::TempDir dir;
  std::string long_line(200'000, 'x');
  std::string content = long_line + "\r\n";
  std::vector<std::string> expected = {long_line};
  for (int i = 0; i < 20'000; ++i) {
    expected.push_back(std::to_string(i));
    content += expected.back() + "\n";
  }
  EXPECT_EQ(ReadAll(dir.Write("big.txt", content)), expected);
}

TEST(LineReaderTest, OpenFailuresAreFileErrors) {
  test_support::TempDir dir;
  try {
    LineReader reader(dir.path() / "missing.txt");
    FAIL() << "opened a missing file";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number, automation::kErrFileNotFound);
    EXPECT_EQ(e.description, "File not found");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.txt"));
}

TEST(LineReaderTest, ReadingPastTheEndOrAFolderThrows) {
  test_support::TempDir dir;
  LineReader reader(dir.Write("one.txt", "only\n"));
  EXPECT_EQ(reader.ReadLine(), "only");
  EXPECT_TRUE(reader.AtEndOfStream());
  try {
    reader.ReadLine();
    FAIL() << "read past the end";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number, kErrInputPastEndOfFile);
  }

  LineReader folder(dir.path());  // opens on Linux, but cannot be read
  EXPECT_THROW(folder.AtEndOfStream(), automation::Error);
}

TEST(LineReaderTest, CloseEndsTheStream) {
  test_support::TempDir dir;
  LineReader reader(dir.Write("two.txt", "a\nb\n"));
  EXPECT_EQ(reader.ReadLine(), "a");
  reader.Close();
  EXPECT_TRUE(reader.AtEndOfStream());
  reader.Close();
}

}  // namespace
}  // namespace tessel
