// The tree that cmake --install lays out from this build, in a temporary prefix: the files it
// holds, and the installed tessel downloading the installed example into the installed nexosim.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "automation/testing_env.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"
#include "tests/support/programs.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildOptions;
using test_support::ChildProcess;

constexpr std::chrono::milliseconds kBound{120000};

const std::set<std::string> kInstalledFiles = {
    "bin/nexosim",
    "bin/tessel",
    "include/tessel/automation/byte_array.h",
    "include/tessel/automation/class_loader.h",
    "include/tessel/automation/control.h",
    "include/tessel/automation/dispatch.h",
    "include/tessel/automation/dispatch_proxy.h",
    "include/tessel/automation/error.h",
    "include/tessel/automation/expected.h",
    "include/tessel/automation/guid.h",
    "include/tessel/automation/property_bag.h",
    "include/tessel/automation/variant.h",
    "include/tessel/talvex/talvex.h",
    "include/tessel/vireo/include/zantcan.h",
    "lib/tessel/libautomation.so",
    "lib/tessel/libtalvex.so",
    "lib/tessel/libvireo.so",
    "share/doc/tessel/README.md",
    "share/doc/tessel/changelog.gz",
    "share/doc/tessel/copyright",
    "share/doc/tessel/docs/performance.md",
    "share/doc/tessel/docs/reliability.md",
    "share/doc/tessel/docs/screenshot.png",
    "share/doc/tessel/docs/simulator.md",
    "share/doc/tessel/docs/tessel-inputs.md",
    "share/doc/tessel/docs/wire-protocol.md",
    "share/doc/tessel/examples/README.md",
    "share/doc/tessel/examples/sample.hex",
    "share/doc/tessel/examples/tessel.INI",
    "share/lintian/overrides/tessel",
    "share/man/man1/nexosim.1.gz",
    "share/man/man1/tessel.1.gz",
};

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() : prefix_(fs::path(root_.path()) / "prefix") {}

  // cmake --install of this build into the prefix; its exit status.
  int Install() {
    ChildProcess install(ChildOptions{
        {CMAKE_COMMAND, "--install", TESSEL_BUILD_DIR, "--prefix", prefix_.string()}, {}});
    const int status = install.Wait(kBound);
    EXPECT_EQ(status, 0) << install.output() << install.errors();
    return status;
  }

  // Every file under the prefix, by its path relative to it.
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(prefix_)) {
      if (!entry.is_directory()) files.insert(fs::relative(entry.path(), prefix_).string());
    }
    return files;
  }

  // The installed tessel downloads the installed example into the installed nexosim, with the
  // example settings in the user's configuration folder, work/config (the program's own folder
  // belongs to root once installed). The target must hold exactly the example's bytes.
  void DownloadTheExample() {
    const fs::path bin = prefix_ / "bin";
    const fs::path examples = prefix_ / "share/doc/tessel/examples";
    const automation::TempFolder work_folder;
    const fs::path work = work_folder.path();
    fs::create_directories(work / "config/tessel");
    fs::copy_file(examples / "tessel.INI", work / "config/tessel/tessel.INI");

    ChildProcess nexosim(ChildOptions{test_support::NexosimCommand(work, bin), {}});
    const std::string port = test_support::NexosimPort(nexosim);
    ASSERT_FALSE(port.empty()) << nexosim.errors();
    ChildProcess tessel(
        test_support::TesselOptions(bin, port, {(examples / "sample.hex").string()}, work, false));
    // A tessel that failed may never have opened the port, which nexosim would wait for.
    ASSERT_EQ(tessel.Wait(kBound), 0) << tessel.output() << tessel.errors();
    EXPECT_EQ(nexosim.Wait(kBound), 0) << nexosim.output();
    using test_support::ParseIntelHex;
    using test_support::ReadFile;
    EXPECT_EQ(ParseIntelHex(ReadFile(work / "image.hex")),
              ParseIntelHex(ReadFile(examples / "sample.hex")));
  }

  automation::TempFolder root_;
  fs::path prefix_;
};

TEST_F(InstallTest, HoldsExactlyTheProgramsLibrariesHeadersAndDocuments) {
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(Files(), kInstalledFiles);
}

TEST_F(InstallTest, DownloadsFromWhereTheTreeLiesAndAfterItMoved) {
  ASSERT_EQ(Install(), 0);
  // Nothing of the build tree is reached: its programs, libraries and settings are elsewhere.
  DownloadTheExample();
  const fs::path moved = fs::path(root_.path()) / "moved/elsewhere";
  fs::create_directories(moved.parent_path());
  fs::rename(prefix_, moved);
  prefix_ = moved;
  DownloadTheExample();
}

}  // namespace
