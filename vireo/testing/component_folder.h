// component_folder.h: test helper: the component installed in a folder of its own, as a host
// finds it, with the recording TALVEX beside it in place of the real one (or the real one, or
// none).
#ifndef VIREO_TESTING_COMPONENT_FOLDER_H_
#define VIREO_TESTING_COMPONENT_FOLDER_H_

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/class_loader.h"
#include "automation/dispatch_proxy.h"
#include "automation/testing/program_folder.h"
#include "automation/testing_env.h"
#include "vireo/include/zantcan.h"
#include "vireo/testing/recording_talvex.h"

namespace vireo::testing {

class ComponentFolder {
 public:
  enum class Talvex { kRecording, kReal, kNone };

  explicit ComponentFolder(Talvex talvex = Talvex::kRecording) {
    Copy(automation::testing::ProgramFolder() + "/libvireo.so");
    if (talvex == Talvex::kRecording) AddRecordingTalvex();
    if (talvex == Talvex::kReal) Copy(automation::testing::ProgramFolder() + "/libtalvex.so");
  }

  const std::string& path() const { return folder_.path(); }

  void AddRecordingTalvex() {
    Copy(automation::testing::ProgramFolder() + "/recording/libtalvex.so");
  }

  // The recording library's state, once the component has loaded it (or loading it now).
  RecordingState& talvex() {
    void* library = dlopen((path() + "/libtalvex.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    auto state =
        reinterpret_cast<RecordingTalvexStateFn>(dlsym(library, kRecordingTalvexStateEntry));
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
    std::filesystem::copy_file(file,
                               path() + "/" + std::filesystem::path(file).filename().string());
  }

  automation::IsolatedRegistry registry_;  // nothing registered: the folder is searched
  automation::TempFolder folder_;
};

// A newly placed control with the link open, and what it did to the device since.
class PlacedControl : public ::testing::Test {
 protected:
  struct Access {
    TalvexFunction function;
    int32_t address;
    std::vector<uint8_t> bytes;  // written, or for a read its count in bytes[0]
    bool operator==(const Access&) const = default;
  };

  void SetUp() override {
    control_ = folder_.Create();
    ASSERT_TRUE(control_);
    proxy_.emplace(*control_);
    proxy_->Call(zantCAN::dispid::OpenComm);
    device().calls.clear();
  }

  RecordingState& device() { return folder_.talvex(); }
  automation::DispatchProxy& proxy() { return *proxy_; }

  // Reads and writes since the link was opened, in order.
  std::vector<Access> Accesses() {
    std::vector<Access> out;
    for (const RecordedCall& c : device().calls) {
      if (c.function != TalvexFunction::kRead && c.function != TalvexFunction::kWrite) continue;
      int32_t address;
      std::memcpy(&address, &c.request[4], 4);
      out.push_back(
          {c.function, address,
           c.function == TalvexFunction::kWrite ? c.data : std::vector<uint8_t>{c.request[1]}});
    }
    return out;
  }

  // Calls a method and gives the error it raised (number 0 when it raised none).
  automation::Error ErrorOf(automation::DispId id, std::vector<automation::Variant> args = {}) {
    try {
      proxy_->Call(id, std::move(args));
    } catch (const automation::Error& e) {
      return e;
    }
    return {};
  }

  ComponentFolder folder_;
  std::unique_ptr<automation::Control> control_;
  std::optional<automation::DispatchProxy> proxy_;
};

template <class Record>
automation::Variant ByRef(Record& record);
template <>
inline automation::Variant ByRef(zantCAN::zantCANmsg& record) {
  return automation::Variant::Record(
      automation::RecordRef::Of(zantCAN::kLayout_zantCANmsg, &record));
}
template <>
inline automation::Variant ByRef(zantCAN::zantCANControl& record) {
  return automation::Variant::Record(
      automation::RecordRef::Of(zantCAN::kLayout_zantCANControl, &record));
}

}  // namespace vireo::testing

#endif  // VIREO_TESTING_COMPONENT_FOLDER_H_
