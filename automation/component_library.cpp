/*
 * Registers a component's classes under its library's path, removes them again, and answers
 * requests for their factories, working from the table of classes passed in.
 */
#include "automation/component_library.h"

#include <filesystem>

#include "automation/class_registry.h"
#include "automation/shared_library.h"

namespace automation {

int32_t RegisterClasses(std::span<const ClassInfo> classes, const void* address_in_library) {
  const std::string file = FileHolding(address_in_library);
  if (file.empty()) return kResultFail;
  std::error_code ec;
  // Registered by its full path, since whoever loads it may have another current directory.
  const std::string path = std::filesystem::canonical(file, ec).string();
  if (ec) return kResultFail;
  for (const ClassInfo& c : classes) {
    // Stops at the first failure; entries already written stay.
    if (!WriteClassEntry(ClassEntry{c.clsid, std::string(c.name), path})) return kResultFail;
  }
  return kResultOk;
}

int32_t UnregisterClasses(std::span<const ClassInfo> classes) {
  int32_t result = kResultOk;
  for (const ClassInfo& c : classes) {
    // Goes on after a failure, so that one stubborn entry does not keep the rest registered.
    if (!RemoveClassEntry(c.clsid)) result = kResultFail;
  }
  return result;
}

int32_t GetClassObject(std::span<const ClassInfo> classes, const Guid* clsid,
                       ClassFactory** factory) {
  if (factory == nullptr || clsid == nullptr) return kResultFail;
  *factory = nullptr;
  for (const ClassInfo& c : classes) {
    if (c.clsid == *clsid) {
      *factory = c.factory;
      return kResultOk;
    }
  }
  return kResultClassNotAvailable;
}

int32_t CanUnloadNow(int live_objects) { return live_objects == 0 ? kResultOk : kResultFalse; }

}  // namespace automation
