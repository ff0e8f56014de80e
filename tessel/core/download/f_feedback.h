// tessel/core/download: the one download of a run: the main window F_Feedback with its boot
// frames and status log, CANComm1 called by dispatch identifier, the notice of what the
// download leaves out, and the start procedure that makes CANComm1 and runs it.
//
// f_feedback.h: F_Feedback, the download program's main window: its load handler, the one
// download Bootload with its boot protocol frames, the status log, and its three handlers.
//
// Runs on the front end's thread. The handlers run only inside the front end's Yield, so the
// fields they share with the download (AbortFlag, WatchdogCount, BusyFlag) need no lock.
// Every member of CANComm1 is called by its dispatch identifier; any error of a download,
// from the component, the HEX reader or the frames, ends it through Bootload's one error path.
#ifndef TESSEL_CORE_DOWNLOAD_F_FEEDBACK_H_
#define TESSEL_CORE_DOWNLOAD_F_FEEDBACK_H_

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "tessel/core/download/cancomm_proxy.h"
#include "tessel/core/download/coverage_notice.h"
#include "tessel/core/download/download_result.h"
#include "tessel/core/download/frame_pace.h"
#include "tessel/core/download/outcome.h"
#include "tessel/core/face/front_end.h"
#include "tessel/core/hex/hexio.h"
#include "tessel/core/platform/program_file.h"
#include "tessel/core/platform/time_of_day.h"
#include "tessel/core/settings/run_options.h"
#include "vireo/include/zantcan.h"

namespace tessel {

// Seconds of the steady clock.
double MonotonicSeconds();

class F_Feedback : public WindowEvents {
 public:
  // The time of day as the log shows it, without the date.
  using TimeOfDay = std::function<std::string()>;
  // Seconds on a clock that only goes forward, for the payload's time.
  using Seconds = std::function<double()>;

  // Becomes `ui`'s WindowEvents; `ui` and CANComm1 must outlive the window.
  F_Feedback(FrontEnd& ui, automation::Dispatch& CANComm1, TimeOfDay time_of_day,
             std::filesystem::path self_link = kSelfExeLink, Seconds seconds = MonotonicSeconds);

  // The load handler: the command line becomes HexFileName, the log window is shown, every
  // setting is read from the settings file that `settings_named` (--settings; empty: none)
  // or the lookup order chooses (settings_file.h), with `run` (the command line's) over them. A bad
  // setting is logged; the download must then not run. Each key and section of the settings file
  // that no reader read is named in a notice.
  void Load(const std::string& command_line, const std::string& settings_named = {},
            const RunOptions& run = {});
  bool settings_ok() const { return settings_ok_; }
  // The settings file Load read, and whether it was there.
  const SettingsFileRead& settings_file_read() const { return settings_file_read_; }

  // The one download, from choosing the file to closing the port.
  void Bootload();
  // Instead of Bootload, when a stop was requested before it: no file is read, no port opened,
  // the outcome is kAborted and `why` the notice.
  void StopBeforeDownload(const std::string& why);
  Outcome outcome() const { return outcome_; }
  // The run as a rig reads it; `reason` says why, in one sentence, for every outcome but
  // kComplete.
  RunResult Result() const;

  // Appends the time of day (when TheTime is non-zero), a TAB, TheMessage and CR LF to the log
  // text, then yields.
  void PutStatusMsg(const std::string& TheMessage, int16_t TheTime);
  // The file-open dialog; empty text when the user cancels.
  std::string GetFileName(const std::string& dTitle);

  // The boot protocol: one control frame; one region as data frames, giving its byte sum.
  void WriteControl(int32_t VireoId, int32_t StartAddr, uint8_t CtlCode, uint8_t ImCmd,
                    int32_t ImCmdDat);
  int32_t WriteMemory(const std::string& HEXFile, int32_t VireoId, int32_t CANDataId,
                      uint8_t BootCtlCode, int32_t StartAddr, int32_t EndAddr, uint8_t BlockSize,
                      int16_t ProgressBlock);

  // WindowEvents.
  bool OnQueryUnload() override;
  void OnKeyPress(int KeyAscii) override;
  void OnWatchdogTick() override;
  void OnStopRequest(const std::string& reason) override;

  // State of the window.
  int16_t AbortFlag = 0;
  int16_t BusyFlag = 0;
  int16_t WatchdogCount = 0;
  int16_t WatchdogMax = 0;
  zantCAN::zantCANControl CanTiming;
  std::string HexFileName;
  int16_t RegionCount = 0;
  int32_t BootControlId = 0;
  int32_t BootDataId = 0;
  uint8_t BootCode = 0;
  std::vector<int32_t> RegionStart;
  std::vector<int32_t> RegionEnd;
  std::vector<uint8_t> RegionBlock;
  std::vector<int16_t> RegionProgress;
  // Beside the download's own state: the pace the target needs (none by default), and the
  // identifier of the target's verdict with how long to wait for it (none: not waited for).
  TargetPace Pace;
  std::optional<int32_t> VerdictId;
  int32_t VerdictMs = 0;

 private:
  // The download's steps after the file is chosen; raises errors for the error path.
  void Download();
  // Waits until transmit buffer 0 is free or AbortFlag is set, yielding between polls.
  void WaitForFreeBuffer();
  // Waits, yielding, until the pace lets the data frame at `address` go or AbortFlag is set.
  void WaitForPace(int64_t address, int64_t length);
  // Masks and filters that let only the verdict into the receive buffers, which are emptied.
  void ListenForVerdict();
  // After the end command: polls both receive buffers for the verdict, yielding, until it
  // comes, VerdictMs pass or AbortFlag is set.
  void WaitForVerdict(uint16_t host_sum);
  void Log(const std::string& message) { PutStatusMsg(message, automation::kTrue); }
  // The data bytes of all regions, each sent in whole blocks.
  int64_t PayloadBytes() const;
  // Tells the face the payload so far, with the time since it began.
  void ReportPayload();
  // Tells the face the payload has ended, when it had begun.
  void FinishPayload();
  // Why the watchdog fired, for the user.
  std::string WatchdogReason();
  // Hands one frame to CANComm1 with the data bytes it carries for the count.
  void PutFrame(zantCAN::zantCANmsg& frame, uint8_t data_bytes);
  // Transmit buffer 0 read free: every frame handed has left it.
  void AllFramesLeftTheBuffer();
  // Leaves the bus and closes the port, in order, each tried whatever the other did; a failure
  // of either is logged on its own line with its cause. The first failure's cause, or empty.
  std::string LeaveTheBusAndClose();
  // The data bytes in the frames that reached the bus: those that left transmit buffer 0,
  // less the last `unconfirmed` of them, which the port took and never sent.
  void CountConfirmed(int32_t unconfirmed);

  FrontEnd& ui_;
  CANCommProxy CANComm1_;
  TimeOfDay time_of_day_;
  std::filesystem::path self_link_;
  HEXIO hexio_;
  SettingsFileRead settings_file_read_;
  bool settings_ok_ = false;
  Outcome outcome_ = Outcome::kError;
  FramePace frame_pace_{TargetPace{}};
  std::optional<TargetVerdict> verdict_;  // in this download
  FrontEnd::Payload payload_;  // sent: data bytes in frames confirmed on the bus
  // Frames handed to CANComm1 in this download, the data bytes of the latest of them (as many
  // as a port can have taken and not sent), and those of all that have left transmit buffer 0
  // (on a wire port: acknowledged on the bus).
  uint64_t handed_ = 0;
  std::deque<uint8_t> latest_;
  uint64_t left_buffer_ = 0;
  int64_t left_buffer_bytes_ = 0;
  bool payload_begun_ = false;
  Seconds seconds_;
  double payload_begun_at_ = 0;
  // Who set AbortFlag first in this download, the user or the watchdog.
  Outcome abort_cause_ = Outcome::kAborted;
  std::string reason_;  // why the outcome is not kComplete
  std::string stop_reason_;  // the front end's own stop request, when it made one
  std::string port_;    // the device CommPort stands for, once the settings are read
  int32_t watchdog_interval_ms_ = 0;
  bool waiting_for_buffer_ = false;  // in WaitForFreeBuffer
  bool close_refusal_told_ = false;  // in this download
};

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_F_FEEDBACK_H_
