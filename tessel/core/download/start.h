// start.h: the start procedure of the download program, and what it needs before it.
#ifndef TESSEL_CORE_DOWNLOAD_START_H_
#define TESSEL_CORE_DOWNLOAD_START_H_

#include <filesystem>
#include <memory>
#include <string>

#include "automation/control.h"
#include "automation/expected.h"
#include "tessel/core/download/f_feedback.h"
#include "tessel/core/face/front_end.h"

namespace tessel {

// The command line as the program received it: argv[1..] joined by single spaces, kept exactly.
std::string CommandLine(int argc, const char* const* argv);

// CANComm1, made by the class loader from the main window's saved description, which holds
// only the control's size: it runs ReadProperties and starts with PortHandle 0. The class is
// looked up in the registry, then in the component folder (component_folder.h); on Windows COM
// creates it by its registration alone.
automation::Expected<std::unique_ptr<automation::Control>> CreateCANComm1(
    const std::filesystem::path& self_link = kSelfExeLink);

// Tells the user, beside the log's line, when CANComm1 could not be made: the component's file
// and where it was looked for. Nothing when the error tells nothing more.
void ShowMissingComponentNotice(FrontEnd& ui, const automation::Error& error);
// The run's result when CANComm1 could not be made: the error path's, nothing opened.
RunResult MissingComponentResult(const automation::Error& error);

// Shows the main window, loading it first (the load handler reads the settings, from the file
// `settings_named` when not empty), yields once so that both windows paint, then runs the one
// download unless a setting was bad or a stop signal has come (the download is then aborted
// before it began, and the notice says why).
void Start(FrontEnd& ui, F_Feedback& window, const std::string& command_line,
           const std::string& settings_named = {}, const RunOptions& run = {});

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_START_H_
