// The control's connection points and class information: the event interface __CANComm, which
// the control declares and never raises, and IPropertyNotifySink, which hears of each change
// notification of the component by the property's dispatch identifier. A container finds the
// event interface through IProvideClassInfo2.
#include <windows.h>
#include <olectl.h>

#include <string>

#include "vireo/com_control_win32.h"
#include "vireo/com_enum_win32.h"

namespace vireo {

HRESULT ComControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (!points) return E_POINTER;
  *points = Enumerator<IEnumConnectionPoints, IConnectionPoint*>::Make(
      IID_IEnumConnectionPoints, {&events_, &property_notify_});
  return *points ? S_OK : E_OUTOFMEMORY;
}

HRESULT ComControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  for (ConnectionPoint* p : {&events_, &property_notify_}) {
    if (iid == p->iid()) {
      p->AddRef();
      *point = p;
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT ComControl::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  ITypeLib* library = nullptr;
  UINT index = 0;
  if (const HRESULT found = type_info_->GetContainingTypeLib(&library, &index); FAILED(found)) {
    return found;
  }
  const HRESULT found =
      library->GetTypeInfoOfGuid(reinterpret_cast<const CLSID&>(zantCAN::kCLSID_CANComm), info);
  library->Release();
  return found;
}

HRESULT ComControl::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *guid = GUID_NULL;
    return E_INVALIDARG;
  }
  *guid = events_.iid();
  return S_OK;
}

// `name` is a property of the type library's _CANComm: every name the component notifies is.
void ComControl::OnPropertyChanged(std::string_view name) {
  std::wstring wide(name.begin(), name.end());
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(type_info_->GetIDsOfNames(names, 1, &id))) return;
  property_notify_.ForEach<IPropertyNotifySink>(
      [id](IPropertyNotifySink* sink) { sink->OnChanged(id); });
}

}  // namespace vireo
