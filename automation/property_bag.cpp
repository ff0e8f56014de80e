/*
 * Keeps a control's saved properties as named values and moves them to and from a line-based text
 * form. Write drops a value equal to its default and Read supplies that default again, so the text
 * holds only what differs. ToText writes one "name = Type value" line per entry, and FromText
 * parses such lines back, stopping at the first bad one with its line number. SaveToFile and
 * LoadFromFile wrap these two around a file.
 */
#include "automation/property_bag.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace automation {
namespace {

// Ignores case, one byte at a time. The casts matter because std::tolower is undefined for
// negative char values.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Equal as values: numbers by value whatever their width, text by text.
bool SameValue(const Variant& a, const Variant& b) {
  const bool a_text = a.type() == VarType::kString, b_text = b.type() == VarType::kString;
  if (a_text || b_text) {
    // Text never equals a number here: String "5" against a default of Int32 5 counts as
    // different, and Write stores it.
    return a_text && b_text && a.ToString().value() == b.ToString().value();
  }
  // Tested before the whole-number case, so that a fraction is not lost by converting a Single to
  // Int32. A side that cannot be converted makes the values unequal, and Write then stores the
  // value.
  if (a.type() == VarType::kSingle || b.type() == VarType::kSingle) {
    const Expected<float> a_single = a.ToSingle(), b_single = b.ToSingle();
    return a_single && b_single && a_single.value() == b_single.value();
  }
  const Expected<int32_t> a_int = a.ToInt32(), b_int = b.ToInt32();
  return a_int && b_int && a_int.value() == b_int.value();
}

// These words are the file format: ParseValue must accept each of them, so the two lists change
// together. Null marks a type that has no text form.
const char* TypeName(VarType type) {
  switch (type) {
    case VarType::kBool:
      return "Bool";
    case VarType::kByte:
      return "Byte";
    case VarType::kInt16:
      return "Integer";
    case VarType::kInt32:
      return "Long";
    case VarType::kSingle:
      return "Single";
    case VarType::kString:
      return "String";
    default:
      return nullptr;
  }
}

// Escapes quotes, backslashes and line feeds. FromText splits on line feeds before it looks at
// quotes, so a raw one inside a value would cut the entry in two.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The value as the text after its type name. A Single is written in the fewest digits that read
// back as the same Single: the conversion's text keeps only 7, which loses the last bits.
std::string ValueText(const Variant& value) {
  if (value.type() == VarType::kString) return Quote(value.ToString().value());
  if (value.type() == VarType::kSingle) {
    char text[32];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value.ToSingle().value());
    // std::to_chars writes no terminating null, so the end comes from written.ptr.
    return std::string(text, written.ptr);
  }
  return value.ToString().value();
}

Error InvalidFormat(size_t line) {
  return PlatformError(321,
                       "Invalid file format (property bag, line " + std::to_string(line) + ")");
}

Expected<Variant> ParseValue(std::string_view type, std::string_view text, size_t line) {
  if (type == "String") {
    // The length test comes first because a lone quote would pass as both the opening and the
    // closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return InvalidFormat(line);
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      char c = text[i];
      if (c == '\\') {
        // A backslash needs a character after it that is not the closing quote. For the three
        // characters "\" i is 1 and i + 2 reaches the size, so the line is refused.
        if (i + 2 >= text.size()) return InvalidFormat(line);
        c = text[++i];
        if (c == 'n')
          c = '\n';
        else if (c != '"' && c != '\\')
          return InvalidFormat(line);
      } else if (c == '"') {
        return InvalidFormat(line);
      }
      out += c;
    }
    return Variant::String(std::move(out));
  }
  const Variant raw = Variant::String(std::string(text));
  VarType target;
  if (type == "Bool")
    target = VarType::kBool;
  else if (type == "Byte")
    target = VarType::kByte;
  else if (type == "Integer")
    target = VarType::kInt16;
  else if (type == "Long")
    target = VarType::kInt32;
  else if (type == "Single")
    target = VarType::kSingle;
  else
    return InvalidFormat(line);
  Expected<Variant> value = raw.ConvertTo(target);
  // The conversion's own error is replaced by one that tells the user which line is bad.
  if (!value) return InvalidFormat(line);
  return value;
}

// Returns a narrower view of the same characters. In FromText it also removes the carriage return
// of a CRLF line, while spaces inside a quoted value stay.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

// The result points into entries_, so use it before the bag is next changed.
const Variant* PropertyBag::Find(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    if (SameName(key, name)) return &value;
  }
  return nullptr;
}

bool PropertyBag::Contains(std::string_view name) const { return Find(name) != nullptr; }

Variant PropertyBag::Read(std::string_view name, const Variant& default_value) const {
  const Variant* found = Find(name);
  return found ? *found : default_value;
}

void PropertyBag::Write(std::string_view name, const Variant& value, const Variant& default_value) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& entry) { return SameName(entry.first, name); });
  if (SameValue(value, default_value)) {
    // An older entry has to go as well, or Read would keep returning it instead of the default.
    if (it != entries_.end()) entries_.erase(it);
    return;
  }
  Set(name, value);
}

void PropertyBag::Set(std::string_view name, const Variant& value) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& entry) { return SameName(entry.first, name); });
  Variant stored = value.ConvertTo(value.type()).value();  // never a reference
  // Replacing in place keeps the entry's position and the spelling of its name from when it was
  // first added.
  if (it != entries_.end()) {
    it->second = std::move(stored);
  } else {
    entries_.emplace_back(std::string(name), std::move(stored));
  }
}

std::string PropertyBag::ToText() const {
  std::string out;
  for (const auto& [name, value] : entries_) {
    const char* type = TypeName(value.type());
    if (!type) continue;  // only scalars are kept in a bag
    out += name + " = " + type + " " + ValueText(value) + "\n";
  }
  return out;
}

Expected<PropertyBag> PropertyBag::FromText(std::string_view text) {
  PropertyBag bag;
  size_t line_number = 0;
  while (!text.empty()) {
    // Counted before blank and # lines are skipped, so error messages match the line numbers of
    // the file.
    ++line_number;
    const size_t end = text.find('\n');
    std::string_view line = TrimView(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    // The first = ends the name, so a quoted value may contain more of them.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return InvalidFormat(line_number);
    const std::string_view name = TrimView(line.substr(0, eq));
    const std::string_view rest = TrimView(line.substr(eq + 1));
    // The first space ends the type word. Even an empty string has text after it, String "", so a
    // line without a space is malformed.
    const size_t space = rest.find(' ');
    if (name.empty() || space == std::string_view::npos) return InvalidFormat(line_number);
    Expected<Variant> value =
        ParseValue(rest.substr(0, space), TrimView(rest.substr(space + 1)), line_number);
    if (!value) return value.error();
    // Find ignores case, so a line for "caption" after one for "Caption" is refused as a
    // duplicate.
    if (bag.Find(name)) return InvalidFormat(line_number);
    bag.entries_.emplace_back(std::string(name), std::move(value).value());
  }
  return bag;
}

Expected<void> PropertyBag::SaveToFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << ToText();
  // Closing flushes the buffered text, so a write that fails only then still shows in the test
  // below.
  out.close();
  if (!out) {
    return PlatformError(75, "Path/File access error: " + path + ": " + std::strerror(errno));
  }
  return {};
}

Expected<PropertyBag> PropertyBag::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return PlatformError(kErrFileNotFound, "File not found: " + path);
  std::ostringstream text;
  text << in.rdbuf();
  // FromText copies the names and values it keeps, so the temporary string may end with this
  // statement. An empty file gives an empty bag.
  return FromText(text.str());
}

}  // namespace automation
