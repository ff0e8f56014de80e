#include "tessel/core/download/start.h"

#include <gtest/gtest.h>

#include "automation/testing_env.h"
#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

TEST(CommandLineTest, ArgumentsJoinedBySingleSpacesKeptExactly) {
  struct Row {
    std::vector<const char*> argv;
    std::string line;
  };
  const Row rows[] = {
      {{"tessel"}, ""},
      {{"tessel", "image.hex"}, "image.hex"},
      {{"tessel", "\"my image.hex\""}, "\"my image.hex\""},
      {{"tessel", "my", "image.hex"}, "my image.hex"},
      {{"tessel", " padded ", "", "x"}, " padded   x"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CommandLine(static_cast<int>(r.argv.size()), r.argv.data()), r.line) << r.line;
  }
}

TEST(CreateCANComm1Test, FailsWithTheLoadersErrorWhenTheComponentIsMissing) {
  automation::IsolatedRegistry registry;  // nothing registered
  test_support::TempDir dir;
  const std::filesystem::path self = dir.path() / "self";
  std::filesystem::create_symlink(dir.Write("bin/tessel", ""), self);
  const auto control = CreateCANComm1(self);
  ASSERT_FALSE(control.ok());
  EXPECT_NE(control.error().number, 0);
  EXPECT_FALSE(control.error().description.empty());
}

}  // namespace
}  // namespace tessel
