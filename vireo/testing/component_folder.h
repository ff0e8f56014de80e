// component_folder.h: test helper: the component installed in a folder of its own, as a host
// finds it, with the recording TALVEX beside it in place of the real one.
#ifndef VIREO_TESTING_COMPONENT_FOLDER_H_
#define VIREO_TESTING_COMPONENT_FOLDER_H_

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "automation/class_loader.h"
#include "automation/dispatch_proxy.h"
#include "automation/testing_env.h"
#include "vireo/include/zantcan.h"
#include "vireo/testing/recording_talvex.h"

namespace vireo::testing {

class ComponentFolder {
 public:
  enum class Talvex { kRecording, kNone };

  explicit ComponentFolder(Talvex talvex = Talvex::kRecording) {
    Copy(automation::ProgramFolder() + "/libvireo.so");
    if (talvex == Talvex::kRecording) AddRecordingTalvex();
  }

  const std::string& path() const { return folder_.path(); }

  void AddRecordingTalvex() { Copy(automation::ProgramFolder() + "/recording/libtalvex.so"); }

  // The recording library's state, once the component has loaded it (or loading it now).
  RecordingState& talvex() {
    void* library = dlopen((path() + "/libtalvex.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    auto state = reinterpret_cast<RecordingTalvexStateFn>(dlsym(library, kRecordingTalvexStateEntry));
    EXPECT_NE(state, nullptr);
    return *state();
  }

  // A control as a host's window makes it: newly placed (no saved description) or loaded.
  std::unique_ptr<automation::Control> Create(automation::ControlSite* site = nullptr,
                                              const automation::PropertyBag* saved = nullptr) {
    auto control = automation::CreateControl(zantCAN::kCLSID_CANComm, path(), site, saved);
    EXPECT_TRUE(control.ok()) << (control.ok() ? "" : control.error().description);
    return control.ok() ? std::move(control).value() : nullptr;
  }

 private:
  void Copy(const std::string& file) {
    std::filesystem::copy_file(file, path() + "/" + std::filesystem::path(file).filename().string());
  }

  automation::IsolatedRegistry registry_;  // nothing registered: the folder is searched
  automation::TempFolder folder_;
};

}  // namespace vireo::testing

#endif  // VIREO_TESTING_COMPONENT_FOLDER_H_
