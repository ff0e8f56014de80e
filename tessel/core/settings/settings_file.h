// settings_file.h: which settings file the program reads.
//
// The file bears the program's name: tessel reads tessel.INI. It is looked for, in this order,
// beside the program, in the user's configuration folder ($XDG_CONFIG_HOME/tessel/, by default
// ~/.config/tessel/) and in the system's (/etc/tessel/); the first file there is read. When none
// exists the one beside the program is named, so that every key takes its default and a message
// names the place the file is looked for first. An installed program's own folder is written only
// by root, hence the other two. A file named by --settings or by the environment variable
// TESSEL_SETTINGS comes before them all: a rig that flashes several boards at once gives each
// tessel its own. A named file must exist.
#ifndef TESSEL_CORE_SETTINGS_SETTINGS_FILE_H_
#define TESSEL_CORE_SETTINGS_SETTINGS_FILE_H_

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tessel/core/platform/program_file.h"
#include "tessel/core/settings/settings.h"

namespace tessel {

inline constexpr const char* kSystemConfigFolder = "/etc";
inline constexpr const char* kSettingsVariable = "TESSEL_SETTINGS";

// The folders a settings file may lie in besides the program's own.
struct ConfigFolders {
  std::filesystem::path user;  // empty: the user has none
  std::filesystem::path system = kSystemConfigFolder;
};

// The user's configuration folder from the values of XDG_CONFIG_HOME and HOME (null: unset):
// XDG_CONFIG_HOME when it is an absolute path, else HOME/.config, else none.
std::filesystem::path UserConfigFolder(const char* xdg_config_home, const char* home);

// The configuration folders of this process's environment.
ConfigFolders ProcessConfigFolders();

// The settings files of the program that `self_link` names, in the order they are looked for.
std::vector<std::filesystem::path> SettingsFileCandidates(const std::filesystem::path& self_link,
                                                          const ConfigFolders& folders);

// The settings file to read: the first candidate that is a file, else the first candidate.
std::filesystem::path FindSettingsFile(const std::filesystem::path& self_link = kSelfExeLink,
                                       const ConfigFolders& folders = ProcessConfigFolders());

// Files in the folders of the candidates whose names differ from the candidates' only in letter
// case (tessel.ini for tessel.INI): never read, as the name must match exactly; one line each
// for the user, naming the file.
std::vector<std::string> MisnamedSettingsFiles(const std::filesystem::path& self_link,
                                               const ConfigFolders& folders);

// The settings file a run reads, and what a missing one means.
struct SettingsFileChoice {
  std::filesystem::path path;
  IfMissing if_missing = IfMissing::kDefaults;
  // When the file is looked for: MisnamedSettingsFiles' lines.
  std::vector<std::string> passed_over;

  bool operator==(const SettingsFileChoice&) const = default;
};

// `named` from --settings, else `environment_named` (TESSEL_SETTINGS' value; null or empty:
// none), as an absolute path that must exist; else FindSettingsFile's.
SettingsFileChoice ChooseSettingsFile(
    const std::string& named, const char* environment_named = std::getenv(kSettingsVariable),
    const std::filesystem::path& self_link = kSelfExeLink,
    const ConfigFolders& folders = ProcessConfigFolders());

}  // namespace tessel

#endif  // TESSEL_CORE_SETTINGS_SETTINGS_FILE_H_
