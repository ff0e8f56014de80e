#include "tessel/core/download/f_feedback.h"

#include <cstdlib>
#include <variant>

#include "tessel/core/download/checked_add.h"
#include "tessel/core/download/hex_number.h"
#include "tessel/core/hex/address_ranges.h"
#include "tessel/core/hex/hex_file_path.h"
#include "tessel/core/settings/settings.h"
#include "tessel/core/settings/settings_file.h"

namespace tessel {
namespace {

constexpr int kEscape = 27;
constexpr int32_t kBootAddress = 0x200;
constexpr uint8_t kCommandStart = 2;
constexpr uint8_t kCommandEnd = 3;

constexpr const char* kCaptionDownloading = "Downloading (ESC to abort)";
// Beside the system's captions: the error path would otherwise leave "Downloading" standing.
constexpr const char* kCaptionFailed = "Download failed";
constexpr const char* kFileDialogTitle = "Download HEX File To Device";
constexpr const char* kHexFilter = "INHEX32 Files (*.HEX)|*.HEX|All Files (*.*)|*.*";

zantCAN::zantCANControl ToRecord(const CanTimingValues& v) {
  return {v.zant_SJW,   v.zant_BRP,    v.zant_SEG2PHTS, v.zant_SAM,    v.zant_SEG1PH,
          v.zant_PRSEG, v.zant_WAKFIL, v.zant_SEG2PH,   v.zant_ENDRHI, v.zant_CANCAP};
}

}  // namespace

F_Feedback::F_Feedback(FrontEnd& ui, automation::Dispatch& CANComm1, TimeOfDay time_of_day,
                       std::filesystem::path self_link)
    : ui_(ui),
      CANComm1_(CANComm1),
      time_of_day_(std::move(time_of_day)),
      self_link_(std::move(self_link)) {
  ui_.SetEvents(this);
}

void F_Feedback::Load(const std::string& command_line, const std::string& settings_named) {
  HexFileName = command_line;
  ui_.ShowLogWindow();
  const SettingsFileChoice choice =
      ChooseSettingsFile(settings_named, std::getenv(kSettingsVariable), self_link_);
  settings_file_read_.path = choice.path;
  const SettingsReading read = ReadSettings(choice.path, choice.if_missing);
  settings_file_read_.found = read.file_found;
  if (const BadSetting* bad = std::get_if<BadSetting>(&read.values)) {
    Log(bad->sentence);
    outcome_ = Outcome::kBadSetting;
    return;
  }
  for (const std::string& line : read.unread) ui_.ShowNotice(line);
  const Settings& s = std::get<Settings>(read.values);
  CANComm1_.SetCommPort(s.CommPort);
  CANComm1_.SetBitRate(s.BitRate);
  CanTiming = ToRecord(s.CanTiming);
  ui_.SetWatchdogInterval(s.WatchdogIntervalMs);
  WatchdogMax = s.WatchdogMax;
  BootControlId = s.BootControlId;
  BootDataId = s.BootDataId;
  BootCode = s.BootCode;
  RegionCount = s.RegionCount;
  RegionStart = s.RegionStart;
  RegionEnd = s.RegionEnd;
  RegionBlock = s.RegionBlock;
  RegionProgress = s.RegionProgress;
  settings_ok_ = true;
}

void F_Feedback::Bootload() {
  try {
    AbortFlag = automation::kFalse;
    abort_cause_ = Outcome::kAborted;
    BusyFlag = automation::kTrue;
    ui_.Yield();
    if (HexFileName.empty()) HexFileName = GetFileName(kFileDialogTitle);
    // A relative name found only in the start folder: the log names the file taken.
    HexFileName = HexFileToUse(HexFileName, self_link_);
    Log("Examining file: " + HexFileName);
    if (HexFileName.empty()) {
      Log("No HEX file selected...");
      outcome_ = Outcome::kNoValidFile;
    } else if (!hexio_.IsValidHexFile(HexFileName, self_link_)) {
      Log("Invalid HEX file...");
      // Validation made the program's folder current: a relative name is resolved there.
      std::error_code ignored;
      const std::filesystem::path path = std::filesystem::absolute(HexFileName, ignored);
      ui_.ShowNotice("Invalid HEX file \"" + path.string() + "\": " + hexio_.ValidationFault() +
                     ".");
      outcome_ = Outcome::kNoValidFile;
    } else {
      Download();
    }
  } catch (const automation::Error& e) {
    Log(e.description);
    if (!e.reason.empty()) ui_.ShowNotice(e.reason);
    ui_.SetWatchdogEnabled(false);
    FinishPayload();
    ui_.SetCaption(kCaptionFailed);
    outcome_ = Outcome::kError;
  }
  BusyFlag = automation::kFalse;
}

void F_Feedback::StopBeforeDownload(const std::string& why) {
  ui_.ShowNotice(why);
  outcome_ = Outcome::kAborted;
}

void F_Feedback::Download() {
  ui_.SetCaption(kCaptionDownloading);
  Log("Valid HEX file...");
  const std::string notice = CoverageNotice(
      hexio_.DataRanges(), RegionRanges(RegionStart, RegionEnd), settings_file_read_);
  if (!notice.empty()) ui_.ShowNotice(notice);
  ui_.SetWatchdogEnabled(true);
  WatchdogCount = WatchdogMax;
  CANComm1_.OpenComm();
  Log("Communications opened: COM" + std::to_string(CANComm1_.CommPort()) + " " +
      std::to_string(CANComm1_.BitRate()) + "bps");
  CANComm1_.SetMask(0);
  CANComm1_.SetFilter(0);
  CANComm1_.SetBitRate(CanTiming);
  CANComm1_.Init(CanTiming);
  CANComm1_.GoOnBus();
  Log("Connected to the CAN bus...");
  payload_ = {0, PayloadBytes(), false};
  payload_begun_ = true;
  ui_.ShowPayload(payload_);

  if (!AbortFlag) WriteControl(BootControlId, kBootAddress, BootCode, kCommandStart, 0);
  int32_t sum = 0;
  for (int16_t i = 0; i < RegionCount; ++i) {
    if (!AbortFlag) {
      Log("Writing memory " + Hex(RegionStart[i]) + " to " + Hex(CheckedAdd(RegionEnd[i], -1)));
    }
    sum += WriteMemory(HexFileName, BootControlId, BootDataId, BootCode, RegionStart[i],
                       RegionEnd[i], RegionBlock[i], RegionProgress[i]);
  }
  if (AbortFlag) {
    Log("Operation aborted...");
  } else {
    WriteControl(BootControlId, kBootAddress, BootCode, kCommandEnd, 0x10000 - (sum & 0xFFFF));
    if (AbortFlag) Log("Operation aborted...");
  }
  ui_.SetWatchdogEnabled(false);
  CANComm1_.GoOffBus();
  Log("Leaving the CAN bus...");
  CANComm1_.CloseComm();
  Log("Communications closed...");
  FinishPayload();
  if (AbortFlag) {
    ui_.SetCaption("Download aborted");
    outcome_ = abort_cause_;
  } else {
    ui_.SetCaption("Download complete");
    outcome_ = Outcome::kComplete;
  }
}

int64_t F_Feedback::PayloadBytes() const {
  int64_t total = 0;
  for (int16_t i = 0; i < RegionCount; ++i) {
    total += WholeBlockBytes(RegionStart[i], RegionEnd[i], RegionBlock[i]);
  }
  return total;
}

void F_Feedback::FinishPayload() {
  if (!payload_begun_) return;
  payload_.finished = true;
  ui_.ShowPayload(payload_);
}

void F_Feedback::PutStatusMsg(const std::string& TheMessage, int16_t TheTime) {
  std::string text = ui_.LogText();
  if (TheTime != 0) text += time_of_day_();
  text += '\t';
  text += TheMessage;
  text += "\r\n";
  ui_.SetLogText(text);
  ui_.Yield();
}

std::string F_Feedback::GetFileName(const std::string& dTitle) {
  FileDialog dialog;
  dialog.DialogTitle = dTitle;
  dialog.CancelError = false;
  dialog.Flags = FileDialog::kHideReadOnly;
  dialog.Filter = kHexFilter;
  ui_.ShowOpen(dialog);
  return dialog.FileName;
}

bool F_Feedback::OnQueryUnload() {
  if (BusyFlag) return true;
  ui_.UnloadLogWindow();
  return false;
}

void F_Feedback::OnKeyPress(int KeyAscii) {
  if (KeyAscii == kEscape) AbortFlag = automation::kTrue;
}

void F_Feedback::OnWatchdogTick() {
  if (WatchdogCount != 0) {
    --WatchdogCount;
  } else {
    if (!AbortFlag) abort_cause_ = Outcome::kTimedOut;
    AbortFlag = automation::kTrue;
    Log("Time Out...");
  }
}

}  // namespace tessel
