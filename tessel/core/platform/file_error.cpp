/*
 * Turns operating system error codes into the program's file errors, and those errors into short
 * phrases for messages.
 */
#include "tessel/core/platform/file_error.h"

#include <cerrno>
#include <system_error>

namespace tessel {

automation::Error FileError(int os_error) {
  switch (os_error) {
    case ENOENT:
    // ENOTDIR means that a part of the path is not a folder, so the file cannot exist either.
    case ENOTDIR:
      return automation::PlatformError(automation::kErrFileNotFound, "File not found");
    case EACCES:
    case EPERM:
      return automation::PlatformError(kErrPermissionDenied, "Permission denied");
    case EIO:
      return automation::PlatformError(kErrDeviceIo, "Device I/O error");
    default:
      return automation::PlatformError(kErrPathFileAccess, "Path/File access error");
  }
}

std::string FileFault(const automation::Error& error, const std::filesystem::path& file) {
  if (error.number == automation::kErrFileNotFound) return "no such file";
  if (error.number == kErrPermissionDenied) return "not readable (permission denied)";
  std::error_code ignored;
  // Asked only after the specific errors, since a folder's read error falls under the general
  // case; if the query fails, the general phrase is used.
  if (std::filesystem::is_directory(file, ignored)) return "a folder, not a file";
  return "cannot be read (" + error.description + ")";
}

}  // namespace tessel
