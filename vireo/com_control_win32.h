// com_control_win32.h: the CANComm control as a COM object that a container sites and hosts.
//
// _CANComm, dual: through the function table (com_members_win32.cpp) and through IDispatch,
// both ending in the component's own Invoke, so that the control's code is the one of every
// platform. Invoke takes the dispatch identifiers of the type library, GetIDsOfNames the member
// names (through the type library's description of _CANComm). An error of the component comes
// back with its number (in the control facility), source and description: to IDispatch as
// DISP_E_EXCEPTION with the EXCEPINFO, as a script's Err object shows them; to the function
// table as that HRESULT; to both with the thread's error information (ISupportErrorInfo says
// so), which also gives the error's reason (automation/com_error_win32.h).
// Arguments and results are the scalar types, strings and the records of zantCAN
// (com_records_win32.h).
// IPersistPropertyBag: InitNew sends InitProperties, Load ReadProperties and Save
// WriteProperties, through the component's own property bag (com_persist_win32.cpp); either
// InitNew or Load comes once, and a host that calls neither (a script) gets a new control.
// IOleObject and IOleControl: what a container needs to site the control, invisible at run time
// and of the fixed size 570 x 570 twips, which SetExtent cannot change (com_site_win32.cpp).
// IConnectionPointContainer and IProvideClassInfo2 (com_events_win32.cpp): the event interface
// __CANComm, whose sinks are never called, and IPropertyNotifySink, whose sinks receive
// OnChanged with the property's dispatch identifier at each change notification of the
// component (a put; never a load).
// Apartment-threaded: one thread.
#ifndef VIREO_COM_CONTROL_WIN32_H_
#define VIREO_COM_CONTROL_WIN32_H_

#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>
#include <olectl.h>
#include <oleidl.h>

#include <memory>
#include <span>

#include "automation/com_object_win32.h"
#include "vireo/cancomm.h"
#include "vireo/com_connection_point_win32.h"
#include "zantcan_idl.h"

namespace vireo {

// The control's flags, as registered and as GetMiscStatus gives them: invisible at run time and
// never activated for the user; a host only calls it.
constexpr DWORD kMiscStatus =
    OLEMISC_INVISIBLEATRUNTIME | OLEMISC_NOUIACTIVATE | OLEMISC_SETCLIENTSITEFIRST;

class ComControl final
    : public automation::RefCounted<_CANComm, ISupportErrorInfo, IPersistPropertyBag, IOleObject,
                                    IOleControl, IConnectionPointContainer, IProvideClassInfo2>,
      private automation::ControlSite {
 public:
  // Takes a reference to `type_info`, the type library's _CANComm. `control` has had its
  // Initialize.
  ComControl(std::unique_ptr<CANComm> control, ITypeInfo* type_info);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* bad_argument) override;

  // _CANComm
  HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* Enabled) override;
  HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL New_Enabled) override;
  HRESULT STDMETHODCALLTYPE get_BitRate(LONG* BitRate) override;
  HRESULT STDMETHODCALLTYPE put_BitRate(LONG New_BitRate) override;
  HRESULT STDMETHODCALLTYPE get_CommPort(zantSerialPort* CommPort) override;
  HRESULT STDMETHODCALLTYPE put_CommPort(zantSerialPort New_CommPort) override;
  HRESULT STDMETHODCALLTYPE get_MaxTimeOut(LONG* MaxTimeOut) override;
  HRESULT STDMETHODCALLTYPE put_MaxTimeOut(LONG New_MaxTimeOut) override;
  HRESULT STDMETHODCALLTYPE get_MaxRetrys(short* MaxRetrys) override;
  HRESULT STDMETHODCALLTYPE put_MaxRetrys(short New_MaxRetrys) override;
  HRESULT STDMETHODCALLTYPE SetFilter(LONG* CANFilter, VARIANT_BOOL* CANExtended,
                                      zantCANFilters* CANFilterAddr) override;
  HRESULT STDMETHODCALLTYPE SetMask(LONG* CANMask, VARIANT_BOOL* CANExtended,
                                    zantCANMasks* CANMaskAddr) override;
  HRESULT STDMETHODCALLTYPE GetMsg(zantCANRxBuf* CANRxBuf, ::zantCANmsg* GetMsg) override;
  HRESULT STDMETHODCALLTYPE PutMsg(::zantCANmsg* CANPacket, zantCANTxBuf* CANTxBuf,
                                   short* PutMsg) override;
  HRESULT STDMETHODCALLTYPE SetBitRate(::zantCANControl* CANControl) override;
  HRESULT STDMETHODCALLTYPE Init(::zantCANControl* CANControl) override;
  HRESULT STDMETHODCALLTYPE IsGetMsgRdy(zantCANRxBuf* CANRxBuf, VARIANT_BOOL* IsGetMsgRdy) override;
  HRESULT STDMETHODCALLTYPE IsPutMsgRdy(zantCANTxBuf* CANTxBuf, VARIANT_BOOL* IsPutMsgRdy) override;
  HRESULT STDMETHODCALLTYPE GoOnBus() override;
  HRESULT STDMETHODCALLTYPE GoOffBus() override;
  HRESULT STDMETHODCALLTYPE GetStat(BYTE* GetStat) override;
  HRESULT STDMETHODCALLTYPE OpenComm() override;
  HRESULT STDMETHODCALLTYPE CloseComm() override;

  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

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

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  // IProvideClassInfo2
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override;

 private:
  ~ComControl() override;

  // A control that no InitNew or Load has reached is a newly placed one: InitProperties first.
  HRESULT EnsurePlaced();
  // A function-table call: the member `id` through the component's Invoke; an error is the
  // thread's error information and the HRESULT of its number.
  HRESULT Forward(DISPID id, automation::InvokeKind kind, std::span<automation::Variant> args,
                  automation::Variant* result);
  // The component's change notification, to the IPropertyNotifySink connections.
  void OnPropertyChanged(std::string_view name) override;

  std::unique_ptr<CANComm> control_;
  ITypeInfo* type_info_;
  bool placed_ = false;  // InitNew or Load (or the first call of a host that makes neither) done
  IOleClientSite* site_ = nullptr;
  IOleAdviseHolder* advise_holder_ = nullptr;  // made at the first Advise
  ConnectionPoint events_;                     // __CANComm
  ConnectionPoint property_notify_;            // IPropertyNotifySink
};

}  // namespace vireo

#endif  // VIREO_COM_CONTROL_WIN32_H_
