/*
 * Chooses the library folder by looking for the component beside the program, and otherwise
 * answers the installed folder without checking that it exists.
 */
#include "tessel/core/platform/component_folder.h"

#include <system_error>

namespace tessel {
namespace {

// Set by the build from the install layout.
constexpr const char* kLibraryFolderFromProgram = TESSEL_LIBRARY_FOLDER_FROM_PROGRAM;

}  // namespace

std::filesystem::path ComponentFolder(const std::filesystem::path& self_link) {
  const std::filesystem::path program_folder = ProgramFolder(self_link);
  std::error_code error;
  // With the error_code overload a failed query does not throw but leads to the fallback.
  if (std::filesystem::is_regular_file(program_folder / kComponentLibrary, error)) {
    return program_folder;
  }
  return (program_folder / kLibraryFolderFromProgram).lexically_normal();
}

}  // namespace tessel
