#include "tessel/core/settings/ini_io.h"

#include <algorithm>

#include "tessel/core/platform/line_reader.h"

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
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Names compare without regard to case, in the ASCII letters as the platform call does.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

Profile Profile::Read(const std::filesystem::path& file) {
  Profile profile;
  LineReader reader(file, {.max_line_length = kMaxProfileLineLength});
  std::optional<std::size_t> section;
  bool first_line = true;
  while (!reader.AtEndOfStream()) {
    std::string_view line = reader.ReadLine();
    if (first_line && line.starts_with(kUtf8ByteOrderMark)) line.remove_prefix(3);
    first_line = false;
    line = Trim(line);
    if (line.empty() || line.front() == kCommentMark) continue;
    if (line.front() == kSectionOpen) {
      section = profile.SectionNamed(Trim(line.substr(1, line.find(kSectionClose) - 1)));
      continue;
    }
    const std::size_t separator = line.find(kKeyValueSeparator);
    if (separator == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, separator));
    const std::string_view value = Unquoted(Trim(line.substr(separator + 1)));
    if (section) {
      profile.AddKeyLine(*section, key, value);
    } else {
      profile.keys_before_any_section_.emplace_back(key);
    }
  }
  return profile;
}

std::size_t Profile::SectionNamed(std::string_view name) {
  const auto [it, made] = by_name_.try_emplace(Folded(name), sections_.size());
  if (made) {
    sections_.emplace_back();
    sections_.back().name = name;
  }
  return it->second;
}

void Profile::AddKeyLine(std::size_t index, std::string_view key, std::string_view value) {
  Section& section = sections_[index];
  if (section.by_key.try_emplace(Folded(key), section.entries.size()).second) {
    section.entries.push_back({std::string(key), std::string(value)});
  }
}

std::optional<std::string_view> Profile::Find(std::string_view section_name, std::string_view key) {
  const auto section = by_name_.find(Folded(section_name));
  if (section == by_name_.end()) return std::nullopt;
  Section& s = sections_[section->second];
  s.asked = true;
  const auto entry = s.by_key.find(Folded(key));
  if (entry == s.by_key.end()) return std::nullopt;
  s.entries[entry->second].asked = true;
  return s.entries[entry->second].value;
}

Profile::NeverAsked Profile::Unasked() const {
  NeverAsked never;
  never.keys_before_any_section = keys_before_any_section_;
  for (const Section& section : sections_) {
    if (!section.asked) {
      never.sections.push_back(section.name);
      continue;
    }
    for (const Entry& entry : section.entries) {
      if (!entry.asked) never.keys.emplace_back(section.name, entry.key);
    }
  }
  return never;
}

std::string GetPrivateProfileStringA(std::string_view section, std::string_view key,
                                     std::string_view default_text, std::size_t size,
                                     Profile& file) {
  std::string value(file.Find(section, key).value_or(default_text));
  value.resize(std::min(value.size(), size > 0 ? size - 1 : 0));
  return value;
}

}  // namespace tessel::INI_IO
