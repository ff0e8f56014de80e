// vireo.dll as a COM control, from C++: registered by its own entry point, created by class
// identifier, called through IDispatch by identifier and by name, its errors in EXCEPINFO, its
// records by reference as VT_RECORD on nexosim's bus (the test's CMake puts nexosim on COM4
// with the frames of testing/com_control_frames.log, its frame log in BUS_LOG).
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vireo/include/zantcan.h"
#include "vireo/testing/com_host_win32.h"
#include "zantcan_idl.h"

namespace {

// zantCANmsg as COM lays it out.
struct ComMessage {
  LONG CANId;
  SHORT CANExtnd;
  SHORT CANRTR;
  BYTE CANDatLen;
  SAFEARRAY* CANData;
};

// The record information of `type` from the registered type library.
IRecordInfo* RecordInfo(const automation::Guid& type) {
  ITypeLib* library = nullptr;
  if (FAILED(LoadRegTypeLib(reinterpret_cast<const GUID&>(zantCAN::kLIBID_zantCAN), 2, 0,
                            LOCALE_NEUTRAL, &library))) {
    return nullptr;
  }
  ITypeInfo* info = nullptr;
  IRecordInfo* record = nullptr;
  if (SUCCEEDED(library->GetTypeInfoOfGuid(reinterpret_cast<const GUID&>(type), &info))) {
    GetRecordInfoFromTypeInfo(info, &record);
    info->Release();
  }
  library->Release();
  return record;
}

VARIANT Record(IRecordInfo* info, void* record) {
  VARIANT v;
  V_VT(&v) = VT_RECORD;
  V_RECORD(&v) = record;
  V_RECORDINFO(&v) = info;
  return v;
}

VARIANT Bool(bool value) {
  VARIANT v;
  V_VT(&v) = VT_BOOL;
  V_BOOL(&v) = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

std::vector<uint8_t> Bytes(SAFEARRAY* array, LONG* lower, LONG* upper) {
  SafeArrayGetLBound(array, 1, lower);
  SafeArrayGetUBound(array, 1, upper);
  std::vector<uint8_t> bytes(static_cast<size_t>(*upper - *lower + 1));
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  std::copy_n(static_cast<uint8_t*>(data), bytes.size(), bytes.begin());
  SafeArrayUnaccessData(array);
  return bytes;
}

class ComControlWin32Test : public vireo_testing::RegisteredControlTest {
 protected:
  void Create() {
    control_ = RegisteredControlTest::Create<IDispatch>(IID_IDispatch);
    ASSERT_TRUE(control_);
  }

  // Invokes `id` with `args` (in the member's order); the result in *result.
  HRESULT Invoke(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                 EXCEPINFO* exception = nullptr) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    if (flags == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    EXCEPINFO ignored{};
    UINT bad = 0;
    return control_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                            exception ? exception : &ignored, &bad);
  }

  VARIANT Long(LONG value) {
    VARIANT v;
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
  }

  IDispatch* control_ = nullptr;  // released with the test's other controls
};

TEST_F(ComControlWin32Test, PropertiesByIdentifierAndMembersByName) {
  Create();
  VARIANT value;
  ASSERT_EQ(Invoke(zantCAN::dispid::BitRate, DISPATCH_PROPERTYGET, {}, &value), S_OK);
  EXPECT_EQ(V_VT(&value), VT_I4);
  EXPECT_EQ(V_I4(&value), 57600);
  ASSERT_EQ(Invoke(zantCAN::dispid::BitRate, DISPATCH_PROPERTYPUT, {Long(115200)}, nullptr), S_OK);
  ASSERT_EQ(Invoke(zantCAN::dispid::BitRate, DISPATCH_PROPERTYGET, {}, &value), S_OK);
  EXPECT_EQ(V_I4(&value), 115200);
  ASSERT_EQ(Invoke(zantCAN::dispid::Enabled, DISPATCH_PROPERTYGET, {}, &value), S_OK);
  EXPECT_EQ(V_VT(&value), VT_BOOL);
  EXPECT_EQ(V_BOOL(&value), VARIANT_TRUE);

  const struct {
    const wchar_t* name;
    DISPID id;
  } names[] = {{L"OpenComm", zantCAN::dispid::OpenComm},
               {L"closecomm", zantCAN::dispid::CloseComm},
               {L"MaxRetrys", zantCAN::dispid::MaxRetrys},
               {L"IsPutMsgRdy", zantCAN::dispid::IsPutMsgRdy}};
  for (const auto& n : names) {
    LPOLESTR name = const_cast<LPOLESTR>(n.name);
    DISPID id = 0;
    EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, n.id);
  }
  LPOLESTR unknown = const_cast<LPOLESTR>(L"NoSuchMember");
  DISPID id = 0;
  EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, &unknown, 1, LOCALE_USER_DEFAULT, &id),
            DISP_E_UNKNOWNNAME);
  EXPECT_EQ(Invoke(0x60030099, DISPATCH_METHOD, {}, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST_F(ComControlWin32Test, AnErrorComesWithItsNumberSourceAndDescription) {
  Create();
  ASSERT_EQ(Invoke(zantCAN::dispid::CommPort, DISPATCH_PROPERTYPUT, {Long(9)}, nullptr), S_OK);
  EXCEPINFO exception{};
  ASSERT_EQ(Invoke(zantCAN::dispid::OpenComm, DISPATCH_METHOD, {}, nullptr, &exception),
            DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 5000));
  EXPECT_STREQ(exception.bstrSource, L"Vireo");
  EXPECT_STREQ(exception.bstrDescription, L"Failed to open port");
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  // A value out of the property's range: the platform's own overflow.
  exception = EXCEPINFO{};
  ASSERT_EQ(Invoke(zantCAN::dispid::MaxRetrys, DISPATCH_PROPERTYPUT, {Long(40000)}, nullptr,
                   &exception),
            DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 6));
  EXPECT_STREQ(exception.bstrDescription, L"Overflow");
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
}

TEST_F(ComControlWin32Test, RecordsGoByReferenceThroughMasksFiltersAndTheBus) {
  Create();
  IRecordInfo* message_info = RecordInfo(zantCAN::kRECID_zantCANmsg);
  IRecordInfo* control_info = RecordInfo(zantCAN::kRECID_zantCANControl);
  ASSERT_TRUE(message_info && control_info);
  ASSERT_EQ(Invoke(zantCAN::dispid::CommPort, DISPATCH_PROPERTYPUT, {Long(4)}, nullptr), S_OK);
  ASSERT_EQ(Invoke(zantCAN::dispid::OpenComm, DISPATCH_METHOD, {}, nullptr), S_OK);
  // Receive buffer 0 takes the extended 0x18DAF110 only, receive buffer 1 standard 0x12x.
  const struct {
    DISPID id;
    LONG value;
    bool extended;
    LONG address;
  } settings[] = {{zantCAN::dispid::SetMask, 0x1FFFFFFF, true, zantCAN::zant_Mask0},
                  {zantCAN::dispid::SetFilter, 0x18DAF110, true, zantCAN::zant_Filt0},
                  {zantCAN::dispid::SetFilter, 0x18DAF110, true, zantCAN::zant_Filt1},
                  {zantCAN::dispid::SetMask, 0x7F0, false, zantCAN::zant_Mask1},
                  {zantCAN::dispid::SetFilter, 0x120, false, zantCAN::zant_Filt2},
                  {zantCAN::dispid::SetFilter, 0x120, false, zantCAN::zant_Filt3},
                  {zantCAN::dispid::SetFilter, 0x120, false, zantCAN::zant_Filt4},
                  {zantCAN::dispid::SetFilter, 0x120, false, zantCAN::zant_Filt5}};
  for (const auto& s : settings) {
    ASSERT_EQ(Invoke(s.id, DISPATCH_METHOD, {Long(s.value), Bool(s.extended), Long(s.address)},
                     nullptr),
              S_OK);
  }
  zantCAN::zantCANControl timing{.zant_SJW = zantCAN::zanta_4xTq,
                                 .zant_BRP = 1,
                                 .zant_SEG2PHTS = -1,
                                 .zant_SEG1PH = zantCAN::zant_8xTq,
                                 .zant_PRSEG = zantCAN::zant_3xTq,
                                 .zant_SEG2PH = zantCAN::zant_8xTq};
  ASSERT_EQ(Invoke(zantCAN::dispid::SetBitRate, DISPATCH_METHOD, {Record(control_info, &timing)},
                   nullptr),
            S_OK);
  ASSERT_EQ(Invoke(zantCAN::dispid::Init, DISPATCH_METHOD, {Record(control_info, &timing)},
                   nullptr),
            S_OK);
  ASSERT_EQ(Invoke(zantCAN::dispid::GoOnBus, DISPATCH_METHOD, {}, nullptr), S_OK);

  // PutMsg: the frame goes out, and the caller's data array comes back with indexes 0 to 8.
  // The records here are freed by hand: Wine's RecordClear and RecordDestroy (and so
  // VariantClear of a record) do not free a SAFEARRAY field but take the field for the array.
  ComMessage sent{0x321, 0, 0, 2, vireo_testing::DataC0C1()};
  VARIANT result;
  ASSERT_EQ(Invoke(zantCAN::dispid::PutMsg, DISPATCH_METHOD,
                   {Record(message_info, &sent), Long(zantCAN::zant_TXB0)}, &result),
            S_OK);
  EXPECT_EQ(V_VT(&result), VT_I2);
  EXPECT_EQ(V_I2(&result), 0);
  LONG lower = 0, upper = 0;
  EXPECT_EQ(Bytes(sent.CANData, &lower, &upper),
            (std::vector<uint8_t>{0xC0, 0xC1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 8);
  SafeArrayDestroy(sent.CANData);

  // GetMsg: the frames that passed, each in its buffer, as new records.
  const struct {
    LONG buffer;
    LONG id;
    SHORT extended;
    BYTE length;
    std::vector<uint8_t> data;
  } received[] = {{zantCAN::zant_RXB0, 0x18DAF110, -1, 8, {1, 2, 3, 4, 5, 6, 7, 8, 0}},
                  {zantCAN::zant_RXB1, 0x12A, 0, 2, {0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0}}};
  for (const auto& r : received) {
    SCOPED_TRACE(r.id);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    VARIANT ready;
    do {
      ASSERT_EQ(Invoke(zantCAN::dispid::IsGetMsgRdy, DISPATCH_METHOD, {Long(r.buffer)}, &ready),
                S_OK);
    } while (V_BOOL(&ready) == VARIANT_FALSE && std::chrono::steady_clock::now() < until);
    ASSERT_EQ(V_BOOL(&ready), VARIANT_TRUE);
    VARIANT got;
    ASSERT_EQ(Invoke(zantCAN::dispid::GetMsg, DISPATCH_METHOD, {Long(r.buffer)}, &got), S_OK);
    ASSERT_EQ(V_VT(&got), VT_RECORD);
    const auto* m = static_cast<const ComMessage*>(V_RECORD(&got));
    EXPECT_EQ(m->CANId, r.id);
    EXPECT_EQ(m->CANExtnd, r.extended);
    EXPECT_EQ(m->CANRTR, 0);
    EXPECT_EQ(m->CANDatLen, r.length);
    EXPECT_EQ(Bytes(m->CANData, &lower, &upper), r.data);
    SafeArrayDestroy(m->CANData);  // the record's own 24 bytes stay: see above
    V_RECORDINFO(&got)->Release();
  }
  // The rejected frames never land.
  VARIANT ready;
  for (LONG buffer : {zantCAN::zant_RXB0, zantCAN::zant_RXB1}) {
    ASSERT_EQ(Invoke(zantCAN::dispid::IsGetMsgRdy, DISPATCH_METHOD, {Long(buffer)}, &ready), S_OK);
    EXPECT_EQ(V_BOOL(&ready), VARIANT_FALSE);
  }

  // The same link through the function table: a record by reference into another buffer, its
  // optional argument by pointer, the status as a byte.
  _CANComm* table = nullptr;
  ASSERT_EQ(control_->QueryInterface(reinterpret_cast<const IID&>(zantCAN::kIID__CANComm),
                                     reinterpret_cast<void**>(&table)),
            S_OK);
  zantCANTxBuf buffer = zant_TXB1;
  VARIANT_BOOL free_buffer = VARIANT_FALSE;
  ASSERT_EQ(table->IsPutMsgRdy(&buffer, &free_buffer), S_OK);
  EXPECT_EQ(free_buffer, VARIANT_TRUE);
  ::zantCANmsg by_table{0x322, 0, 0, 1, nullptr};
  SAFEARRAYBOUND one{1, 0};
  by_table.CANData = SafeArrayCreate(VT_UI1, 1, &one);
  LONG first = 0;
  uint8_t byte = 0xD0;
  SafeArrayPutElement(by_table.CANData, &first, &byte);
  short put = -1;
  ASSERT_EQ(table->PutMsg(&by_table, &buffer, &put), S_OK);
  EXPECT_EQ(put, 0);
  EXPECT_EQ(Bytes(by_table.CANData, &lower, &upper),
            (std::vector<uint8_t>{0xD0, 0, 0, 0, 0, 0, 0, 0, 0}));
  SafeArrayDestroy(by_table.CANData);
  // Receive buffer 1 still holds the image of the frame taken above: the function table's GetMsg
  // fills the caller's record with it.
  zantCANRxBuf second = zant_RXB1;
  ::zantCANmsg again{};
  ASSERT_EQ(table->GetMsg(&second, &again), S_OK);
  EXPECT_EQ(again.CANId, 0x12A);
  EXPECT_EQ(again.CANDatLen, 2);
  EXPECT_EQ(Bytes(again.CANData, &lower, &upper),
            (std::vector<uint8_t>{0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0}));
  SafeArrayDestroy(again.CANData);
  BYTE status = 0xFF;
  EXPECT_EQ(table->GetStat(&status), S_OK);
  VARIANT dispatched;
  ASSERT_EQ(Invoke(zantCAN::dispid::GetStat, DISPATCH_METHOD, {}, &dispatched), S_OK);
  EXPECT_EQ(V_VT(&dispatched), VT_UI1);
  EXPECT_EQ(V_UI1(&dispatched), status);
  table->Release();

  ASSERT_EQ(Invoke(zantCAN::dispid::CloseComm, DISPATCH_METHOD, {}, nullptr), S_OK);
  // The frames sent are in nexosim's log of the bus, read where Wine shows Linux's files.
  std::ifstream log(std::string("Z:") + BUS_LOG);
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find(" 321#C0C1"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(" 322#D0"), std::string::npos) << text.str();
  message_info->Release();
  control_info->Release();
}

}  // namespace
