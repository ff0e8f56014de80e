// The tree that cmake --install lays out from this build, in a temporary prefix: the files it
// holds, the installed tessel downloading the installed example into the installed nexosim, and
// the installed README's host program built against the installed headers and library.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// The C++ block of the README's section on using the component from another program.
std::string ReadmeHost(const std::string& readme) {
  const size_t section = readme.find("## Using the component from another program");
  const size_t begin = readme.find("```c++\n", section);
  const size_t end = readme.find("```\n", begin + 1);
  if (section == std::string::npos || begin == std::string::npos || end == std::string::npos) {
    return "";
  }
  return readme.substr(begin + 7, end - begin - 7);
}

TEST_F(InstallTest, TheReadmeHostBuildsAgainstTheInstalledHeadersAndLibrary) {
  ASSERT_EQ(Install(), 0);
  const std::string host =
      ReadmeHost(test_support::ReadFile(prefix_ / "share/doc/tessel/README.md"));
  ASSERT_NE(host, "");
  const automation::TempFolder work_folder;
  const fs::path work = work_folder.path();
  std::ofstream(work / "host.cpp") << host;
  std::vector<std::string> command = {HOST_COMPILER};
  std::istringstream options(HOST_OPTIONS);
  for (std::string option; options >> option;) command.push_back(option);
  const std::string library_folder = (prefix_ / "lib/tessel").string();
  command.insert(command.end(),
                 {"-std=c++20", "-I" + (prefix_ / "include/tessel").string(),
                  (work / "host.cpp").string(), "-o", (work / "host").string(),
                  "-L" + library_folder, "-lautomation", "-Wl,-rpath," + library_folder});
  // The linker refuses a symbol the host needs and the library does not export.
  ChildProcess build(ChildOptions{command, {}});
  EXPECT_EQ(build.Wait(kBound), 0) << build.output() << build.errors();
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
