// ini_io.h: INI_IO, the reading of one value from an INI-style settings file.
//
// GetPrivateProfileStringA answers as the platform call of that name does on a well-formed file:
//   [section]        section lines; blanks around the name are ignored
//   key = value      key lines of the current section; blanks around key and value are removed,
//                    and a value in matching single or double quotes loses them
//   ; comment        lines whose first character other than a blank is ';' are ignored
// A UTF-8 byte order mark at the start of the file is passed over, so that a file saved with one
// still has its first section. Section and key names are matched without regard to case, and the
// first matching key line of a matching section wins. The file is opened, read and closed within
// each call; nothing is cached. Safe to call from any thread.
#ifndef TESSEL_CORE_INI_IO_H_
#define TESSEL_CORE_INI_IO_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessel::INI_IO {

// The value of `key` in `section` of `file`, or `default_text` when the file (also one that
// cannot be read), the section or the key is missing; either is cut to its first size - 1
// characters, as it would be in a receiving buffer of `size` characters with its terminating
// zero.
std::string GetPrivateProfileStringA(std::string_view section, std::string_view key,
                                     std::string_view default_text, std::size_t size,
                                     const std::filesystem::path& file);

}  // namespace tessel::INI_IO

#endif  // TESSEL_CORE_INI_IO_H_
