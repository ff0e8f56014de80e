// vireo.dll through the automation layer's COM client, as tessel.exe holds it: created by class
// identifier through COM, loaded from the host's description, its members called by identifier
// with the layer's values and records, its errors as the layer's. The test's CMake puts nexosim
// on COM5 with the frames of testing/com_control_frames.log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "automation/class_loader.h"
#include "automation/dispatch_proxy.h"
#include "talvex/talvex.h"
#include "vireo/include/zantcan.h"
#include "vireo/testing/com_host_win32.h"

namespace {

using automation::RecordRef;
using automation::Variant;
using ::testing::HasSubstr;

// The host's site, recording the properties the control says have changed.
class RecordingSite : public automation::ControlSite {
 public:
  void OnPropertyChanged(std::string_view name) override { changed.emplace_back(name); }
  std::vector<std::string> changed;
};

class ComClientWin32Test : public vireo_testing::RegisteredControlTest {
 protected:
  void TearDown() override {
    control_.reset();
    RegisteredControlTest::TearDown();
  }

  // CANComm1 as the main window makes it, from `saved` when given.
  automation::Control& Create(const automation::PropertyBag* saved) {
    auto created = automation::CreateControl(zantCAN::kCLSID_CANComm, "", &site_, saved);
    EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().description);
    if (created.ok()) control_ = std::move(created).value();
    return *control_;
  }

  // The error of calling `id` with `args`; a call that succeeds fails the test.
  automation::Error Failing(automation::DispId id, automation::InvokeKind kind,
                            std::vector<Variant> args) {
    Variant result;
    automation::Error error;
    EXPECT_FALSE(control_->Invoke(id, kind, args, &result, &error)) << id;
    return error;
  }

  RecordingSite site_;
  std::unique_ptr<automation::Control> control_;
};

TEST_F(ComClientWin32Test, TheSavedDescriptionLoadsAndTheValuesKeepTheirTypes) {
  automation::PropertyBag saved;
  saved.Set("BitRate", Variant::Int32(115200));
  saved.Set("MaxRetrys", Variant::Int16(7));
  saved.Set("_ExtentX", Variant::Int32(1000));  // a size the control does not take
  saved.Set("_ExtentY", Variant::Int32(200));
  automation::Control& control = Create(&saved);
  ASSERT_TRUE(control_);
  EXPECT_EQ(control.width_twips(), 570);
  EXPECT_EQ(control.height_twips(), 570);

  automation::DispatchProxy proxy(control);
  EXPECT_EQ(proxy.Get(zantCAN::dispid::BitRate), Variant::Int32(115200));
  EXPECT_EQ(proxy.Get(zantCAN::dispid::MaxRetrys), Variant::Int16(7));
  EXPECT_EQ(proxy.Get(zantCAN::dispid::CommPort), Variant::Int32(2));  // the default
  EXPECT_EQ(proxy.Get(zantCAN::dispid::Enabled), Variant::Bool(true));
  proxy.Put(zantCAN::dispid::Enabled, Variant::Bool(false));
  proxy.Put(zantCAN::dispid::MaxTimeOut, Variant::String("250"));  // converted by the control
  EXPECT_EQ(proxy.Get(zantCAN::dispid::Enabled), Variant::Bool(false));
  EXPECT_EQ(proxy.Get(zantCAN::dispid::MaxTimeOut), Variant::Int32(250));
  // The control's change notifications reach the host's site by name; the load sent none.
  EXPECT_EQ(site_.changed, (std::vector<std::string>{"Enabled", "MaxTimeOut"}));

  // Saved again through the control's IPersistPropertyBag: what differs from the defaults, and
  // the size it keeps.
  const auto again = automation::SaveControl(control);
  ASSERT_TRUE(again.ok());
  const struct {
    const char* name;
    Variant value;
  } entries[] = {{"Enabled", Variant::Bool(false)},   {"BitRate", Variant::Int32(115200)},
                 {"MaxTimeOut", Variant::Int32(250)}, {"MaxRetrys", Variant::Int16(7)},
                 {"_ExtentX", Variant::Int32(570)},   {"_ExtentY", Variant::Int32(570)}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(again.value().Read(e.name, Variant()), e.value);
  }
  EXPECT_FALSE(again.value().Contains("CommPort"));

  // Without a description the control is placed anew, with its defaults.
  Create(nullptr);
  EXPECT_EQ(automation::DispatchProxy(*control_).Get(zantCAN::dispid::BitRate),
            Variant::Int32(57600));
}

TEST_F(ComClientWin32Test, ErrorsComeBackAsTheComponentRaisedThem) {
  Create(nullptr);
  ASSERT_TRUE(control_);
  automation::DispatchProxy(*control_).Put(zantCAN::dispid::CommPort, Variant::Int32(9));
  using automation::InvokeKind;
  const struct {
    const char* what;
    automation::DispId id;
    InvokeKind kind;
    std::vector<Variant> args;
    automation::Error error;
  } rows[] = {
      {"a port that is missing",
       zantCAN::dispid::OpenComm,
       InvokeKind::kMethod,
       {},
       // The cause, the library's result, comes through the error object as the reason does.
       {5000, "Vireo", "Failed to open port", "", TALVEX_ERR_OPEN_FAILED}},
      {"a value out of range",
       zantCAN::dispid::MaxRetrys,
       InvokeKind::kPropertyPut,
       {Variant::Int32(40000)},
       automation::Overflow()},
      {"text that is no number",
       zantCAN::dispid::BitRate,
       InvokeKind::kPropertyPut,
       {Variant::String("fast")},
       automation::TypeMismatch()},
      {"no such member", 0x60030099, InvokeKind::kMethod, {}, automation::MemberNotFound()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    automation::Error error = Failing(row.id, row.kind, row.args);
    const std::string reason = error.reason;
    error.reason.clear();
    EXPECT_EQ(error, row.error);
    // The reason, which COM's exception has no field for, comes through the error object.
    if (row.id == zantCAN::dispid::OpenComm) {
      EXPECT_THAT(reason, HasSubstr("COM9"));
    }
  }
}

TEST_F(ComClientWin32Test, RecordsGoByReferenceAndComeBackChanged) {
  Create(nullptr);
  ASSERT_TRUE(control_);
  automation::DispatchProxy proxy(*control_);
  proxy.Put(zantCAN::dispid::CommPort, Variant::Int32(5));
  proxy.Call(zantCAN::dispid::OpenComm);
  // Receive buffer 0 takes the extended 0x18DAF110 only, receive buffer 1 standard 0x12x.
  const struct {
    automation::DispId id;
    int32_t value;
    bool extended;
    int32_t address;
  } settings[] = {{zantCAN::dispid::SetMask, 0x1FFFFFFF, true, zantCAN::zant_Mask0},
                  {zantCAN::dispid::SetFilter, 0x18DAF110, true, zantCAN::zant_Filt0},
                  {zantCAN::dispid::SetFilter, 0x18DAF110, true, zantCAN::zant_Filt1},
                  {zantCAN::dispid::SetMask, 0x7F0, false, zantCAN::zant_Mask1},
                  {zantCAN::dispid::SetFilter, 0x120, false, zantCAN::zant_Filt2},
                  {zantCAN::dispid::SetFilter, 0x120, false, zantCAN::zant_Filt3},
                  {zantCAN::dispid::SetFilter, 0x120, false, zantCAN::zant_Filt4},
                  {zantCAN::dispid::SetFilter, 0x120, false, zantCAN::zant_Filt5}};
  for (const auto& s : settings) {
    proxy.Call(s.id,
               {Variant::Int32(s.value), Variant::Bool(s.extended), Variant::Int32(s.address)});
  }
  zantCAN::zantCANControl timing{.zant_SJW = zantCAN::zanta_4xTq,
                                 .zant_BRP = 1,
                                 .zant_SEG2PHTS = -1,
                                 .zant_SEG1PH = zantCAN::zant_8xTq,
                                 .zant_PRSEG = zantCAN::zant_3xTq,
                                 .zant_SEG2PH = zantCAN::zant_8xTq};
  for (automation::DispId id : {zantCAN::dispid::SetBitRate, zantCAN::dispid::Init}) {
    proxy.Call(id, {Variant::Record(RecordRef::Of(zantCAN::kLayout_zantCANControl, &timing))});
  }
  proxy.Call(zantCAN::dispid::GoOnBus);

  // Data with indexes 1 and 2: its lower bound crosses, so the frame's bytes are 00 C1 C2, and
  // the array the component made of it (indexes 0 to 8) comes back into the host's record.
  zantCAN::zantCANmsg sent{0x321, 0, 0, 3, automation::ByteArray::FromVector({0xC1, 0xC2}, 1)};
  const Variant sent_record = Variant::Record(RecordRef::Of(zantCAN::kLayout_zantCANmsg, &sent));
  EXPECT_EQ(proxy.Call(zantCAN::dispid::PutMsg, {sent_record, Variant::Int32(zantCAN::zant_TXB0)}),
            Variant::Int16(0));
  EXPECT_EQ(sent.CANData, automation::ByteArray::FromVector({0, 0xC1, 0xC2, 0, 0, 0, 0, 0, 0}));
  // Changed also when the call fails: the data is made 0 to 8 before the length is refused.
  zantCAN::zantCANmsg too_long{0x322, 0, 0, 9, automation::ByteArray::FromVector({7}, 5)};
  const automation::Error refused =
      Failing(zantCAN::dispid::PutMsg, automation::InvokeKind::kMethod,
              {Variant::Record(RecordRef::Of(zantCAN::kLayout_zantCANmsg, &too_long))});
  EXPECT_EQ(refused.number, 5003);
  EXPECT_EQ(too_long.CANData, automation::ByteArray::FromVector({0, 0, 0, 0, 0, 7, 0, 0, 0}));

  // GetMsg fills a new record, which the host's Variant owns, by the layout the host declared.
  automation::DeclareRecordLayouts(zantCAN::kRecordLayouts);
  const struct {
    int32_t buffer;
    int32_t id;
    int16_t extended;
    uint8_t length;
    automation::ByteArray data;
  } received[] = {{zantCAN::zant_RXB0, 0x18DAF110, -1, 8,
                   automation::ByteArray::FromVector({1, 2, 3, 4, 5, 6, 7, 8, 0})},
                  {zantCAN::zant_RXB1, 0x12A, 0, 2,
                   automation::ByteArray::FromVector({0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0})}};
  for (const auto& r : received) {
    SCOPED_TRACE(r.id);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::vector<Variant> buffer = {Variant::Int32(r.buffer)};
    while (proxy.Call(zantCAN::dispid::IsGetMsgRdy, buffer) == Variant::Bool(false) &&
           std::chrono::steady_clock::now() < until) {
    }
    const Variant got = proxy.Call(zantCAN::dispid::GetMsg, buffer);
    ASSERT_NE(got.record(), nullptr);
    ASSERT_EQ(got.record()->type, zantCAN::kRECID_zantCANmsg);
    const auto& message = *static_cast<const zantCAN::zantCANmsg*>(got.record()->data);
    EXPECT_EQ(message.CANId, r.id);
    EXPECT_EQ(message.CANExtnd, r.extended);
    EXPECT_EQ(message.CANDatLen, r.length);
    EXPECT_EQ(message.CANData, r.data);
  }
  proxy.Call(zantCAN::dispid::CloseComm);
}

TEST_F(ComClientWin32Test, AClassNotRegisteredIsTheMissingComponent) {
  ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
  const auto created = automation::CreateControl(zantCAN::kCLSID_CANComm, "", &site_, nullptr);
  ASSERT_FALSE(created.ok());
  const std::string clsid = zantCAN::kCLSID_CANComm.ToString();
  EXPECT_EQ(created.error().number, automation::kErrCannotCreateObject);
  EXPECT_EQ(created.error().description,
            "Cannot create object " + clsid + ": class not registered");
  EXPECT_EQ(created.error().reason,
            "looked for in the system's class registry, "
            "HKEY_CLASSES_ROOT\\CLSID\\" +
                clsid + "\\InprocServer32");
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);  // for TearDown's unregistering
}

}  // namespace
