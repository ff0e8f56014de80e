// The HEX file as the whole tessel program takes it: read once, so that a file rebuilt during
// the download changes nothing on the bus; FIFOs; endless input that ends at once as invalid,
// with bounded memory; and the notices on standard error beside the log.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/boot_image.h"
#include "tests/support/child_process.h"
#include "tests/support/programs.h"
#include "tests/support/sanitizer.h"
#include "tests/support/tessel_fixture.h"

namespace {

namespace fs = std::filesystem;
using test_support::ChildProcess;
using test_support::Image;
using test_support::ParseIntelHex;
using test_support::ReadFile;
using test_support::Region;
using ::testing::HasSubstr;

using HexFileInputTest = test_support::TesselFixture;

constexpr const char* kNoPort = "/nonexistent/port";  // shows whether a port was opened

Image RandomImage(uint32_t size, unsigned seed) {
  std::mt19937 random(seed);
  Image image;
  for (uint32_t a = 0; a < size; ++a) image[a] = static_cast<uint8_t>(random());
  return image;
}

// Writes `text` into the FIFO `path` from a thread of its own; the FIFO's open waits for the
// reader. Join releases a writer that no reader ever came for.
class FifoWriter {
 public:
  FifoWriter(const fs::path& path, std::string text) : path_(path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    thread_ = std::thread([this, text = std::move(text)] {
      const int fd = open(path_.c_str(), O_WRONLY);
      for (size_t at = 0; fd >= 0 && at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n <= 0) break;  // the reader has gone
        at += static_cast<size_t>(n);
      }
      if (fd >= 0) close(fd);
    });
  }
  ~FifoWriter() {
    // A reader that opens and closes at once lets a writer still waiting in open go on.
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    thread_.join();
  }

 private:
  fs::path path_;
  std::thread thread_;
};

// The file is replaced or rewritten while its bytes go on the bus: the target gets exactly the
// validated file, and the download ends complete.
TEST_F(HexFileInputTest, FileChangedDuringTheDownloadChangesNothingOnTheBus) {
  const Image validated = RandomImage(0x4000, 1);
  const Image rebuilt = RandomImage(0x4000, 2);
  const std::vector<Region> regions = {{0, 0x4000, 8, 512}};
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"replaced by mv",
       [&](const fs::path& f) {
         std::ofstream(f.string() + ".new", std::ios::binary) << test_support::IntelHex(rebuilt);
         fs::rename(f.string() + ".new", f);
       }},
      {"rewritten in place",
       [&](const fs::path& f) {
         std::ofstream(f, std::ios::binary | std::ios::in) << test_support::IntelHex(rebuilt);
       }},
      {"rewritten as an invalid file",
       [&](const fs::path& f) { std::ofstream(f, std::ios::binary) << "half a file\n:1000"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSettings(regions);
    WriteHex("app.hex", validated);
    const std::string port = StartNexosim();
    ChildProcess tessel(test_support::TesselOptions(program(), port, {"app.hex"}, work(), false));
    const std::string so_far = tessel.ReadUntil(
        [](const std::string& out) { return out.find("Writing memory") != std::string::npos; },
        kRunBound);
    c.change(program() / "app.hex");
    // 2,048 data frames take a second at the least; the change takes milliseconds.
    EXPECT_THAT(so_far, ::testing::Not(HasSubstr("Leaving the CAN bus")))
        << "the download ended before the file changed";
    ASSERT_EQ(tessel.Wait(kRunBound), 0) << tessel.output() << tessel.errors();
    EXPECT_EQ(NexosimVerdict(), 0) << summary_;
    EXPECT_EQ(ParseIntelHex(ReadFile(work() / "image.hex")), validated);
  }
}

TEST_F(HexFileInputTest, FifoIsReadOnceAndDownloads) {
  const Image image = RandomImage(0x800, 3);
  WriteSettings({{0, 0x800, 8, 64}});
  const FifoWriter writer(program() / "app.hex", test_support::IntelHex(image));
  const std::string port = StartNexosim();
  ASSERT_EQ(RunTessel(port, {"app.hex"}), 0) << output_ << errors_;
  EXPECT_EQ(NexosimVerdict(), 0) << summary_;
  EXPECT_EQ(ParseIntelHex(ReadFile(work() / "image.hex")), image);
}

// Input without end, or one line without end: invalid after the first 4096 characters, long
// before memory could grow with it.
TEST_F(HexFileInputTest, EndlessInputIsInvalidAtOnceWithBoundedMemory) {
  std::signal(SIGPIPE, SIG_IGN);  // the FIFO's writer sees its reader go
  WriteSettings({});
  std::ofstream(program() / "zeros.hex").close();
  fs::resize_file(program() / "zeros.hex", std::uintmax_t{8} << 30);  // 8 GB of NULs, sparse
  std::ofstream(program() / "oneline.hex", std::ios::binary) << std::string(8 << 20, 'A');
  const FifoWriter endless(program() / "endless.hex", std::string(256 << 20, ':'));
  for (const std::string file : {"/dev/zero", "zeros.hex", "oneline.hex", "endless.hex"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(RunTessel(kNoPort, {file}), 3) << output_ << errors_;
    EXPECT_THAT(output_, HasSubstr("Invalid HEX file..."));
    EXPECT_THAT(errors_, HasSubstr(": line 1: longer than 4096 characters."));
    if (test_support::kResidentMemoryMeasures) {
      EXPECT_LT(peak_anon_kb_, 32 * 1024) << "KB";
    }
  }
}

TEST_F(HexFileInputTest, NoticesOnStandardErrorSayWhatIsWrongOrLeftOut) {
  WriteSettings({});
  std::ofstream(program() / "bad.hex") << ":10000000000102030405060708090A0B0C0D0E0F77\n";
  EXPECT_EQ(RunTessel(kNoPort, {"bad.hex"}), 3);
  EXPECT_THAT(errors_, HasSubstr("Invalid HEX file \"" + (program() / "bad.hex").string() +
                                 "\": line 1: bad checksum."));
  EXPECT_EQ(RunTessel(kNoPort, {"missing.hex"}), 3);
  EXPECT_THAT(errors_, HasSubstr("\": no such file."));
  EXPECT_THAT(output_, ::testing::Not(HasSubstr("no such file")));  // not a log line

  // Valid, but nothing of it would be written: refused in the log, before any port opens.
  WriteHex("app.hex", RandomImage(0x100, 4));
  EXPECT_EQ(RunTessel(kNoPort, {"app.hex"}), 4);
  EXPECT_THAT(output_, HasSubstr("\tNothing to download, so no port is opened: \"" +
                                 (program() / "tessel.INI").string() +
                                 "\" sets no memory region (key mem_regions in [TESSEL]); the "
                                 "file holds 256 bytes at 0-FF.\n"));
  fs::remove(program() / "tessel.INI");
  EXPECT_EQ(RunTessel(kNoPort, {"app.hex"}), 4);
  EXPECT_THAT(output_, HasSubstr("no settings file \"" + (program() / "tessel.INI").string() +
                                 "\" was found"));
  EXPECT_THAT(output_, ::testing::Not(HasSubstr("Communications")));
}

}  // namespace
