// CANComm as a host sees it: created through the class loader, called by dispatch identifier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/class_loader.h"
#include "automation/class_registry.h"
#include "automation/component_library.h"
#include "automation/dispatch_proxy.h"
#include "talvex/talvex.h"
#include "vireo/include/zantcan.h"
#include "vireo/testing/component_folder.h"

namespace vireo {
namespace {

using automation::Variant;
using testing::TalvexFunction;
namespace dispid = zantCAN::dispid;

class RecordingSite : public automation::ControlSite {
 public:
  void OnPropertyChanged(std::string_view name) override { changed.emplace_back(name); }
  std::vector<std::string> changed;
};

class CANCommTest : public ::testing::Test {
 protected:
  static void ExpectDefaults(automation::DispatchProxy& proxy) {
    EXPECT_EQ(proxy.Get(dispid::MaxRetrys), Variant::Int16(3));
    EXPECT_EQ(proxy.Get(dispid::BitRate), Variant::Int32(57600));
    EXPECT_EQ(proxy.Get(dispid::CommPort), Variant::Int32(2));
    EXPECT_EQ(proxy.Get(dispid::MaxTimeOut), Variant::Int32(1000));
    EXPECT_EQ(proxy.Get(dispid::Enabled), Variant::Bool(true));
  }

  testing::RecordingState& device() { return folder_.talvex(); }

  // Calls a member and expects the error it raises.
  automation::Error ErrorOf(automation::DispatchProxy& proxy, automation::DispId id) {
    try {
      proxy.Call(id);
    } catch (const automation::Error& e) {
      return e;
    }
    ADD_FAILURE() << "no error";
    return {};
  }

  testing::ComponentFolder folder_;
  RecordingSite site_;
};

TEST_F(CANCommTest, NewlyPlacedControlHasTheDefaults) {
  auto control = folder_.Create(&site_);
  ASSERT_TRUE(control);
  automation::DispatchProxy proxy(*control);
  ExpectDefaults(proxy);
  EXPECT_EQ(control->width_twips(), 570);
  EXPECT_EQ(control->height_twips(), 570);
  EXPECT_TRUE(site_.changed.empty());
}

TEST_F(CANCommTest, LoadedFromAnEmptyBagHasTheDefaultsAndPortHandleZero) {
  const automation::PropertyBag empty;
  auto control = folder_.Create(&site_, &empty);
  ASSERT_TRUE(control);
  automation::DispatchProxy proxy(*control);
  ExpectDefaults(proxy);
  EXPECT_TRUE(site_.changed.empty());  // a load notifies nothing
  // PortHandle 0 travels in the first request; a placed control would hand -1.
  proxy.Call(dispid::CloseComm);
  EXPECT_EQ(device().calls.back().handle, 0);

  auto placed = folder_.Create();
  automation::DispatchProxy(*placed).Call(dispid::CloseComm);
  EXPECT_EQ(device().calls.back().handle, -1);
}

TEST_F(CANCommTest, PropertiesRoundTripThroughTheSavedDescription) {
  auto control = folder_.Create(&site_);
  automation::DispatchProxy proxy(*control);
  auto saved = automation::SaveControl(*control);
  ASSERT_TRUE(saved.ok());
  EXPECT_FALSE(saved.value().Contains("BitRate"));  // defaults need no entry

  proxy.Put(dispid::BitRate, Variant::Int32(115200));
  saved = automation::SaveControl(*control);
  for (const char* name : {"Enabled", "CommPort", "MaxTimeOut", "MaxRetrys"}) {
    EXPECT_FALSE(saved.value().Contains(name)) << name;
  }
  EXPECT_EQ(saved.value().Read("BitRate", Variant()), Variant::Int32(115200));

  proxy.Put(dispid::CommPort, Variant::Int32(-7));  // no value is tested
  proxy.Put(dispid::MaxTimeOut, Variant::Int32(250));
  proxy.Put(dispid::MaxRetrys, Variant::Int16(-1));
  proxy.Put(dispid::Enabled, Variant::Bool(false));
  EXPECT_EQ(site_.changed, (std::vector<std::string>{"BitRate", "CommPort", "MaxTimeOut",
                                                     "MaxRetrys", "Enabled"}));
  saved = automation::SaveControl(*control);
  auto text = automation::PropertyBag::FromText(saved.value().ToText());
  ASSERT_TRUE(text.ok());

  auto loaded = folder_.Create(nullptr, &text.value());
  automation::DispatchProxy reloaded(*loaded);
  EXPECT_EQ(reloaded.Get(dispid::BitRate), Variant::Int32(115200));
  EXPECT_EQ(reloaded.Get(dispid::CommPort), Variant::Int32(-7));
  EXPECT_EQ(reloaded.Get(dispid::MaxTimeOut), Variant::Int32(250));
  EXPECT_EQ(reloaded.Get(dispid::MaxRetrys), Variant::Int16(-1));
  EXPECT_EQ(reloaded.Get(dispid::Enabled), Variant::Bool(false));
}

TEST_F(CANCommTest, StoredValueThatCannotBeConvertedFailsTheLoad) {
  automation::PropertyBag bag;
  bag.Write("MaxRetrys", Variant::Int32(40000), Variant::Int16(3));
  auto control = automation::CreateControl(zantCAN::kCLSID_CANComm, folder_.path(), nullptr, &bag);
  ASSERT_FALSE(control.ok());
  EXPECT_EQ(control.error().number, automation::kErrOverflow);
}

TEST_F(CANCommTest, SizeStaysFixed) {
  auto control = folder_.Create();
  ASSERT_TRUE(control->RequestSize(1000, 200).ok());
  EXPECT_EQ(control->width_twips(), 570);
  EXPECT_EQ(control->height_twips(), 570);

  automation::PropertyBag saved;
  saved.Write("_ExtentX", Variant::Int32(2000), Variant());
  saved.Write("_ExtentY", Variant::Int32(100), Variant());
  auto loaded = folder_.Create(nullptr, &saved);
  EXPECT_EQ(loaded->width_twips(), 570);
  EXPECT_EQ(loaded->height_twips(), 570);
}

TEST_F(CANCommTest, OpenCommHandsPortBitRateAndTimeOutToOpenNexo) {
  struct Row {
    int32_t port;
    std::string name;
  };
  const Row rows[] = {{2, "COM2"}, {0, "COM0"}, {9, "COM9"}, {10, "COM10"}, {-3, "COM-3"}};
  auto control = folder_.Create();
  automation::DispatchProxy proxy(*control);
  proxy.Call(dispid::OpenComm);
  EXPECT_EQ(device().calls.back().port_name, "COM2");
  EXPECT_EQ(device().calls.back().bit_rate, 57600);
  EXPECT_EQ(device().calls.back().time_out, 1000);
  for (const Row& row : rows) {
    proxy.Put(dispid::CommPort, Variant::Int32(row.port));
    proxy.Call(dispid::OpenComm);
    EXPECT_EQ(device().calls.back().port_name, row.name);
  }
  proxy.Put(dispid::BitRate, Variant::Int32(115200));
  proxy.Put(dispid::MaxTimeOut, Variant::Int32(20));
  proxy.Call(dispid::OpenComm);
  EXPECT_EQ(device().calls.back().bit_rate, 115200);
  EXPECT_EQ(device().calls.back().time_out, 20);
}

TEST_F(CANCommTest, FailedOpenRaises5000AndKeepsTheResultAsHandle) {
  auto control = folder_.Create();
  automation::DispatchProxy proxy(*control);
  for (int32_t result : {0, -1}) {
    device().FailNextCall(result);
    const automation::Error e = ErrorOf(proxy, dispid::OpenComm);
    EXPECT_EQ(e.number, 5000);
    EXPECT_EQ(e.source, "Vireo");
    EXPECT_EQ(e.description, "Failed to open port");
    // The reason travels beside the description: the device the port's name stands for.
    EXPECT_NE(e.reason.find("/dev/ttyS1"), std::string::npos) << e.reason;
    proxy.Call(dispid::CloseComm);
    EXPECT_EQ(device().calls.back().handle, result);
  }
}

TEST_F(CANCommTest, CloseCommTwiceClosesTheSameHandleTwice) {
  auto control = folder_.Create();
  automation::DispatchProxy proxy(*control);
  proxy.Call(dispid::OpenComm);
  const int32_t handle = device().calls.back().result;
  proxy.Call(dispid::CloseComm);
  device().FailNextCall(TALVEX_ERR_UNKNOWN_HANDLE);
  // The reason names the port; the cause is the library's result, for a host to act on.
  EXPECT_EQ(ErrorOf(proxy, dispid::CloseComm),
            (automation::Error{5001, "Vireo", "Port not open or invalid handle", "COM2 is not open",
                               TALVEX_ERR_UNKNOWN_HANDLE}));
  ASSERT_EQ(device().CountOf(TalvexFunction::kClose), 2u);
  EXPECT_EQ(device().calls[1].handle, handle);
  EXPECT_EQ(device().calls[2].handle, handle);
}

TEST_F(CANCommTest, DisabledControlWorksAsBefore) {
  auto control = folder_.Create();
  automation::DispatchProxy proxy(*control);
  proxy.Put(dispid::Enabled, Variant::Int16(0));
  EXPECT_EQ(proxy.Get(dispid::Enabled), Variant::Bool(false));
  proxy.Call(dispid::OpenComm);
  proxy.Call(dispid::CloseComm);
  EXPECT_EQ(device().calls.size(), 2u);
}

TEST_F(CANCommTest, RegisteredClassIsFoundThroughTheRegistry) {
  void* library = dlopen((folder_.path() + "/libvireo.so").c_str(), RTLD_NOW);
  ASSERT_NE(library, nullptr);
  auto reg = reinterpret_cast<int32_t (*)()>(dlsym(library, kRegisterServerEntry));
  auto unreg = reinterpret_cast<int32_t (*)()>(dlsym(library, kUnregisterServerEntry));
  auto can_unload = reinterpret_cast<int32_t (*)()>(dlsym(library, kCanUnloadNowEntry));
  ASSERT_TRUE(reg && unreg && can_unload);

  ASSERT_EQ(reg(), automation::kResultOk);
  const auto entry = automation::FindClassEntry(zantCAN::kCLSID_CANComm);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "zantCAN.CANComm");
  EXPECT_EQ(entry->library_path, std::filesystem::canonical(folder_.path() + "/libvireo.so"));

  // Found with no host folder at all: only the registry knows it.
  auto control = automation::CreateInstance(zantCAN::kCLSID_CANComm, "");
  ASSERT_TRUE(control.ok());
  EXPECT_EQ(can_unload(), automation::kResultFalse);
  control.value().reset();
  EXPECT_EQ(can_unload(), automation::kResultOk);

  ASSERT_EQ(unreg(), automation::kResultOk);
  EXPECT_FALSE(automation::FindClassEntry(zantCAN::kCLSID_CANComm));
  const auto gone = automation::CreateInstance(zantCAN::kCLSID_CANComm, "");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().number, automation::kErrCannotCreateObject);
}

}  // namespace
}  // namespace vireo
