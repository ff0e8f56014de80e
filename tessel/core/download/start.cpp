#include "tessel/core/download/start.h"

#include "automation/class_loader.h"
#include "tessel/core/platform/component_folder.h"
#include "tessel/core/platform/stop_request.h"
#include "vireo/include/zantcan.h"

namespace tessel {
namespace {

// The main window keeps no property of CANComm1 but its size; changes are not saved back.
class IgnoringSite : public automation::ControlSite {
 public:
  void OnPropertyChanged(std::string_view) override {}
};

constexpr int32_t kCANComm1SizeTwips = 570;

}  // namespace

std::string CommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

automation::Expected<std::unique_ptr<automation::Control>> CreateCANComm1(
    const std::filesystem::path& self_link) {
  static IgnoringSite site;
  automation::PropertyBag description;
  description.Write("_ExtentX", automation::Variant::Int32(kCANComm1SizeTwips),
                    automation::Variant());
  description.Write("_ExtentY", automation::Variant::Int32(kCANComm1SizeTwips),
                    automation::Variant());
  return automation::CreateControl(zantCAN::kCLSID_CANComm, ComponentFolder(self_link).string(),
                                   &site, &description);
}

void ShowMissingComponentNotice(FrontEnd& ui, const automation::Error& error) {
  if (error.reason.empty()) return;
  ui.ShowNotice(std::string(kComponentLibrary) +
                ", the CAN component, could not be loaded: " + error.reason);
}

RunResult MissingComponentResult(const automation::Error& error) {
  RunResult result;
  result.outcome = Outcome::kError;
  result.exit_status = static_cast<int>(Outcome::kError);
  result.reason =
      error.reason.empty() ? error.description : error.description + ": " + error.reason;
  return result;
}

void Start(FrontEnd& ui, F_Feedback& window, const std::string& command_line,
           const std::string& settings_named, const RunOptions& run) {
  window.Load(command_line, settings_named, run);
  ui.ShowMainWindow();
  ui.Yield();
  if (!window.settings_ok()) return;
  // Bootload starts with AbortFlag clear: a request that came before would be lost in it.
  if (const int signal_number = StopSignal()) {
    window.StopBeforeDownload("Stopped by " + SignalName(signal_number) +
                              " before the download began");
    return;
  }
  window.Bootload();
}

}  // namespace tessel
