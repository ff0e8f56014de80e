/*
 * Finds one value by scanning the settings file from the top and stopping at the first matching
 * key line. FindValue does the reading and reports a missing section or key as nullopt;
 * GetPrivateProfileStringA turns that, or a read error, into the default and then cuts the result
 * to size. No state is kept between calls.
 */
#include "tessel/core/ini_io.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "automation/error.h"
#include "tessel/core/line_reader.h"

namespace tessel::INI_IO {
namespace {

constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kKeyValueSeparator = '=';
constexpr char kCommentMark = ';';
// Editors that save UTF-8 may put this mark before the first section line.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  // Without this, substr would be asked to start at npos and throw.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // tolower is defined only for unsigned char values and EOF; a plain char above 0x7F may be
  // negative.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view Unquoted(std::string_view value) {
  // The size test keeps a lone quote, which is its own first and last character, and stops size -
  // 2 from wrapping.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::optional<std::string> FindValue(std::string_view section, std::string_view key,
                                     const std::filesystem::path& file) {
  LineReader reader(file);
  bool in_section = false;
  bool first_line = true;
  while (!reader.AtEndOfStream()) {
    std::string_view line = reader.ReadLine();
    // This has to come before the test for '[', or the first section line would not be recognised.
    if (first_line && line.starts_with(kUtf8ByteOrderMark)) line.remove_prefix(3);
    first_line = false;
    line = Trim(line);
    if (line.empty() || line.front() == kCommentMark) continue;
    if (line.front() == kSectionOpen) {
      // For [TESSEL] the bracket is at 7, giving 6 characters from position 1. Without a closing
      // bracket the count is huge and substr stops at the line's end.
      const std::string_view name = line.substr(1, line.find(kSectionClose) - 1);
      in_section = EqualIgnoringCase(Trim(name), section);
      continue;
    }
    // Only the first separator splits the line: a=b=c gives the value b=c.
    const std::size_t separator = line.find(kKeyValueSeparator);
    if (!in_section || separator == std::string_view::npos) continue;
    if (EqualIgnoringCase(Trim(line.substr(0, separator)), key)) {
      // Trimming comes before unquoting, so blanks inside quotes survive. The copy is needed
      // because the view points into the reader's buffer.
      return std::string(Unquoted(Trim(line.substr(separator + 1))));
    }
  }
  return std::nullopt;
}

}  // namespace

std::string GetPrivateProfileStringA(std::string_view section, std::string_view key,
                                     std::string_view default_text, std::size_t size,
                                     const std::filesystem::path& file) {
  std::string value;
  try {
    value = FindValue(section, key, file).value_or(std::string(default_text));
  } catch (const automation::Error&) {
    value = default_text;  // an unreadable file reads like a missing one
  }
  // A size of 0 must not wrap to a huge length; taking the minimum means resize never pads.
  value.resize(std::min(value.size(), size > 0 ? size - 1 : 0));
  return value;
}

}  // namespace tessel::INI_IO
