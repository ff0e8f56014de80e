// outcome.h: how the one download of a run ended, for the exit status and the --check report.
#ifndef TESSEL_CORE_DOWNLOAD_OUTCOME_H_
#define TESSEL_CORE_DOWNLOAD_OUTCOME_H_

namespace tessel {

// How the one download of a run ended; the terminal front end makes it the exit status.
enum class Outcome {
  kComplete = 0,     // "Download complete"
  kError = 1,        // the error path
  kAborted = 2,      // "Download aborted", stopped by the user (Esc, Ctrl+C, SIGTERM)
  kNoValidFile = 3,  // "No HEX file selected..." or "Invalid HEX file..."
  kBadSetting = 4,   // a setting the download cannot run with; no download ran
  kTimedOut = 5,     // "Download aborted" by the watchdog: no progress ("Time Out...")
  kPortBusy = 6,     // the port is held by another program; nothing was sent
};

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_OUTCOME_H_
