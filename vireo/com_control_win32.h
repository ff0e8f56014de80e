// com_control_win32.h: the CANComm control as a COM object that a container sites and hosts.
//
// IDispatch: Invoke takes the dispatch identifiers of the type library, GetIDsOfNames the member
// names (through the type library's description of _CANComm), and both end in the component's
// own Invoke, so that the control's code is the one of every platform. An error of the component
// comes back as DISP_E_EXCEPTION with its number (in the control facility), source and
// description in the EXCEPINFO, as a script's Err object shows them, and its reason in the
// thread's error object (automation/com_error_win32.h). Arguments and results are
// the scalar types, strings and the records of zantCAN (com_records_win32.h).
// IPersistPropertyBag: InitNew sends InitProperties, Load ReadProperties and Save
// WriteProperties, through the component's own property bag (com_persist_win32.cpp); either
// InitNew or Load comes once, and a host that calls neither (a script) gets a new control.
// IOleObject and IOleControl: what a container needs to site the control, invisible at run time
// and of the fixed size 570 x 570 twips, which SetExtent cannot change (com_site_win32.cpp).
// Apartment-threaded: one thread.
#ifndef VIREO_COM_CONTROL_WIN32_H_
#define VIREO_COM_CONTROL_WIN32_H_

#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>
#include <olectl.h>
#include <oleidl.h>

#include <memory>

#include "vireo/cancomm.h"

namespace vireo {

// The control's flags, as registered and as GetMiscStatus gives them: invisible at run time and
// never activated for the user; a host only calls it.
constexpr DWORD kMiscStatus =
    OLEMISC_INVISIBLEATRUNTIME | OLEMISC_NOUIACTIVATE | OLEMISC_SETCLIENTSITEFIRST;

class ComControl final : public IDispatch,
                         public IPersistPropertyBag,
                         public IOleObject,
                         public IOleControl {
 public:
  // Takes a reference to `type_info`, the type library's _CANComm. `control` has had its
  // Initialize.
  ComControl(std::unique_ptr<CANComm> control, ITypeInfo* type_info);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* bad_argument) override;

  // IPersistPropertyBag
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE InitNew() override;
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clear_dirty,
                                 BOOL save_all_properties) override;

  // IOleObject
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR application, LPCOLESTR object) override;
  HRESULT STDMETHODCALLTYPE Close(DWORD save_option) override;
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD which, IMoniker* moniker) override;
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD reserved, IDataObject** data) override;
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG message, IOleClientSite* site, LONG index,
                                   HWND parent, LPCRECT position) override;
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** verbs) override;
  HRESULT STDMETHODCALLTYPE Update() override;
  HRESULT STDMETHODCALLTYPE IsUpToDate() override;
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* name) override;
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* connection) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD connection) override;
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advises) override;
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE* palette) override;

  // IOleControl
  HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override;
  HRESULT STDMETHODCALLTYPE OnMnemonic(MSG* message) override;
  HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID id) override;
  HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) override;

 private:
  ~ComControl();

  // A control that no InitNew or Load has reached is a newly placed one: InitProperties first.
  HRESULT EnsurePlaced();

  LONG references_ = 1;
  std::unique_ptr<CANComm> control_;
  ITypeInfo* type_info_;
  bool placed_ = false;  // InitNew or Load (or the first call of a host that makes neither) done
  IOleClientSite* site_ = nullptr;
  IOleAdviseHolder* advise_holder_ = nullptr;  // made at the first Advise
};

}  // namespace vireo

#endif  // VIREO_COM_CONTROL_WIN32_H_
