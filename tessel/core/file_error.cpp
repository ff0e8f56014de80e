#include "tessel/core/file_error.h"

#include <cerrno>

namespace tessel {

automation::Error FileError(int os_error) {
  switch (os_error) {
    case ENOENT:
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

}  // namespace tessel
