// The class loader of POSIX hosts: the layer's own registry folder, then the host's folder.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "automation/class_loader.h"
#include "automation/class_registry.h"
#include "automation/component_library.h"
#include "automation/shared_library.h"

namespace automation {
namespace {

ClassFactory* FactoryIn(void* library, const Guid& clsid) {
  auto get = reinterpret_cast<GetClassObjectFn>(LibraryEntry(library, kGetClassObjectEntry));
  ClassFactory* factory = nullptr;
  if (!get || get(&clsid, &factory) != kResultOk) return nullptr;
  return factory;
}

// The factory of `clsid` in the library at `path`. A library that provides it stays loaded for
// the life of the process, since its objects may outlive any one call; any other is closed.
ClassFactory* FactoryInLibrary(const std::string& path, const Guid& clsid, std::string* why) {
  void* library = OpenLibrary(path, why);
  if (!library) return nullptr;
  ClassFactory* factory = FactoryIn(library, clsid);
  if (!factory) {
    *why = path + " does not provide the class";
    CloseLibrary(library);
  }
  return factory;
}

}  // namespace

Expected<std::unique_ptr<Control>> CreateInstance(const Guid& clsid,
                                                  const std::string& host_folder) {
  ClassFactory* factory = nullptr;
  std::string why = "class not registered";
  if (const auto entry = FindClassEntry(clsid)) {
    factory = FactoryInLibrary(entry->library_path, clsid, &why);
  }
  const bool search_host = std::filesystem::path(host_folder).is_absolute();
  if (!factory && search_host) {
    std::vector<std::string> candidates;
    std::error_code ec;
    for (const auto& file : std::filesystem::directory_iterator(host_folder, ec)) {
      if (file.is_regular_file(ec) && HasLibraryExtension(file.path().string())) {
        candidates.push_back(file.path().string());
      }
    }
    std::sort(candidates.begin(), candidates.end());
    for (const std::string& path : candidates) {
      std::string ignored;
      if ((factory = FactoryInLibrary(path, clsid, &ignored))) break;
    }
  }
  if (!factory) {
    Error error = CannotCreateObject(clsid.ToString(), why);
    error.reason = "looked for in the class registry " + RegistryFolder();
    if (search_host) {
      error.reason += " and in the libraries of " + host_folder;
    }
    return error;
  }
  Control* control = factory->CreateInstance();
  if (!control) return CannotCreateObject(clsid.ToString(), "the class made no instance");
  return std::unique_ptr<Control>(control);
}

}  // namespace automation
