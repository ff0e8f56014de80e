// hex_file_path.h: the file a HEX file name means.
//
// A relative name is looked for in the program's folder, which the HEX reader makes the current
// folder; when no such file is there, in the folder the program was started in, where a shell
// user's relative path points (`tessel build/app.hex`). Call before the HEX reader has changed
// the current folder.
#ifndef TESSEL_CORE_HEX_HEX_FILE_PATH_H_
#define TESSEL_CORE_HEX_HEX_FILE_PATH_H_

#include <filesystem>
#include <string>

#include "tessel/core/platform/program_file.h"

namespace tessel {

// `name` itself when it is empty, absolute, or names a file in the program's folder (or in
// neither folder); otherwise the absolute path of the file in the current folder. Never throws.
std::string HexFileToUse(const std::string& name,
                         const std::filesystem::path& self_link = kSelfExeLink) noexcept;

// For a relative `name` that is in neither folder, the sentence that names both places looked
// in: " It was looked for as /opt/tessel/bin/app.hex and as /home/me/app.hex."; empty otherwise.
// Never throws.
std::string PlacesLookedIn(const std::string& name,
                           const std::filesystem::path& self_link = kSelfExeLink) noexcept;

}  // namespace tessel

#endif  // TESSEL_CORE_HEX_HEX_FILE_PATH_H_
