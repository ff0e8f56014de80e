// component_folder.h: the folder the program's component libraries are loaded from.
//
// In the build tree and in a folder that holds the program with its libraries, that is the
// program's own folder. An installed program lies in bin/ and its libraries in a private
// folder of the same tree (lib/tessel/), named relative to bin/ so that the tree can be moved.
#ifndef TESSEL_CORE_PLATFORM_COMPONENT_FOLDER_H_
#define TESSEL_CORE_PLATFORM_COMPONENT_FOLDER_H_

#include <filesystem>

#include "tessel/core/platform/program_file.h"

namespace tessel {

#ifdef _WIN32
inline constexpr const char* kComponentLibrary = "vireo.dll";
#else
inline constexpr const char* kComponentLibrary = "libvireo.so";
#endif

// The program's folder when the component library lies there, else the installed tree's
// library folder beside it.
std::filesystem::path ComponentFolder(const std::filesystem::path& self_link = kSelfExeLink);

}  // namespace tessel

#endif  // TESSEL_CORE_PLATFORM_COMPONENT_FOLDER_H_
