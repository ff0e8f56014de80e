#include "tessel/core/download/f_feedback.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <variant>

#include "talvex/port_name.h"
#include "talvex/talvex.h"
#include "talvex/unconfirmed.h"
#include "tessel/core/download/checked_add.h"
#include "tessel/core/download/frame_log_notice.h"
#include "tessel/core/download/hex_number.h"
#include "tessel/core/download/module_state.h"
#include "tessel/core/hex/address_ranges.h"
#include "tessel/core/hex/hex_file_path.h"
#include "tessel/core/platform/stop_request.h"
#include "tessel/core/settings/run_options.h"
#include "tessel/core/settings/settings.h"
#include "tessel/core/settings/settings_file.h"

namespace tessel {
namespace {

constexpr int kEscape = 27;
constexpr int32_t kBootAddress = 0x200;
constexpr uint8_t kCommandStart = 2;
constexpr uint8_t kCommandEnd = 3;
constexpr std::chrono::milliseconds kVerdictPollInterval{1};

// Beside the system's captions: the error path would otherwise leave "Downloading" standing.
constexpr const char* kCaptionFailed = "Download failed";
constexpr const char* kFileDialogTitle = "Download HEX File To Device";
constexpr const char* kHexFilter = "INHEX32 Files (*.HEX)|*.HEX|All Files (*.*)|*.*";

zantCAN::zantCANControl ToRecord(const CanTimingValues& v) {
  return {v.zant_SJW,   v.zant_BRP,    v.zant_SEG2PHTS, v.zant_SAM,    v.zant_SEG1PH,
          v.zant_PRSEG, v.zant_WAKFIL, v.zant_SEG2PH,   v.zant_ENDRHI, v.zant_CANCAP};
}

std::string PortName(int32_t port) { return "COM" + std::to_string(port); }

}  // namespace

double MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

F_Feedback::F_Feedback(FrontEnd& ui, automation::Dispatch& CANComm1, TimeOfDay time_of_day,
                       std::filesystem::path self_link, Seconds seconds)
    : ui_(ui),
      CANComm1_(CANComm1),
      time_of_day_(std::move(time_of_day)),
      self_link_(std::move(self_link)),
      seconds_(std::move(seconds)) {
  ui_.SetEvents(this);
}

void F_Feedback::Load(const std::string& command_line, const std::string& settings_named,
                      const RunOptions& run) {
  HexFileName = command_line;
  ui_.ShowLogWindow();
  const SettingsFileChoice choice =
      ChooseSettingsFile(settings_named, std::getenv(kSettingsVariable), self_link_);
  settings_file_read_.path = choice.path;
  for (const std::string& line : choice.passed_over) ui_.ShowNotice(line);
  const SettingsReading read = ReadRunSettings(choice.path, choice.if_missing, run);
  settings_file_read_.found = read.file_found;
  // A misspelt key is named before the refusal it may cause (its default taken instead).
  for (const std::string& line : read.unread) ui_.ShowNotice(line);
  if (const BadSetting* bad = std::get_if<BadSetting>(&read.values)) {
    Log(bad->sentence);
    outcome_ = Outcome::kBadSetting;
    reason_ = bad->sentence;
    return;
  }
  const Settings& s = std::get<Settings>(read.values);
  CANComm1_.SetCommPort(s.CommPort);
  CANComm1_.SetBitRate(s.BitRate);
  // After the run's own TALVEX_COMn is set: the device the library will open.
  port_ = talvex::ResolvePortName(PortName(s.CommPort).c_str()).value_or(PortName(s.CommPort));
  CanTiming = ToRecord(s.CanTiming);
  ui_.SetWatchdogInterval(s.WatchdogIntervalMs);
  watchdog_interval_ms_ = s.WatchdogIntervalMs;
  WatchdogMax = s.WatchdogMax;
  BootControlId = s.BootControlId;
  BootDataId = s.BootDataId;
  BootCode = s.BootCode;
  RegionCount = s.RegionCount;
  RegionStart = s.RegionStart;
  RegionEnd = s.RegionEnd;
  RegionBlock = s.RegionBlock;
  RegionProgress = s.RegionProgress;
  Pace = s.Pace;
  VerdictId = s.VerdictId;
  VerdictMs = s.VerdictMs;
  settings_ok_ = true;
}

void F_Feedback::Bootload() {
  try {
    AbortFlag = automation::kFalse;
    abort_cause_ = Outcome::kAborted;
    stop_reason_.clear();
    verdict_.reset();
    handed_ = 0;
    latest_.clear();
    left_buffer_ = 0;
    left_buffer_bytes_ = 0;
    BusyFlag = automation::kTrue;
    close_refusal_told_ = false;
    ui_.Yield();
    if (HexFileName.empty()) HexFileName = GetFileName(kFileDialogTitle);
    // A relative name found only in the start folder: the log names the file taken.
    HexFileName = HexFileToUse(HexFileName, self_link_);
    // Before validation makes the program's folder current.
    const std::string places = PlacesLookedIn(HexFileName, self_link_);
    Log("Examining file: " + HexFileName);
    if (HexFileName.empty()) {
      Log("No HEX file selected...");
      outcome_ = Outcome::kNoValidFile;
      reason_ = "No HEX file selected: none on the command line, and none chosen.";
    } else if (!hexio_.IsValidHexFile(HexFileName, self_link_)) {
      Log("Invalid HEX file...");
      // Validation made the program's folder current: a relative name is resolved there.
      std::error_code ignored;
      const std::filesystem::path path = std::filesystem::absolute(HexFileName, ignored);
      reason_ =
          "Invalid HEX file \"" + path.string() + "\": " + hexio_.ValidationFault() + "." + places;
      ui_.ShowNotice(reason_);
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
    outcome_ = e.cause == TALVEX_ERR_PORT_BUSY ? Outcome::kPortBusy : Outcome::kError;
    reason_ = e.reason.empty() ? e.description : e.description + ": " + e.reason;
  }
  BusyFlag = automation::kFalse;
}

void F_Feedback::StopBeforeDownload(const std::string& why) {
  ui_.ShowNotice(why);
  outcome_ = Outcome::kAborted;
  reason_ = why;
}

void F_Feedback::Download() {
  ui_.SetCaption(kCaptionDownloading);
  Log("Valid HEX file...");
  const AddressRanges data = hexio_.DataRanges();
  const AddressRanges regions = RegionRanges(RegionStart, RegionEnd);
  const std::string notice = CoverageNotice(data, regions, settings_file_read_);
  if (WritesNothing(data, regions)) {
    // A start and an end command alone would tell the target that an empty image is whole.
    Log(notice);
    ui_.SetCaption(kCaptionFailed);
    outcome_ = Outcome::kBadSetting;
    reason_ = notice;
    return;
  }
  if (!notice.empty()) ui_.ShowNotice(notice);
  const std::string frame_log =
      FrameLogNotice(PortName(CANComm1_.CommPort()), port_, std::getenv("TALVEX_LOG"));
  if (!frame_log.empty()) ui_.ShowNotice(frame_log);
  ui_.SetWatchdogEnabled(true);
  WatchdogCount = WatchdogMax;
  CANComm1_.OpenComm();
  Log("Communications opened: COM" + std::to_string(CANComm1_.CommPort()) + " " +
      std::to_string(CANComm1_.BitRate()) + "bps");
  if (VerdictId) {
    ListenForVerdict();
  } else {
    CANComm1_.SetMask(0);
    CANComm1_.SetFilter(0);
  }
  CANComm1_.SetBitRate(CanTiming);
  CANComm1_.Init(CanTiming);
  CANComm1_.GoOnBus();
  Log("Connected to the CAN bus...");
  if (VerdictId) {
    // A frame the buffers held from before is no answer to this download.
    for (int32_t buffer : {zantCAN::zant_RXB0, zantCAN::zant_RXB1}) {
      if (CANComm1_.IsGetMsgRdy(buffer)) CANComm1_.GetMsg(buffer);
    }
  }
  frame_pace_ = FramePace(Pace);
  payload_ = {0, PayloadBytes(), false};
  payload_begun_ = true;
  payload_begun_at_ = seconds_();
  ReportPayload();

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
    if (!AbortFlag && VerdictId) WaitForVerdict(static_cast<uint16_t>(sum & 0xFFFF));
    if (AbortFlag) Log("Operation aborted...");
  }
  ui_.SetWatchdogEnabled(false);
  const std::string close_failure = LeaveTheBusAndClose();
  FinishPayload();
  if (AbortFlag) {
    // Whatever leaving and closing met, the download ended by its abort.
    ui_.SetCaption("Download aborted");
    outcome_ = abort_cause_;
    if (outcome_ == Outcome::kAborted) {
      const int signal_number = StopSignal();
      reason_ = signal_number         ? "Stopped by " + SignalName(signal_number)
                : stop_reason_.empty() ? "Stopped by Esc"
                                       : stop_reason_;
    }
  } else if (!close_failure.empty()) {
    // A frame the port took never went: the end command may be among them.
    ui_.SetCaption(kCaptionFailed);
    outcome_ = Outcome::kError;
    reason_ = close_failure;
  } else if (verdict_ && !verdict_->taken()) {
    ui_.SetCaption(kCaptionFailed);
    outcome_ = Outcome::kError;
    reason_ = VerdictSentence(*verdict_);
    ui_.ShowNotice(reason_);
  } else {
    ui_.SetCaption("Download complete");
    outcome_ = Outcome::kComplete;
  }
}

void F_Feedback::ListenForVerdict() {
  // Every identifier bit compared, in both buffers' masks and all six filters.
  for (int32_t mask : {zantCAN::zant_Mask0, zantCAN::zant_Mask1}) {
    CANComm1_.SetMaskAt(kExtendedIdMax, mask);
  }
  for (int32_t filter : {zantCAN::zant_Filt0, zantCAN::zant_Filt1, zantCAN::zant_Filt2,
                         zantCAN::zant_Filt3, zantCAN::zant_Filt4, zantCAN::zant_Filt5}) {
    CANComm1_.SetFilterAt(*VerdictId, filter);
  }
}

void F_Feedback::WaitForVerdict(uint16_t host_sum) {
  TargetVerdict verdict;
  verdict.id = *VerdictId;
  verdict.waited_ms = VerdictMs;
  verdict.host_sum = host_sum;
  verdict.host_bytes = PayloadBytes();  // every data frame was handed over
  const double deadline = seconds_() + VerdictMs / 1000.0;
  bool heard = false;
  while (!AbortFlag && !heard) {
    WatchdogCount = WatchdogMax;  // the wait has its own bound
    for (int32_t buffer : {zantCAN::zant_RXB0, zantCAN::zant_RXB1}) {
      if (!heard && CANComm1_.IsGetMsgRdy(buffer)) {
        heard = ReadVerdictFrame(CANComm1_.GetMsg(buffer), *VerdictId, verdict);
      }
    }
    if (heard || seconds_() >= deadline) break;
    ui_.Yield();
    // The target answers within milliseconds; polling faster would only load the port.
    std::this_thread::sleep_for(kVerdictPollInterval);
  }
  if (AbortFlag) return;
  verdict_ = verdict;
  Log("Target verdict: " + VerdictWords(verdict));
}

std::string F_Feedback::LeaveTheBusAndClose() {
  std::string first_failure;
  const auto failed = [&](const std::string& step, const automation::Error& e) {
    const std::string cause = e.reason.empty() ? e.description : e.reason;
    Log(step + " failed: " + cause);
    if (first_failure.empty()) first_failure = step + " failed: " + cause;
  };
  try {
    // Whether the last frame left the buffer, for the count; a frame still in it never goes,
    // the bus being left next.
    if (CANComm1_.IsPutMsgRdy()) AllFramesLeftTheBuffer();
  } catch (const automation::Error&) {
    // Leaving the bus meets the same fault, and tells it.
  }
  try {
    CANComm1_.GoOffBus();
    Log("Leaving the CAN bus...");
  } catch (const automation::Error& e) {
    failed("Leaving the CAN bus", e);
  }
  try {
    CANComm1_.CloseComm();
    Log("Communications closed...");
  } catch (const automation::Error& e) {
    CountConfirmed(talvex::UnconfirmedFrames(e.cause).value_or(0));
    failed("Closing the port", e);
  }
  return first_failure;
}

int64_t F_Feedback::PayloadBytes() const {
  int64_t total = 0;
  for (int16_t i = 0; i < RegionCount; ++i) {
    total += WholeBlockBytes(RegionStart[i], RegionEnd[i], RegionBlock[i]);
  }
  return total;
}

void F_Feedback::ReportPayload() {
  payload_.elapsed_s = seconds_() - payload_begun_at_;
  ui_.ShowPayload(payload_);
}

void F_Feedback::FinishPayload() {
  if (!payload_begun_) return;
  payload_.finished = true;
  ReportPayload();
}

RunResult F_Feedback::Result() const {
  RunResult result;
  result.outcome = outcome_;
  result.exit_status = static_cast<int>(outcome_);
  result.bytes = payload_.sent;
  result.seconds = payload_.elapsed_s;
  result.port = port_;
  result.sha256 = hexio_.FileSha256();
  for (int16_t i = 0; i < RegionCount; ++i) {
    result.regions.push_back({RegionStart[i], RegionEnd[i],
                              WholeBlockBytes(RegionStart[i], RegionEnd[i], RegionBlock[i])});
  }
  if (outcome_ != Outcome::kComplete) result.reason = reason_;
  result.target_verdict = verdict_;
  return result;
}

std::string F_Feedback::WatchdogReason() {
  const std::string within =
      " within " + std::to_string((int64_t{WatchdogMax} + 1) * watchdog_interval_ms_) + " ms";
  if (!waiting_for_buffer_) return "The watchdog saw no progress" + within + ".";
  // What the module's state shows, not a guess: a missing target, a bus-off module and a silent
  // device read alike from the buffer alone.
  std::optional<uint8_t> status;
  std::string why;
  try {
    status = CANComm1_.GetStat();
  } catch (const automation::Error& e) {
    why = e.reason.empty() ? e.description : e.reason;
  }
  return "The watchdog saw no frame leave the transmit buffer" + within + ": " +
         StalledTransmitReason(status, port_, why);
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
  if (BusyFlag) {
    if (!close_refusal_told_) {
      ui_.ShowNotice(
          "The window stays open while the download runs: Esc stops it, and then the "
          "window can be closed.");
      close_refusal_told_ = true;
    }
    return true;
  }
  ui_.UnloadLogWindow();
  return false;
}

void F_Feedback::OnKeyPress(int KeyAscii) {
  if (KeyAscii == kEscape) AbortFlag = automation::kTrue;
}

void F_Feedback::OnStopRequest(const std::string& reason) {
  if (!AbortFlag && stop_reason_.empty()) stop_reason_ = reason;
  AbortFlag = automation::kTrue;
}

void F_Feedback::OnWatchdogTick() {
  if (WatchdogCount != 0) {
    --WatchdogCount;
  } else {
    const bool first = !AbortFlag;
    if (first) abort_cause_ = Outcome::kTimedOut;
    AbortFlag = automation::kTrue;
    Log("Time Out...");
    if (first) {
      reason_ = WatchdogReason();
      ui_.ShowNotice(reason_);
    }
  }
}

}  // namespace tessel
