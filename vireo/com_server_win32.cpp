// The COM entry points of vireo.dll: the class object of zantCAN.CANComm, unloading, and
// self-registration per machine (HKLM), since Wine, unlike Windows, ignores classes that a user
// registers for himself (HKCU\Software\Classes).
#include <windows.h>
#include <oleauto.h>
#include <olectl.h>

#include <new>
#include <string>

#include "automation/com_object_win32.h"
#include "vireo/cancomm.h"
#include "vireo/com_control_win32.h"

namespace {

const CLSID& kClsid = reinterpret_cast<const CLSID&>(zantCAN::kCLSID_CANComm);
const GUID& kLibid = reinterpret_cast<const GUID&>(zantCAN::kLIBID_zantCAN);
const IID& kDispatchIid = reinterpret_cast<const IID&>(zantCAN::kIID__CANComm);

// Locks held through LockServer; DllCanUnloadNow refuses while this is not zero.
LONG server_locks = 0;

// Finds the module by an address inside it, since a null handle would name the host's executable
// instead. The reference count is left alone, so the caller has nothing to free and the DLL is not
// pinned.
HMODULE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&OwnModule), &module);
  return module;
}

std::wstring OwnPath() {
  wchar_t path[MAX_PATH * 4];
  const DWORD size = GetModuleFileNameW(OwnModule(), path, MAX_PATH * 4);
  return std::wstring(path, size);
}

// The type library embedded in this DLL (resource TYPELIB 1).
HRESULT LoadOwnTypeLib(ITypeLib** library) {
  // REGKIND_NONE loads the library without registering it, so creating an object writes no
  // registration.
  return LoadTypeLibEx(OwnPath().c_str(), REGKIND_NONE, library);
}

std::wstring GuidText(const GUID& guid) {
  // A GUID in braces takes 38 characters, 39 with the terminator.
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

// HKLM\Software\Classes\<key> with its default value, and `name` = `value` when given.
bool SetClassKey(const std::wstring& key, const std::wstring& default_value,
                 const wchar_t* name = nullptr, const std::wstring& value = {}) {
  HKEY handle;
  const std::wstring path = L"Software\\Classes\\" + key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                      &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  auto set = [&](const wchar_t* n, const std::wstring& v) {
    // The size is in bytes and counts the terminator: "CANComm" gives (7 + 1) * 2 = 16.
    return RegSetValueExW(handle, n, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                          DWORD((v.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  };
  bool ok = set(nullptr, default_value);
  if (name) ok = ok && set(name, value);
  RegCloseKey(handle);
  return ok;
}

void RemoveClassKey(const std::wstring& key) {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + key).c_str());
}

// One static factory for the life of the DLL: counting stays with LockServer.
class Factory final : public automation::NotCounted<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return automation::QueryInterfaceFrom({{IID_IClassFactory, this}}, iid, object);
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                           void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ITypeLib* library = nullptr;
    if (FAILED(LoadOwnTypeLib(&library))) return TYPE_E_CANTLOADLIBRARY;
    ITypeInfo* info = nullptr;
    // The control is given the description of its dispatch interface. That description keeps its
    // library alive by itself, so the library can be released at once, found or not.
    const HRESULT found = library->GetTypeInfoOfGuid(kDispatchIid, &info);
    library->Release();
    if (FAILED(found)) return found;
    auto control = std::unique_ptr<vireo::CANComm>(
        new (std::nothrow) vireo::CANComm(vireo::Talvex::Process()));
    // InitProperties or ReadProperties follows, when the host initialises or loads it.
    if (!control || !control->OnInitialize()) {
      info->Release();
      return E_OUTOFMEMORY;
    }
    auto* com = new (std::nothrow) vireo::ComControl(std::move(control), info);
    // The control must hold its own reference to `info` by now, as this one is dropped whether or
    // not the allocation worked.
    info->Release();
    if (!com) return E_OUTOFMEMORY;
    // QueryInterface adds the caller's reference and Release drops the creating one, so when `iid`
    // is not supported the new object goes away here.
    const HRESULT result = com->QueryInterface(iid, object);
    com->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      InterlockedIncrement(&server_locks);
    } else {
      InterlockedDecrement(&server_locks);
    }
    return S_OK;
  }
};

Factory factory;

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != kClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, object);
}

STDAPI DllCanUnloadNow() {
  // The static factory is not counted: a client that holds only the class object must call
  // LockServer to keep the DLL loaded.
  return vireo::CANComm::LiveCount() == 0 && server_locks == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
  ITypeLib* library = nullptr;
  if (FAILED(LoadOwnTypeLib(&library))) return SELFREG_E_TYPELIB;
  std::wstring path = OwnPath();
  const HRESULT typelib = RegisterTypeLib(library, path.data(), nullptr);
  library->Release();
  if (FAILED(typelib)) return SELFREG_E_TYPELIB;
  const std::wstring clsid = L"CLSID\\" + GuidText(kClsid);
  const std::wstring name = L"zantCAN.CANComm";
  // The chain stops at the first key that fails, and keys already written stay. MiscStatus is "0"
  // in general and kMiscStatus under 1, which is DVASPECT_CONTENT, in agreement with
  // GetMiscStatus.
  const bool ok =
      SetClassKey(clsid, L"CANComm") &&
      SetClassKey(clsid + L"\\InprocServer32", path, L"ThreadingModel", L"Apartment") &&
      SetClassKey(clsid + L"\\ProgID", name) && SetClassKey(clsid + L"\\Control", L"") &&
      SetClassKey(clsid + L"\\MiscStatus", L"0") &&
      SetClassKey(clsid + L"\\MiscStatus\\1", std::to_wstring(vireo::kMiscStatus)) &&
      SetClassKey(clsid + L"\\TypeLib", GuidText(kLibid)) &&
      SetClassKey(clsid + L"\\Version", L"2.0") && SetClassKey(name, L"CANComm") &&
      SetClassKey(name + L"\\CLSID", GuidText(kClsid));
  return ok ? S_OK : SELFREG_E_CLASS;
}

// Results are ignored, so keys already gone are no error and the call can be repeated. Deleting
// the CLSID key takes its subkeys with it, so they need no listing. The 2 and 0 are the type
// library's version, major and minor.
STDAPI DllUnregisterServer() {
  RemoveClassKey(L"CLSID\\" + GuidText(kClsid));
  RemoveClassKey(L"zantCAN.CANComm");
  UnRegisterTypeLib(kLibid, 2, 0, LOCALE_NEUTRAL, SYS_WIN64);
  return S_OK;
}
