// program_folder.h: test helper: the folder of the running test program, where the build puts
// the programs and libraries it drives.
#ifndef AUTOMATION_TESTING_PROGRAM_FOLDER_H_
#define AUTOMATION_TESTING_PROGRAM_FOLDER_H_

#include <filesystem>
#include <string>
#include <system_error>

namespace automation::testing {

// From /proc/self/exe; empty when it cannot be read.
inline std::string ProgramFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace automation::testing

#endif  // AUTOMATION_TESTING_PROGRAM_FOLDER_H_
