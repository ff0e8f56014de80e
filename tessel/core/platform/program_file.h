// tessel/core/platform: the program's place in the operating system: its file and folders, its
// standard streams, the stop signals, file errors in the platform's words, and text files read
// line by line.
//
// program_file.h: where the running program lies, the base of its settings and relative paths.
//
// The kernel names the running program's file through the link /proc/self/exe; Windows names
// it itself, which an empty link stands for. The link is a parameter so that a test can stand
// in another link for it.
#ifndef TESSEL_CORE_PLATFORM_PROGRAM_FILE_H_
#define TESSEL_CORE_PLATFORM_PROGRAM_FILE_H_

#include <filesystem>
#include <string>

namespace tessel {

#ifdef _WIN32
inline constexpr const char* kSelfExeLink = "";
#else
inline constexpr const char* kSelfExeLink = "/proc/self/exe";
#endif

// The program's file, the target of `self_link`. Throws automation::Error when the link cannot
// be read.
std::filesystem::path ProgramFile(const std::filesystem::path& self_link = kSelfExeLink);

// The folder that holds the program's file.
std::filesystem::path ProgramFolder(const std::filesystem::path& self_link = kSelfExeLink);

// The program's name: its file's name without the ".exe" (any case) that Windows programs
// bear, so that tessel and tessel.exe are both "tessel".
std::string ProgramName(const std::filesystem::path& self_link = kSelfExeLink);

}  // namespace tessel

#endif  // TESSEL_CORE_PLATFORM_PROGRAM_FILE_H_
