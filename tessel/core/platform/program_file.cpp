#include "tessel/core/platform/program_file.h"

#include <system_error>

#include "tessel/core/platform/file_error.h"

namespace tessel {

std::filesystem::path ProgramFile(const std::filesystem::path& self_link) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::read_symlink(self_link, error);
  if (error) throw FileError(error.value());
  // A link may name its target relative to the link's own folder.
  return target.is_relative() ? self_link.parent_path() / target : target;
}

std::filesystem::path ProgramFolder(const std::filesystem::path& self_link) {
  return ProgramFile(self_link).parent_path();
}

}  // namespace tessel
