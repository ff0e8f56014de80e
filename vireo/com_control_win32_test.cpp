// vireo.dll as a COM control, from C++: registered by its own entry point, created by class
// identifier, called through IDispatch by identifier and by name, its errors in EXCEPINFO.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "vireo/include/zantcan.h"

namespace {

const CLSID& kClsid = reinterpret_cast<const CLSID&>(zantCAN::kCLSID_CANComm);

using EntryPoint = HRESULT(STDAPICALLTYPE*)();

class ComControlWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    library_ = LoadLibraryW(L"vireo.dll");
    ASSERT_NE(library_, nullptr);
    ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  }
  void TearDown() override {
    if (control_) control_->Release();
    if (library_) {
      EXPECT_EQ(Call("DllUnregisterServer"), S_OK);
      IDispatch* none = nullptr;
      EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                 reinterpret_cast<void**>(&none)),
                REGDB_E_CLASSNOTREG);
    }
    CoUninitialize();
  }

  HRESULT Call(const char* entry) {
    auto function =
        reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(library_, entry)));
    return function ? function() : E_NOTIMPL;
  }

  void Create() {
    ASSERT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&control_)),
              S_OK);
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

  HMODULE library_ = nullptr;
  IDispatch* control_ = nullptr;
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

}  // namespace
