// com_host_win32.h: what the tests of vireo.dll as a COM control host it with: the class
// registered per machine for the test's length (and gone after it), new controls released at
// its end, a property bag of the test's own, a message's data, and objects of the test's that
// count the references the control takes.
#ifndef VIREO_TESTING_COM_HOST_WIN32_H_
#define VIREO_TESTING_COM_HOST_WIN32_H_

#include <windows.h>
#include <ocidl.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "automation/com_object_win32.h"
#include "vireo/include/zantcan.h"

namespace vireo_testing {

inline const CLSID& kClsid = reinterpret_cast<const CLSID&>(zantCAN::kCLSID_CANComm);

// The host's own bag: its entries in the order written; a missing one is E_INVALIDARG, as the
// system's bags answer. Lives on the test's stack, so its counts are not kept.
class Bag final : public automation::NotCounted<IPropertyBag> {
 public:
  ~Bag() {
    for (auto& [name, value] : entries) VariantClear(&value);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return automation::QueryInterfaceFrom({{IID_IPropertyBag, this}}, iid, object);
  }
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    for (auto& [key, stored] : entries) {
      if (key == name) return VariantCopy(value, &stored);
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override {
    VARIANT copy;
    VariantInit(&copy);
    const HRESULT copied = VariantCopy(&copy, value);
    if (SUCCEEDED(copied)) entries.emplace_back(name, copy);
    return copied;
  }

  void Put(const wchar_t* name, const wchar_t* text) {
    VARIANT value;
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = SysAllocString(text);
    entries.emplace_back(name, value);
  }

  std::vector<std::pair<std::wstring, VARIANT>> entries;
};

// Counts its references, so that a test sees the control let go of it. On the test's stack.
template <class Interface>
class Counted : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  ULONG references = 1;
};

// A message's data bytes C0 C1 at indexes 0 and 1; the caller destroys the array.
inline SAFEARRAY* DataC0C1() {
  SAFEARRAYBOUND bound{2, 0};
  SAFEARRAY* data = SafeArrayCreate(VT_UI1, 1, &bound);
  for (LONG i : {0L, 1L}) {
    BYTE byte = static_cast<BYTE>(0xC0 + i);
    SafeArrayPutElement(data, &i, &byte);
  }
  return data;
}

class RegisteredControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    library_ = LoadLibraryW(L"vireo.dll");
    ASSERT_NE(library_, nullptr);
    ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  }
  void TearDown() override {
    for (IUnknown* control : controls_) control->Release();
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
    using EntryPoint = HRESULT(STDAPICALLTYPE*)();
    auto function =
        reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(library_, entry)));
    return function ? function() : E_NOTIMPL;
  }

  // A new control as interface T; released at the end of the test.
  template <typename T>
  T* Create(REFIID iid) {
    T* control = nullptr;
    EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                               reinterpret_cast<void**>(&control)),
              S_OK);
    if (control) controls_.push_back(control);
    return control;
  }

  // `control` as interface T, released at the end of the test; null when it has none.
  template <typename T>
  T* As(IUnknown* control, REFIID iid) {
    T* as = nullptr;
    if (FAILED(control->QueryInterface(iid, reinterpret_cast<void**>(&as)))) return nullptr;
    controls_.push_back(as);
    return as;
  }

  HMODULE library_ = nullptr;
  std::vector<IUnknown*> controls_;
};

}  // namespace vireo_testing

#endif  // VIREO_TESTING_COM_HOST_WIN32_H_
