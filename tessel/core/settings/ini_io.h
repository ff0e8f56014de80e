// ini_io.h: INI_IO, the reading of values from an INI-style settings file.
//
// A Profile is one file read once, through one open file, and parsed:
//   [section]        section lines; blanks around the name are ignored
//   key = value      key lines of the current section; blanks around key and value are removed,
//                    and a value in matching single or double quotes loses them
//   ; comment        lines whose first character other than a blank is ';' are ignored
// A UTF-8 byte order mark at the start of the file is passed over, so that a file saved with one
// still has its first section. Section and key names are matched without regard to case; a
// section named twice is one section, and the first key line of a name wins. Every lookup is
// then a hash lookup, so reading a file of many sections key by key costs time in proportion to
// the file. The Profile remembers which sections and keys were asked for, so that the caller
// can name those that nobody read. Not thread-safe.
//
// GetPrivateProfileStringA answers from a Profile as the platform call of that name answers
// from the file itself on a well-formed file.
#ifndef TESSEL_CORE_SETTINGS_INI_IO_H_
#define TESSEL_CORE_SETTINGS_INI_IO_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessel::INI_IO {

// No setting needs a line this long; the bound keeps a file without line ends from growing one
// line without end.
inline constexpr std::size_t kMaxProfileLineLength = 64 * 1024;

class Profile {
 public:
  // The names of a file that no lookup asked for, as the file writes them, in file order.
  struct NeverAsked {
    std::vector<std::string> sections;                      // with all their keys
    std::vector<std::pair<std::string, std::string>> keys;  // section, key: in asked sections
    std::vector<std::string> keys_before_any_section;
  };

  // No file: every lookup misses.
  Profile() = default;

  // Reads and parses `file`. Throws automation::Error (file_error.h) when it cannot be opened
  // or read: kErrFileNotFound when it does not exist, kErrLineTooLong for a line longer than
  // kMaxProfileLineLength.
  static Profile Read(const std::filesystem::path& file);

  // The value of `key` in `section`, or nothing when either is missing; notes both as asked.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key);

  NeverAsked Unasked() const;

 private:
  struct Entry {
    std::string key;  // as written
    std::string value;
    bool asked = false;
  };
  struct Section {
    std::string name;  // as first written
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> by_key;  // lower-case key -> entries index
    bool asked = false;
  };

  // The index of the section of that name (any case), made when the file names it first.
  std::size_t SectionNamed(std::string_view name);
  // A key line of section `index`; a later line of the same key is passed over.
  void AddKeyLine(std::size_t index, std::string_view key, std::string_view value);

  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> by_name_;  // lower-case name -> sections_ index
  std::vector<std::string> keys_before_any_section_;
};

// The value of `key` in `section` of `file`, or `default_text` when the section or the key is
// missing; either is cut to its first size - 1 characters, as it would be in a receiving buffer
// of `size` characters with its terminating zero.
std::string GetPrivateProfileStringA(std::string_view section, std::string_view key,
                                     std::string_view default_text, std::size_t size,
                                     Profile& file);

}  // namespace tessel::INI_IO

#endif  // TESSEL_CORE_SETTINGS_INI_IO_H_
