#include "tests/windows/wine_prefix.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace test_support {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kBootBound{180000};

// The environment of every Wine program of the prefix: quiet, and without the installer
// dialogs of the .NET and browser engines that nothing here uses.
std::vector<std::pair<std::string, std::string>> WineEnvironment(const fs::path& prefix) {
  return {{"WINEPREFIX", prefix.string()},
          {"WINEDEBUG", "-all"},
          {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
}

// The program's path as PATH finds it; empty when it does not.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "";
  size_t at = 0;
  while (at <= folders.size()) {
    const size_t end = std::min(folders.find(':', at), folders.size());
    const fs::path candidate = fs::path(folders.substr(at, end - at)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    at = end + 1;
  }
  return {};
}

// Runs a Wine tool to its end with all its output, and that of the servers it starts (which
// outlive it), appended to `log`; its exit status.
int RunToEnd(const std::vector<std::string>& tool, const fs::path& prefix, const fs::path& log) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "log=$1; shift; exec \"$@\" >>\"$log\" 2>&1",
                                   "sh", log.string()};
  argv.insert(argv.end(), tool.begin(), tool.end());
  ChildProcess child(ChildOptions{argv, WineEnvironment(prefix)});
  return child.Wait(kBootBound);
}

}  // namespace

std::optional<std::string> WinePrefix::WhyWineCannotRun() {
  for (const char* program : {"wine", "wineboot", "wineserver"}) {
    if (FindOnPath(program).empty()) return std::string(program) + " is missing (packages wine, wine64)";
  }
  return std::nullopt;
}

std::optional<std::string> WinePrefix::WhyProgramsCannotRun(
    const fs::path& bin, std::initializer_list<const char*> programs) {
  if (auto why = WhyWineCannotRun()) return why;
  for (const char* program : programs) {
    if (!fs::exists(bin / program)) {
      return "the Windows build is missing in " + bin.string() + " (./run windows)";
    }
  }
  return std::nullopt;
}

std::unique_ptr<WinePrefix> WinePrefix::Boot(std::string* error) {
  auto folder = std::make_unique<automation::TempFolder>();
  const fs::path prefix = fs::path(folder->path()) / "prefix";
  const fs::path log = fs::path(folder->path()) / "boot.log";
  if (RunToEnd({"wineboot", "--init"}, prefix, log) != 0 ||
      RunToEnd({"wineserver", "-w"}, prefix, log) != 0) {
    *error = "wineboot did not make the prefix " + prefix.string();
    return nullptr;
  }
  // A server that stays (it leaves this child at once), and the prefix's services, which the
  // first program starts and which stay with the server.
  if (RunToEnd({"wineserver", "-p"}, prefix, log) != 0 ||
      RunToEnd({"wine", "cmd", "/c", "exit"}, prefix, log) != 0) {
    *error = "wineserver did not start for " + prefix.string();
    return nullptr;
  }
  return std::unique_ptr<WinePrefix>(new WinePrefix(std::move(folder)));
}

WinePrefix::WinePrefix(std::unique_ptr<automation::TempFolder> folder)
    : folder_(std::move(folder)), path_(fs::path(folder_->path()) / "prefix") {}

WinePrefix::~WinePrefix() {
  RunToEnd({"wineserver", "-k"}, path_, fs::path(folder_->path()) / "stop.log");
}

void WinePrefix::MapComPort(int number, const std::string& device) {
  const fs::path link = path_ / "dosdevices" / ("com" + std::to_string(number));
  std::error_code ec;
  fs::remove(link, ec);
  fs::create_symlink(device, link);
}

int WinePrefix::RegisterServer(const fs::path& library, bool unregister) const {
  std::vector<std::string> argv = {"regsvr32", "/s"};
  if (unregister) argv.push_back("/u");
  // Wine's drive Z: is Linux's root; the loader wants a path with backslashes.
  std::string path = "Z:" + library.string();
  std::replace(path.begin(), path.end(), '/', '\\');
  argv.push_back(path);
  ChildProcess regsvr32(Program(argv, {}));
  return regsvr32.Wait(kBootBound);
}

ChildOptions WinePrefix::Program(
    std::vector<std::string> argv,
    std::vector<std::pair<std::string, std::string>> environment) const {
  argv.insert(argv.begin(), FindOnPath("wine"));
  std::vector<std::pair<std::string, std::string>> all = WineEnvironment(path_);
  all.insert(all.end(), environment.begin(), environment.end());
  return ChildOptions{std::move(argv), std::move(all)};
}

}  // namespace test_support
