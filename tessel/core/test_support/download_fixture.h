// download_fixture.h: a test fixture: the download program's folder with libvireo.so and the
// recording TALVEX beside the program file and its settings file, CANComm1 made as the program
// makes it, the main window on a scripted front end, and transmit buffer 0 as the device's
// behaviour. Every log line is stamped kStamp.
#ifndef TESSEL_CORE_TEST_SUPPORT_DOWNLOAD_FIXTURE_H_
#define TESSEL_CORE_TEST_SUPPORT_DOWNLOAD_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "automation/control.h"
#include "tessel/core/download/f_feedback.h"
#include "tessel/core/test_support/scripted_front_end.h"
#include "tessel/core/test_support/temp_dir.h"
#include "tessel/core/test_support/transmit_buffer.h"
#include "vireo/testing/component_folder.h"

namespace tessel::test_support {

// One [TESSEL_REGIONn] section of the settings file.
struct Region {
  int32_t start;
  int32_t end;
  int block;
  int progress;
};

class DownloadFixture : public ::testing::Test {
 protected:
  static constexpr const char* kStamp = "10:20:30";
  // The settings' identifiers and control code when the file sets none.
  static constexpr int32_t kControlId = 4;
  static constexpr int32_t kDataId = 5;
  static constexpr uint8_t kBootCode = 28;

  DownloadFixture();
  ~DownloadFixture() override;

  // The settings file beside the program: `general` lines of [TESSEL], then mem_regions and
  // one section per region.
  void WriteSettings(const std::string& general, const std::vector<Region>& regions = {});
  std::filesystem::path settings_file() const;
  // A HEX file holding `image`, apart from the program's folder; its absolute path.
  std::string WriteHexFile(const std::map<int32_t, std::vector<uint8_t>>& image);

  // The main window with CANComm1, made on first use.
  F_Feedback& window();
  // The start procedure with `command_line`, and the command line's options over the settings.
  void Run(const std::string& command_line, const RunOptions& run = {});

  vireo::testing::RecordingState& device() { return folder_.talvex(); }
  std::vector<SentFrame> Frames() { return SentFrames(device().calls); }
  // The log's messages, each line's stamp and TAB checked and taken off.
  std::vector<std::string> Messages();

  // Frames as the download sends them.
  static SentFrame ControlFrame(int32_t address, uint8_t command, int32_t data = 0);
  static SentFrame DataFrame(std::vector<uint8_t> bytes);

  vireo::testing::ComponentFolder folder_;
  TempDir dir_;
  std::filesystem::path self_link_;
  ScriptedFrontEnd ui_;
  TransmitBuffer0 buffer_;
  std::unique_ptr<automation::Control> CANComm1_;
  std::unique_ptr<F_Feedback> window_;
};

}  // namespace tessel::test_support

#endif  // TESSEL_CORE_TEST_SUPPORT_DOWNLOAD_FIXTURE_H_
