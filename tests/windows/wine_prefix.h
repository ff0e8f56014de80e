// wine_prefix.h: test helper: a fresh Wine prefix of a test's own, its COM ports mapped onto
// Linux devices, and Windows programs run in it.
//
// The prefix is made in a temporary folder (wineboot, about ten seconds) and its server and
// services kept running for the test, so that no program waits for the server of the last one
// to end or starts services that outlive it; the destructor ends the server and removes the
// folder. Every wait is bounded.
#ifndef TESTS_WINDOWS_WINE_PREFIX_H_
#define TESTS_WINDOWS_WINE_PREFIX_H_

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/testing_env.h"
#include "tests/support/child_process.h"

namespace test_support {

class WinePrefix {
 public:
  // Why Windows programs cannot run here (no Wine), or nullopt.
  static std::optional<std::string> WhyWineCannotRun();
  // Why the Windows build's `programs` in its folder `bin` cannot run here (no Wine, or one of
  // them not built), or nullopt.
  static std::optional<std::string> WhyProgramsCannotRun(
      const std::filesystem::path& bin, std::initializer_list<const char*> programs);

  // A booted prefix; nullptr with *error set when it does not boot within its bound.
  static std::unique_ptr<WinePrefix> Boot(std::string* error);
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // COMn (n from 1) of the prefix becomes the Linux device `device`, a pseudo-terminal say.
  void MapComPort(int number, const std::string& device);

  // Registers the COM server `library` (a Linux path) per machine, as the installer does (Wine
  // ignores classes registered per user), or with `unregister` removes it; regsvr32's status.
  int RegisterServer(const std::filesystem::path& library, bool unregister = false) const;

  // The options that run the Windows program `argv[0]` in the prefix with `environment`.
  ChildOptions Program(std::vector<std::string> argv,
                       std::vector<std::pair<std::string, std::string>> environment) const;

 private:
  explicit WinePrefix(std::unique_ptr<automation::TempFolder> folder);

  std::unique_ptr<automation::TempFolder> folder_;
  std::filesystem::path path_;
};

}  // namespace test_support

#endif  // TESTS_WINDOWS_WINE_PREFIX_H_
