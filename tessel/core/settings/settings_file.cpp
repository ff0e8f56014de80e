/*
 * Works out which settings file a run reads, from the link to the program, the environment and a
 * name the user may have given. ChooseSettingsFile takes a given name without looking for it;
 * otherwise it goes through the candidates twice, for the first regular file and for names that
 * differ only in letter case. Both passes build their list with the same function, so they agree
 * on places and order. The lookups here take a file system error as absence instead of throwing.
 */
#include "tessel/core/settings/settings_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "tessel/core/settings/settings.h"

namespace tessel {

std::filesystem::path UserConfigFolder(const char* xdg_config_home, const char* home) {
  // Relative values are to be ignored, by the base directory rules of freedesktop.org.
  if (xdg_config_home && xdg_config_home[0] == '/') return xdg_config_home;
  // An empty value fails the test of its first character as a relative one does, so
  // XDG_CONFIG_HOME set to "" still falls through to HOME.
  if (home && home[0] == '/') return std::filesystem::path(home) / ".config";
  return {};
}

ConfigFolders ProcessConfigFolders() {
  // Only the user's folder is given; the system's keeps its member default.
  return {UserConfigFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))};
}

std::vector<std::filesystem::path> SettingsFileCandidates(const std::filesystem::path& self_link,
                                                          const ConfigFolders& folders) {
  const std::filesystem::path beside = SettingsFilePath(self_link);
  const std::filesystem::path name = ProgramName(self_link);
  std::vector<std::filesystem::path> candidates{beside};
  // Joined with an empty folder, the name would give a relative path, looked up in the working
  // directory.
  if (!folders.user.empty()) candidates.push_back(folders.user / name / beside.filename());
  candidates.push_back(folders.system / name / beside.filename());
  return candidates;
}

std::filesystem::path FindSettingsFile(const std::filesystem::path& self_link,
                                       const ConfigFolders& folders) {
  const std::vector<std::filesystem::path> candidates = SettingsFileCandidates(self_link, folders);
  for (const std::filesystem::path& candidate : candidates) {
    // With an error code, a place that cannot be examined counts as no file and the search goes
    // on.
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  // The place beside the program is put in unconditionally, so the list has a front.
  return candidates.front();
}

namespace {

bool SameButForCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, which a plain char may hold.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::vector<std::string> MisnamedSettingsFiles(const std::filesystem::path& self_link,
                                               const ConfigFolders& folders) {
  std::vector<std::string> lines;
  for (const std::filesystem::path& candidate : SettingsFileCandidates(self_link, folders)) {
    const std::string name = candidate.filename().string();
    std::error_code error;
    std::vector<std::string> found;
    // A missing folder sets the error and leaves nothing to visit, so it adds no line.
    for (std::filesystem::directory_iterator it(candidate.parent_path(), error), end;
         !error && it != end; it.increment(error)) {
      const std::string other = it->path().filename().string();
      if (other != name && SameButForCase(other, name)) found.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting within each folder makes the lines repeatable.
    std::sort(found.begin(), found.end());
    for (const std::string& file : found) {
      lines.push_back("Settings file \"" + file + "\" is not read: the name must be " + name +
                      ", in this letter case.");
    }
  }
  return lines;
}

SettingsFileChoice ChooseSettingsFile(const std::string& named, const char* environment_named,
                                      const std::filesystem::path& self_link,
                                      const ConfigFolders& folders) {
  std::filesystem::path path = named;
  if (path.empty() && environment_named) path = environment_named;
  if (path.empty()) {
    return {FindSettingsFile(self_link, folders), IfMissing::kDefaults,
            MisnamedSettingsFiles(self_link, folders)};
  }
  std::error_code ignored;
  // On failure absolute() gives an empty path, and the name is then kept as given.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return {absolute.empty() ? path : absolute, IfMissing::kBadSetting, {}};
}

}  // namespace tessel
