/*
 * Keeps one small text file of key=value lines for each class, in a folder found through the
 * environment. Nothing is cached: each write, removal and lookup builds its path afresh through
 * EntryPath and RegistryFolder, so a changed environment takes effect at the next call. Writing
 * reports its failures as errors, while a lookup gives nothing for an entry that is absent or
 * unusable.
 */
#include "automation/class_registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace automation {
namespace {

std::string EntryPath(const Guid& clsid) {
  return RegistryFolder() + "/" + clsid.ToString() + ".class";
}

Error RegistryError(const std::string& what, const std::string& path, int err) {
  return PlatformError(
      75, "Path/File access error: cannot " + what + " " + path + ": " + std::strerror(err));
}

}  // namespace

std::string RegistryFolder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME is passed over. With XDG_DATA_HOME=data and HOME=/home/u the
  // folder is /home/u/.local/share/automation/classes.
  if (data_home && data_home[0] == '/') return std::string(data_home) + "/automation/classes";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share/automation/classes";
}

Expected<void> WriteClassEntry(const ClassEntry& entry) {
  const std::string folder = RegistryFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return RegistryError("create", folder, ec.value());
  const std::string path = EntryPath(entry.clsid);
  // Written beside the entry and renamed over it, so a reader never sees half an entry.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "clsid=" << entry.clsid.ToString() << "\nname=" << entry.name
        << "\nlibrary=" << entry.library_path << "\n";
    // Closing flushes the buffered text, so a full disk shows in the stream's state here, before
    // the rename replaces a good entry.
    out.close();
    if (!out) return RegistryError("write", temp, errno);
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) return RegistryError("write", path, ec.value());
  return {};
}

Expected<void> RemoveClassEntry(const Guid& clsid) {
  const std::string path = EntryPath(clsid);
  std::error_code ec;
  // A missing file makes remove return false but leaves `ec` clear, so it counts as success.
  std::filesystem::remove(path, ec);
  if (ec) return RegistryError("remove", path, ec.value());
  return {};
}

std::optional<ClassEntry> FindClassEntry(const Guid& clsid) {
  std::ifstream in(EntryPath(clsid));
  if (!in) return std::nullopt;
  ClassEntry entry;
  bool has_clsid = false;
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' splits the line: library=/opt/a=b/x.so gives the value /opt/a=b/x.so.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "clsid") {
      const auto parsed = Guid::Parse(value);
      // The file's name alone is not enough: an entry copied to another class's file name fails
      // this comparison.
      has_clsid = parsed && *parsed == clsid;
      if (parsed) entry.clsid = *parsed;
    } else if (key == "name") {
      entry.name = value;
    } else if (key == "library") {
      entry.library_path = value;
    }
  }
  // A relative path would be looked up from wherever the host happens to run.
  if (!has_clsid || entry.library_path.empty() || entry.library_path[0] != '/') return std::nullopt;
  return entry;
}

}  // namespace automation
