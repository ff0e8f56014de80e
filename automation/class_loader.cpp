#include "automation/class_loader.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "automation/class_registry.h"
#include "automation/component_library.h"
#include "automation/shared_library.h"

namespace automation {
namespace {

inline constexpr const char* kExtentX = "_ExtentX";
inline constexpr const char* kExtentY = "_ExtentY";

Error CannotCreate(const Guid& clsid, const std::string& why) {
  return PlatformError(kErrCannotCreateObject,
                       "Cannot create object " + clsid.ToString() + ": " + why);
}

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
    Error error = CannotCreate(clsid, why);
    error.reason = "looked for in the class registry " + RegistryFolder();
    if (search_host) {
      error.reason += " and in the libraries of " + host_folder;
    }
    return error;
  }
  Control* control = factory->CreateInstance();
  if (!control) return CannotCreate(clsid, "the class made no instance");
  return std::unique_ptr<Control>(control);
}

Expected<std::unique_ptr<Control>> CreateControl(const Guid& clsid, const std::string& host_folder,
                                                 ControlSite* site, const PropertyBag* saved) {
  Expected<std::unique_ptr<Control>> created = CreateInstance(clsid, host_folder);
  if (!created) return created;
  Control& control = *created.value();
  control.set_site(site);
  if (auto r = control.OnInitialize(); !r) return r.error();
  if (!saved) {
    if (auto r = control.OnInitProperties(); !r) return r.error();
    return created;
  }
  if (auto r = control.OnReadProperties(*saved); !r) return r.error();
  const Expected<int32_t> width =
      saved->Read(kExtentX, Variant::Int32(control.width_twips())).ToInt32();
  const Expected<int32_t> height =
      saved->Read(kExtentY, Variant::Int32(control.height_twips())).ToInt32();
  if (!width) return width.error();
  if (!height) return height.error();
  if (auto r = control.RequestSize(width.value(), height.value()); !r) return r.error();
  return created;
}

Expected<PropertyBag> SaveControl(Control& control) {
  PropertyBag bag;
  if (auto r = control.OnWriteProperties(bag); !r) return r.error();
  bag.Write(kExtentX, Variant::Int32(control.width_twips()), Variant());
  bag.Write(kExtentY, Variant::Int32(control.height_twips()), Variant());
  return bag;
}

}  // namespace automation
