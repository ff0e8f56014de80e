/*
 * Carries automation calls from COM to the wrapped component and back. Invoke picks the kind of
 * call, converts the arguments, runs the component's own Invoke and converts its result or error.
 * The type information answers queries about names and types, and the component holds this object
 * as its site from constructor to destructor.
 */
#include "vireo/com_control_win32.h"

#include "automation/com_error_win32.h"
#include "automation/com_records_win32.h"
#include "automation/com_variant_win32.h"

#include <oleauto.h>

#include <vector>

namespace vireo {

ComControl::ComControl(std::unique_ptr<CANComm> control, ITypeInfo* type_info)
    : control_(std::move(control)),
      type_info_(type_info),
      events_(this, reinterpret_cast<const IID&>(zantCAN::kDIID___CANComm)),
      property_notify_(this, IID_IPropertyNotifySink) {
  type_info_->AddRef();
  control_->set_site(this);
}

ComControl::~ComControl() {
  // The connection points are destroyed before control_, being declared after it, so the component
  // must drop its site first or a late change notice would reach a dead point.
  control_->set_site(nullptr);
  if (site_) site_->Release();
  if (advise_holder_) advise_holder_->Release();
  type_info_->Release();
}

HRESULT ComControl::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // Several bases derive from IUnknown, so one of them has to stand for it; COM identity needs the
  // same pointer at each request.
  if (iid == IID_IUnknown || iid == IID_IDispatch ||
      iid == reinterpret_cast<const IID&>(zantCAN::kIID__CANComm)) {
    *object = static_cast<_CANComm*>(this);
  } else if (iid == IID_ISupportErrorInfo) {
    *object = static_cast<ISupportErrorInfo*>(this);
  } else if (iid == IID_IPersist || iid == IID_IPersistPropertyBag) {
    *object = static_cast<IPersistPropertyBag*>(this);
  } else if (iid == IID_IOleObject) {
    *object = static_cast<IOleObject*>(this);
  } else if (iid == IID_IOleControl) {
    *object = static_cast<IOleControl*>(this);
  } else if (iid == IID_IConnectionPointContainer) {
    *object = static_cast<IConnectionPointContainer*>(this);
  } else if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2) {
    *object = static_cast<IProvideClassInfo2*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT ComControl::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT ComControl::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  if (index != 0) return DISP_E_BADINDEX;
  type_info_->AddRef();
  *info = type_info_;
  return S_OK;
}

HRESULT ComControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // Matching ignores case: closecomm finds CloseComm.
  return type_info_->GetIDsOfNames(names, count, ids);
}

HRESULT ComControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* bad_argument) {
  if (!params) return E_INVALIDARG;
  if (const HRESULT placed = EnsurePlaced(); FAILED(placed)) return placed;
  automation::InvokeKind kind = automation::InvokeKind::kMethod;
  // A put wins over the other flags. With method and get both set, an identifier such as
  // 0x68030001 becomes a get, while 0x60030099 stays a method call.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    kind = automation::InvokeKind::kPropertyPut;
  } else if ((flags & DISPATCH_PROPERTYGET) && (static_cast<uint32_t>(id) >> 16) == 0x6803) {
    kind = automation::InvokeKind::kPropertyGet;  // a script names a property as a method too
  }
  // COM passes the arguments last first.
  std::vector<automation::Variant> args(params->cArgs);
  automation::CallRecords records;
  for (UINT i = 0; i < params->cArgs; ++i) {
    // Of three arguments the member's first is rgvarg[2], and if it can't be converted
    // bad_argument gets 2, its index in the caller's array.
    const VARIANT& arg = params->rgvarg[params->cArgs - 1 - i];
    if (!automation::FromVariant(arg, &args[i]) && !records.Take(arg, &args[i])) {
      if (bad_argument) *bad_argument = params->cArgs - 1 - i;
      return DISP_E_TYPEMISMATCH;
    }
  }
  automation::Variant value;
  automation::Error error;
  const bool done = control_->Invoke(id, kind, args, &value, &error);
  // As with arguments by reference, the caller sees what the call changed, error or not.
  records.GiveBack();
  if (!done) {
    // A member the component doesn't know gets its own code, with exception left unfilled.
    if (error.number == automation::kErrObjectDoesNotSupport) return DISP_E_MEMBERNOTFOUND;
    automation::RaiseError(error, reinterpret_cast<const IID&>(zantCAN::kIID__CANComm), exception);
    return DISP_E_EXCEPTION;
  }
  // A caller that wants no result can't fail on its conversion.
  if (!result) return S_OK;
  // A record result is built with the type library that describes it; the library reference got
  // here is released once the result is made.
  if (const automation::RecordRef* record = value.record()) {
    ITypeLib* library = nullptr;
    UINT index = 0;
    if (FAILED(type_info_->GetContainingTypeLib(&library, &index))) return DISP_E_TYPEMISMATCH;
    const bool made = automation::ReturnedRecord(*record, library, result);
    library->Release();
    return made ? S_OK : DISP_E_TYPEMISMATCH;
  }
  return automation::ToVariant(value, result) ? S_OK : DISP_E_TYPEMISMATCH;
}

}  // namespace vireo
