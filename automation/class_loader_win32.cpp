// The class loader of Windows hosts: COM's own activation of a registered in-process class, on a
// thread that COM is initialised on (a single-threaded apartment, as a window's thread is).
#include <objbase.h>
#include <windows.h>

#include <memory>
#include <string>

#include "automation/class_loader.h"
#include "automation/com_client_win32.h"
#include "automation/system_message_win32.h"

namespace automation {
namespace {

std::string ServerKey(const Guid& clsid) {
  return "CLSID\\" + clsid.ToString() + "\\InprocServer32";
}

// The library the class is registered for; empty when the registry names none.
std::string RegisteredLibrary(const Guid& clsid) {
  char path[MAX_PATH * 4];
  DWORD size = sizeof path;
  if (RegGetValueA(HKEY_CLASSES_ROOT, ServerKey(clsid).c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                   path, &size) != ERROR_SUCCESS) {
    return {};
  }
  return path;
}

Error CannotCreate(const Guid& clsid, HRESULT result) {
  if (result == REGDB_E_CLASSNOTREG) {
    Error error = CannotCreateObject(clsid.ToString(), "class not registered");
    error.reason =
        "looked for in the system's class registry, HKEY_CLASSES_ROOT\\" + ServerKey(clsid);
    return error;
  }
  const std::string why = SystemMessage(static_cast<DWORD>(result));
  Error error = CannotCreateObject(clsid.ToString(), why);
  const std::string library = RegisteredLibrary(clsid);
  error.reason = library.empty() ? why : "registered as " + library + ": " + why;
  return error;
}

}  // namespace

// The host's folder plays no part: COM finds the library by its registration alone.
Expected<std::unique_ptr<Control>> CreateInstance(const Guid& clsid, const std::string&) {
  // A thread that runs COM already in another model keeps it, and is not uninitialised here.
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool uninitialize = SUCCEEDED(initialised);
  if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) {
    return CannotCreate(clsid, initialised);
  }
  IDispatch* dispatch = nullptr;
  const HRESULT created =
      CoCreateInstance(reinterpret_cast<const CLSID&>(clsid), nullptr, CLSCTX_INPROC_SERVER,
                       IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(created)) {
    if (uninitialize) CoUninitialize();
    return CannotCreate(clsid, created);
  }
  return std::unique_ptr<Control>(new ComClientControl(dispatch, uninitialize));
}

}  // namespace automation
