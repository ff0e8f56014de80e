// tessel/core/face: what the download needs of a face and what every face shows alike. It
// holds no code of either side: tessel/qt and tessel/term implement it, download drives it.
//
// front_end.h: what the download core needs of a face: the two windows' parts it drives, and
// the events it handles.
//
// The core runs on the front end's one thread. Window messages (key presses, watchdog ticks,
// close requests, repaints) reach the core's WindowEvents only inside Yield, so the core's
// fields need no lock. A front end draws what it is told and holds no download logic.
#ifndef TESSEL_CORE_FACE_FRONT_END_H_
#define TESSEL_CORE_FACE_FRONT_END_H_

#include <cstdint>
#include <string>

namespace tessel {

// The main window's captions that tell a state on the way, before any outcome.
inline constexpr const char* kCaptionLoaded = "Tessel";
inline constexpr const char* kCaptionDownloading = "Downloading (ESC to abort)";

// The properties of the file-open dialog CommonDialog1, as the core sets them before ShowOpen.
struct FileDialog {
  std::string DialogTitle;
  bool CancelError = false;  // false: a cancel gives an empty FileName and no error
  int32_t Flags = 0;         // kHideReadOnly hides the read-only check box
  std::string Filter;        // "Name|pattern|Name|pattern", the first choice selected
  std::string FileName;      // the chosen path after ShowOpen; empty after a cancel

  static constexpr int32_t kHideReadOnly = 4;
};

// The handlers of the main window; the front end calls them from inside Yield.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  // A close request of the main window. Returns true to refuse it.
  virtual bool OnQueryUnload() = 0;
  // A key typed in the main window, by character code (Esc is 27).
  virtual void OnKeyPress(int KeyAscii) = 0;
  // One tick of the watchdog timer T_WatchDog.
  virtual void OnWatchdogTick() = 0;
  // A stop that the front end itself asks for, as Esc would, with the reason the result gives
  // ("Stopped: ..."): its log cannot be written, or its output's reader went away.
  virtual void OnStopRequest(const std::string& reason) = 0;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  virtual void SetEvents(WindowEvents* events) = 0;

  // The main window F_Feedback: shown (loading it first), and its caption.
  virtual void ShowMainWindow() = 0;
  virtual void SetCaption(const std::string& caption) = 0;

  // ProgressBar1. A value past the maximum, or a maximum of 0 or less, is shown clamped.
  virtual void SetProgressMax(float max) = 0;
  virtual void SetProgressMin(float min) = 0;
  virtual void SetProgressValue(float value) = 0;

  // The log window F_DebugWindow and its text box T_DebugBox, whose text is the whole log.
  virtual void ShowLogWindow() = 0;
  virtual void UnloadLogWindow() = 0;
  virtual std::string LogText() = 0;
  virtual void SetLogText(const std::string& text) = 0;

  // One line for the user beside the status log: why something failed, or what the download
  // will leave out. It never becomes a log line of its own (no time stamp): the terminal face
  // writes it to standard error, the windows add it to the log window after the lines so far.
  virtual void ShowNotice(const std::string& line) = 0;

  // The whole download's payload, beside ProgressBar1's one region: the data bytes all regions
  // send (whole blocks) and those handed to the component so far, and the seconds since the bus
  // was joined. Called with sent 0 once the bus is joined, after every data frame, and with
  // `finished` once the download has ended (complete, aborted or on the error path). The
  // windows show ProgressBar1 while it runs, and the summary line at its end.
  struct Payload {
    int64_t sent = 0;
    int64_t total = 0;
    bool finished = false;
    double elapsed_s = 0;
  };
  virtual void ShowPayload(const Payload& /*payload*/) {}

  // The watchdog timer T_WatchDog: interval in milliseconds (0: it never ticks), and whether
  // it runs.
  virtual void SetWatchdogInterval(int32_t interval_ms) = 0;
  virtual void SetWatchdogEnabled(bool enabled) = 0;

  // CommonDialog1.ShowOpen: the modal file-open dialog; sets dialog.FileName.
  virtual void ShowOpen(FileDialog& dialog) = 0;

  // Lets every pending window message run once, then returns.
  virtual void Yield() = 0;
};

}  // namespace tessel

#endif  // TESSEL_CORE_FACE_FRONT_END_H_
