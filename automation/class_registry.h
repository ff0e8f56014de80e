// class_registry.h: the registry folder of component classes.
//
// One file per class, named by its identifier, "{GUID}.class", holding three lines:
//   clsid={GUID}
//   name=Library.Class
//   library=/absolute/path/of/the/library.so
// The folder is $XDG_DATA_HOME/automation/classes, or ~/.local/share/automation/classes.
#ifndef AUTOMATION_CLASS_REGISTRY_H_
#define AUTOMATION_CLASS_REGISTRY_H_

#include <optional>
#include <string>

#include "automation/expected.h"
#include "automation/guid.h"

namespace automation {

struct ClassEntry {
  Guid clsid;
  std::string name;
  std::string library_path;  // always absolute
};

std::string RegistryFolder();

// Creates the folder when needed; replaces an earlier entry of the same class.
Expected<void> WriteClassEntry(const ClassEntry& entry);
// Removing an entry that is not there is no error.
Expected<void> RemoveClassEntry(const Guid& clsid);
// The entry of `clsid`, if one is there and well formed with an absolute library path.
std::optional<ClassEntry> FindClassEntry(const Guid& clsid);

}  // namespace automation

#endif  // AUTOMATION_CLASS_REGISTRY_H_
