/*
 * Prepares program folders and builds the command lines and environments of the child processes.
 * Nothing is started here: the functions return or edit plain argument lists and ChildOptions,
 * which the caller may still change before making a ChildProcess of them.
 */
#include "tests/support/programs.h"

#include "automation/testing/program_folder.h"

namespace test_support {

namespace fs = std::filesystem;

void CopyPrograms(const fs::path& folder) {
  const fs::path bin = automation::testing::ProgramFolder();
  for (const char* file : {"tessel", "libvireo.so", "libautomation.so", "libtalvex.so"}) {
    // copy_file without options throws when the target exists, so a folder can be filled only
    // once.
    fs::copy_file(bin / file, folder / file);
  }
}

void LinkPrograms(const fs::path& copied, const fs::path& folder) {
  for (const fs::directory_entry& file : fs::directory_iterator(copied)) {
    // A hard link opens nothing for writing, but both folders must lie on one file system. The
    // links share the file's contents: writing in place through one name would change it for all.
    fs::create_hard_link(file.path(), folder / file.path().filename());
  }
}

std::vector<std::string> NexosimCommand(const fs::path& work, const fs::path& bin) {
  return {
      ((bin.empty() ? fs::path(automation::testing::ProgramFolder()) : bin) / "nexosim").string(),
      "--exit-on-close",
      "--expect-complete",
      "--image",
      (work / "image.hex").string(),
      "--log",
      (work / "bus.log").string()};
}

ChildOptions TesselOptions(const fs::path& program, const std::string& port,
                           const std::vector<std::string>& args, const fs::path& work,
                           bool on_terminal) {
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), (program / "tessel").string());
  return ChildOptions{argv,
                      {{"TALVEX_COM2", port},
                       {"TESSEL_UI", "terminal"},
                       {"TESSEL_SETTINGS", ""},  // none named: the program's own lookup
                       {"XDG_CONFIG_HOME", (work / "config").string()},
                       {"XDG_DATA_HOME", (work / "data").string()}},
                      on_terminal};
}

// Replaces the first entry of that name or appends a new one. After TesselOptions, setting
// TESSEL_UI to "windows" overwrites "terminal" in place, while DISPLAY, which is not in that list,
// is added at the end.
void SetEnvironment(ChildOptions& options, const std::string& name, const std::string& value) {
  for (auto& [n, v] : options.environment) {
    if (n == name) {
      v = value;
      return;
    }
  }
  options.environment.push_back({name, value});
}

void UseWindowFace(ChildOptions& options) {
  SetEnvironment(options, "TESSEL_UI", "windows");
  SetEnvironment(options, "QT_QPA_PLATFORM", "offscreen");
  SetEnvironment(options, "DISPLAY", ":0");
}

}  // namespace test_support
