// sweep_wine_prefixes.sh on a prefix whose test was killed: the prefix's server and services
// still run (a test's own end would have stopped them), and the sweep must end them all and
// leave the folder empty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/testing_env.h"
#include "tests/support/child_process.h"
#include "tests/windows/wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildOptions;
using test_support::ChildProcess;

constexpr std::chrono::milliseconds kBound{180000};

// The ids of the processes whose environment names a Wine prefix under `folder`.
std::vector<std::string> ProcessesOfPrefixesUnder(const fs::path& folder) {
  const std::string wanted = "WINEPREFIX=" + folder.string() + "/";
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(environ, variable, '\0');) {
      if (variable.rfind(wanted, 0) == 0) found.push_back(pid);
    }
  }
  return found;
}

TEST(SweepWinePrefixesTest, EndsTheServerAndServicesThatAKilledTestLeft) {
  if (const auto why = test_support::WinePrefix::WhyWineCannotRun()) GTEST_SKIP() << *why;
  automation::TempFolder folder;
  const fs::path prefix = fs::path(folder.path()) / "tessel-test-killed" / "prefix";
  fs::create_directory(prefix.parent_path());
  // A prefix booted as a test boots it, whose test then ended without a word.
  ChildProcess boot(ChildOptions{
      {"/bin/sh", "-c", "wineboot --init && wineserver -w && wineserver -p && wine cmd /c exit"},
      {{"WINEPREFIX", prefix.string()},
       {"WINEDEBUG", "-all"},
       {"WINEDLLOVERRIDES", "mscoree,mshtml="}}});
  ASSERT_EQ(boot.Wait(kBound), 0) << boot.errors();
  ASSERT_THAT(ProcessesOfPrefixesUnder(folder.path()), ::testing::Not(::testing::IsEmpty()))
      << "the booted prefix left no server running: nothing to sweep";

  ChildProcess sweep(ChildOptions{{SWEEP_SCRIPT, folder.path()}, {}});
  EXPECT_EQ(sweep.Wait(kBound), 0) << sweep.errors();
  EXPECT_THAT(ProcessesOfPrefixesUnder(folder.path()), ::testing::IsEmpty());
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
