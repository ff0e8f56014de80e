// com_control_win32.h: the CANComm control as a COM object, called through IDispatch.
//
// Invoke takes the dispatch identifiers of the type library, GetIDsOfNames the member names
// (through the type library's description of _CANComm), and both end in the component's own
// Invoke, so that the control's code is the one of every platform. An error of the component
// comes back as DISP_E_EXCEPTION with its number (in the control facility), source and
// description in the EXCEPINFO, as a script's Err object shows them. Arguments and results are
// the scalar types, strings and the records of zantCAN (com_records_win32.h). Apartment-
// threaded: one thread.
#ifndef VIREO_COM_CONTROL_WIN32_H_
#define VIREO_COM_CONTROL_WIN32_H_

#include <windows.h>
#include <oaidl.h>

#include <memory>

#include "vireo/cancomm.h"

namespace vireo {

class ComControl final : public IDispatch {
 public:
  // Takes a reference to `type_info`, the type library's _CANComm.
  ComControl(std::unique_ptr<CANComm> control, ITypeInfo* type_info);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* bad_argument) override;

 private:
  ~ComControl();

  LONG references_ = 1;
  std::unique_ptr<CANComm> control_;
  ITypeInfo* type_info_;
};

}  // namespace vireo

#endif  // VIREO_COM_CONTROL_WIN32_H_
