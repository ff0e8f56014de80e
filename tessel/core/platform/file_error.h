// file_error.h: an operating-system file error as the platform error a caller logs.
//
// Every file access of the program core turns a failed call into one of the classic platform
// errors here, so that the download's error path logs the familiar words.
#ifndef TESSEL_CORE_PLATFORM_FILE_ERROR_H_
#define TESSEL_CORE_PLATFORM_FILE_ERROR_H_

#include <filesystem>
#include <string>

#include "automation/error.h"

namespace tessel {

// Classic numbers of the file errors that automation/error.h does not list.
inline constexpr int32_t kErrInputPastEndOfFile = 62;  // "Input past end of file"
inline constexpr int32_t kErrDeviceIo = 57;            // "Device I/O error"
inline constexpr int32_t kErrPermissionDenied = 70;    // "Permission denied"
inline constexpr int32_t kErrPathFileAccess = 75;      // "Path/File access error"
// "Line too long": a line past a reader's bound, under the classic out-of-string-space number.
inline constexpr int32_t kErrLineTooLong = 14;

// The platform error for errno value `os_error` of a failed open, read or folder change.
automation::Error FileError(int os_error);

// Why `file` could not be opened or read, in the user's words ("no such file", "a folder, not a
// file", "not readable (permission denied)"), from the error its reading raised.
std::string FileFault(const automation::Error& error, const std::filesystem::path& file);

}  // namespace tessel

#endif  // TESSEL_CORE_PLATFORM_FILE_ERROR_H_
