// component_library.h: what a component library exports, and the layer's side of it.
//
// Every component library exports the four C entry points below and hands each over to the
// matching function of this layer with its table of classes. Registering writes one entry per
// class (identifier, name, library path) into the registry folder (class_registry.h).
#ifndef AUTOMATION_COMPONENT_LIBRARY_H_
#define AUTOMATION_COMPONENT_LIBRARY_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "automation/control.h"
#include "automation/guid.h"

namespace automation {

// Results of the entry points.
enum : int32_t { kResultOk = 0, kResultFalse = 1, kResultFail = -1, kResultClassNotAvailable = -2 };

class ClassFactory {
 public:
  // A new instance owned by the caller, or nullptr when none can be made.
  virtual Control* CreateInstance() noexcept = 0;

 protected:
  ~ClassFactory() = default;
};

struct ClassInfo {
  Guid clsid;
  std::string_view name;
  ClassFactory* factory;
};

// `address_in_library` is any address inside the component library; it finds the library file.
int32_t RegisterClasses(std::span<const ClassInfo> classes, const void* address_in_library);
int32_t UnregisterClasses(std::span<const ClassInfo> classes);
int32_t GetClassObject(std::span<const ClassInfo> classes, const Guid* clsid,
                       ClassFactory** factory);
int32_t CanUnloadNow(int live_objects);

}  // namespace automation

#ifdef _WIN32
#define AUTOMATION_ENTRY extern "C" __declspec(dllexport)
#else
#define AUTOMATION_ENTRY extern "C" __attribute__((visibility("default")))
#endif

// The four entry points, by name, as a loader looks them up.
inline constexpr const char* kRegisterServerEntry = "AutomationRegisterServer";
inline constexpr const char* kUnregisterServerEntry = "AutomationUnregisterServer";
inline constexpr const char* kGetClassObjectEntry = "AutomationGetClassObject";
inline constexpr const char* kCanUnloadNowEntry = "AutomationCanUnloadNow";

using GetClassObjectFn = int32_t (*)(const automation::Guid*, automation::ClassFactory**);

#endif  // AUTOMATION_COMPONENT_LIBRARY_H_
