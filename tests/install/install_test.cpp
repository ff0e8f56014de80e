// The tree that cmake --install lays out from this build, in a temporary prefix: the files it
// holds, the installed tessel downloading the installed example into the installed nexosim, and
// the installed README's host program built and run as the README says.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "automation/testing_env.h"
#include "tests/support/boot_image.h"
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
    "include/tessel/automation/record_layout.h",
    "include/tessel/automation/variant.h",
    "include/tessel/talvex/talvex.h",
    "include/tessel/vireo/include/zantcan.h",
    "lib/tessel/libautomation.so",
    "lib/tessel/libtalvex.so",
    "lib/tessel/libvireo.so",
    "share/doc/tessel/README.md",
    "share/doc/tessel/changelog.gz",
    "share/doc/tessel/copyright",
    "share/doc/tessel/docs/firmware.md",
    "share/doc/tessel/docs/performance.md",
    "share/doc/tessel/docs/reliability.md",
    "share/doc/tessel/docs/screenshot.png",
    "share/doc/tessel/docs/simulator.md",
    "share/doc/tessel/docs/target.md",
    "share/doc/tessel/docs/tessel-inputs.md",
    "share/doc/tessel/docs/wire-protocol.md",
    "share/doc/tessel/examples/README.md",
    "share/doc/tessel/examples/loader.INI",
    "share/doc/tessel/examples/sample.hex",
    "share/doc/tessel/examples/tessel.INI",
    "share/lintian/overrides/tessel",
    "share/man/man1/nexosim.1.gz",
    "share/man/man1/tessel.1.gz",
    "share/tessel/firmware/pic18f258-115200.hex",
    "share/tessel/firmware/pic18f258-19200.hex",
    "share/tessel/firmware/pic18f258-38400.hex",
    "share/tessel/firmware/pic18f258-57600.hex",
    "share/tessel/firmware/pic18f258-9600.hex",
    "share/tessel/firmware/pic18f258-loader-verdict.hex",
    "share/tessel/firmware/pic18f258-loader.hex",
    "share/tessel/firmware/pic18f458-115200.hex",
    "share/tessel/firmware/pic18f458-19200.hex",
    "share/tessel/firmware/pic18f458-38400.hex",
    "share/tessel/firmware/pic18f458-57600.hex",
    "share/tessel/firmware/pic18f458-9600.hex",
    "share/tessel/firmware/pic18f458-loader-verdict.hex",
    "share/tessel/firmware/pic18f458-loader.hex",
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

// The README's host of the component and the lines that build and run it, PREFIX standing for
// the tree; the C++ block is the first of its section.
struct HostExample {
  std::string source;
  std::vector<std::string> build;  // the g++ line, word by word
  std::vector<std::string> run;    // after TALVEX_COM2=...: ./host and its argument
};

HostExample ReadHostExample(const std::string& readme, const fs::path& prefix) {
  HostExample example;
  const size_t section = readme.find("## Using the component from another program");
  if (section == std::string::npos) return example;
  std::istringstream in(readme.substr(section));
  const auto words = [&](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) {
      for (size_t at; (at = word.find("PREFIX")) != std::string::npos;) {
        word.replace(at, 6, prefix.string());
      }
      out.push_back(word);
    }
    return out;
  };
  bool in_source = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "```c++" && example.source.empty()) {
      in_source = true;
    } else if (in_source && line == "```") {
      in_source = false;
    } else if (in_source) {
      example.source += line + "\n";
    } else if (!example.source.empty() && line.starts_with("g++ ")) {
      example.build = words(line);
    } else if (!example.build.empty() && line.starts_with("TALVEX_COM2=")) {
      example.run = words(line.substr(line.find(' ') + 1));
      break;
    }
  }
  return example;
}

// The installed README's host of the component, built as it says against the installed headers
// and library (with this build's compiler and options: a sanitizer build's library needs its run
// time in the program; the linker refuses a symbol the host needs and the library does not
// export) and run as it says: it sends its one message through nexosim.
TEST_F(InstallTest, TheReadmesHostBuildsAndRunsAsWritten) {
  ASSERT_EQ(Install(), 0);
  const HostExample example =
      ReadHostExample(test_support::ReadFile(prefix_ / "share/doc/tessel/README.md"), prefix_);
  ASSERT_FALSE(example.source.empty());
  ASSERT_GT(example.build.size(), 2u);
  ASSERT_EQ(example.build.front(), "g++");
  ASSERT_EQ(example.run.size(), 2u);
  const automation::TempFolder work_folder;
  const fs::path work = work_folder.path();
  std::ofstream(work / "host.cpp") << example.source;
  std::vector<std::string> command = {HOST_COMPILER, "-Wall", "-Wextra", "-Werror"};
  std::istringstream options(HOST_OPTIONS);
  for (std::string option; options >> option;) command.push_back(option);
  command.insert(command.end(), example.build.begin() + 1, example.build.end());
  ChildOptions build{command, {}};
  build.working_directory = work.string();
  ChildProcess compiler(build);
  ASSERT_EQ(compiler.Wait(kBound), 0) << compiler.output() << compiler.errors();

  ChildProcess nexosim(ChildOptions{
      {(prefix_ / "bin/nexosim").string(), "--exit-on-close", "--log", (work / "bus.log").string()},
      {}});
  const std::string port = test_support::NexosimPort(nexosim);
  ASSERT_FALSE(port.empty()) << nexosim.errors();
  ChildOptions run{{(work / example.run[0]).lexically_normal().string(), example.run[1]},
                   {{"TALVEX_COM2", port}}};
  run.working_directory = work.string();
  ChildProcess host(run);
  EXPECT_EQ(host.Wait(kBound), 0) << host.output() << host.errors();
  EXPECT_EQ(host.output(), "sent\n");
  nexosim.Wait(kBound);
  const std::vector<test_support::Frame> frames =
      test_support::ParseCandump(test_support::ReadFile(work / "bus.log"));
  ASSERT_EQ(frames.size(), 1u) << test_support::ReadFile(work / "bus.log");
  EXPECT_EQ(frames[0].id, 0x123u);
  EXPECT_EQ(frames[0].data, (std::vector<uint8_t>{0xAB, 0xCD}));
}

}  // namespace
