/*
 * Runs the download program's start procedure against a simulated device and hands tests the log
 * messages and CAN frames that result. A test first writes settings and a HEX file and adjusts the
 * buffer or front end, then calls Run, which builds the control and window if needed, and at last
 * reads Messages or Frames. The link in one temporary folder stands for the running program, whose
 * file lies in another.
 */
#include "tessel/core/test_support/download_fixture.h"

#include <cstdlib>
#include <fstream>

#include "tessel/core/download/start.h"
#include "tessel/core/settings/settings.h"
#include "tessel/core/settings/settings_file.h"
#include "tessel/core/test_support/hex_text.h"

namespace tessel::test_support {

// The link's path is built from dir_, so dir_ must stay declared before self_link_.
DownloadFixture::DownloadFixture() : self_link_(dir_.path() / "self") {
  unsetenv(kSettingsVariable);  // a settings file the test runner names must not count
  const std::filesystem::path program = std::filesystem::path(folder_.path()) / "tessel";
  std::ofstream{program};
  std::filesystem::create_symlink(program, self_link_);
  device().Reset();
  // Attach comes after Reset, so the buffer's hook is set on the freshly reset state.
  buffer_.Attach(device());
}

// The hook points into buffer_, which is destroyed before folder_, so it is removed while both
// still exist.
DownloadFixture::~DownloadFixture() { device().after_call = nullptr; }

std::filesystem::path DownloadFixture::settings_file() const {
  return SettingsFilePath(self_link_);
}

// Numbers are written in decimal and sections count from 0: one region starting at 256 gives
// mem_regions=1, then [TESSEL_REGION0] with r_startaddr=256. Each line in `general` must bring its
// own CR LF, because mem_regions is appended directly after it.
void DownloadFixture::WriteSettings(const std::string& general,
                                    const std::vector<Region>& regions) {
  std::string text = "[TESSEL]\r\n" + general;
  text += "mem_regions=" + std::to_string(regions.size()) + "\r\n";
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    text += "[TESSEL_REGION" + std::to_string(i) + "]\r\n";
    text += "r_startaddr=" + std::to_string(r.start) + "\r\nr_endaddr=" + std::to_string(r.end) +
            "\r\nr_block=" + std::to_string(r.block) +
            "\r\nr_progressblock=" + std::to_string(r.progress) + "\r\n";
  }
  std::ofstream{settings_file(), std::ios::binary} << text;
}

std::string DownloadFixture::WriteHexFile(const std::map<int32_t, std::vector<uint8_t>>& image) {
  return dir_.Write("image.hex", HexFileText(image)).string();
}

F_Feedback& DownloadFixture::window() {
  if (!window_) {
    auto control = CreateCANComm1(self_link_);
    EXPECT_TRUE(control.ok()) << (control.ok() ? "" : control.error().description);
    // A gtest ASSERT cannot be used in a function that returns a value, so the throw ends the test
    // here.
    if (!control.ok()) throw std::runtime_error("CANComm1 not created");
    CANComm1_ = std::move(control).value();
    window_ = std::make_unique<F_Feedback>(
        ui_, *CANComm1_, [] { return std::string(kStamp); }, self_link_);
  }
  return *window_;
}

void DownloadFixture::Run(const std::string& command_line, const RunOptions& run) {
  Start(ui_, window(), command_line, {}, run);
}

std::vector<std::string> DownloadFixture::Messages() {
  const std::string stamp = std::string(kStamp) + "\t";
  std::vector<std::string> messages;
  for (const std::string& line : ui_.LogLines()) {
    EXPECT_TRUE(line.starts_with(stamp)) << line;
    // A line without the stamp fails the test but is kept whole, so later comparisons show it.
    messages.push_back(line.starts_with(stamp) ? line.substr(stamp.size()) : line);
  }
  EXPECT_TRUE(ui_.log_text().empty() || ui_.log_text().ends_with("\r\n"));
  return messages;
}

// Address and data go low byte first: address 0x012345 with data 0x0102 gives 45 23 01 00 1C, the
// command, then 02 01.
SentFrame DownloadFixture::ControlFrame(int32_t address, uint8_t command, int32_t data) {
  return {kControlId,
          true,
          false,
          8,
          {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
           static_cast<uint8_t>(address >> 16), 0, kBootCode, command, static_cast<uint8_t>(data),
           static_cast<uint8_t>(data >> 8)}};
}

SentFrame DownloadFixture::DataFrame(std::vector<uint8_t> bytes) {
  // The length is taken before the vector is moved from.
  const auto length = static_cast<uint8_t>(bytes.size());
  return {kDataId, true, false, length, std::move(bytes)};
}

}  // namespace tessel::test_support
