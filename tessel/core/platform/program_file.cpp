#include "tessel/core/platform/program_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "automation/shared_library.h"
#include "tessel/core/platform/file_error.h"

namespace tessel {

std::filesystem::path ProgramFile(const std::filesystem::path& self_link) {
  if (self_link.empty()) {
    const std::string program = automation::RunningProgramFile();
    if (program.empty()) throw FileError(ENOENT);
    return program;
  }
  std::error_code error;
  std::filesystem::path target = std::filesystem::read_symlink(self_link, error);
  if (error) throw FileError(error.value());
  // A link may name its target relative to the link's own folder.
  return target.is_relative() ? self_link.parent_path() / target : target;
}

std::filesystem::path ProgramFolder(const std::filesystem::path& self_link) {
  return ProgramFile(self_link).parent_path();
}

std::string ProgramName(const std::filesystem::path& self_link) {
  const std::string name = ProgramFile(self_link).filename().string();
  constexpr std::string_view kExe = ".exe";
  if (name.size() > kExe.size() &&
      std::equal(kExe.begin(), kExe.end(), name.end() - kExe.size(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    return name.substr(0, name.size() - kExe.size());
  }
  return name;
}

}  // namespace tessel
