#include "vireo/com_control_win32.h"

#include "vireo/com_records_win32.h"

#include <oleauto.h>

#include <new>
#include <string>
#include <vector>


namespace vireo {
namespace {

// Errors that a script's Err object shows by their own number: the control facility, as the
// classic control framework raises them.
HRESULT ErrorResult(int32_t number) {
  return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, static_cast<WORD>(number));
}

BSTR ToBstr(const std::string& text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  BSTR out = SysAllocStringLen(nullptr, size);
  if (out) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out, size);
  return out;
}

std::string FromBstr(BSTR text) {
  const int length = int(SysStringLen(text));
  const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// A COM argument as the component takes it; false for a type it has no counterpart of.
bool FromVariant(const VARIANT& in, automation::Variant* out) {
  const VARIANT& v = V_VT(&in) == (VT_BYREF | VT_VARIANT) ? *V_VARIANTREF(&in) : in;
  switch (V_VT(&v)) {
    case VT_EMPTY:
      *out = automation::Variant();
      return true;
    case VT_ERROR:
      if (V_ERROR(&v) != DISP_E_PARAMNOTFOUND) return false;
      *out = automation::Variant::Missing();
      return true;
    case VT_BOOL:
      *out = automation::Variant::Bool(V_BOOL(&v) != VARIANT_FALSE);
      return true;
    case VT_UI1:
      *out = automation::Variant::Byte(V_UI1(&v));
      return true;
    case VT_I2:
      *out = automation::Variant::Int16(V_I2(&v));
      return true;
    case VT_I4:
      *out = automation::Variant::Int32(V_I4(&v));
      return true;
    case VT_R4:
      *out = automation::Variant::Single(V_R4(&v));
      return true;
    case VT_R8:
      // Scripts hand every number beyond a long as a double; its text converts exactly.
      *out = automation::Variant::String(std::to_string(V_R8(&v)));
      return true;
    case VT_BSTR:
      *out = automation::Variant::String(FromBstr(V_BSTR(&v)));
      return true;
    default:
      return false;
  }
}

// The component's result as a COM value; false for a type this bridge does not carry.
bool ToVariant(const automation::Variant& in, VARIANT* out) {
  VariantInit(out);
  switch (in.type()) {
    case automation::VarType::kEmpty:
      return true;
    case automation::VarType::kBool:
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = in.ToBool().value() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case automation::VarType::kByte:
      V_VT(out) = VT_UI1;
      V_UI1(out) = in.ToByte().value();
      return true;
    case automation::VarType::kInt16:
      V_VT(out) = VT_I2;
      V_I2(out) = in.ToInt16().value();
      return true;
    case automation::VarType::kInt32:
      V_VT(out) = VT_I4;
      V_I4(out) = in.ToInt32().value();
      return true;
    case automation::VarType::kSingle:
      V_VT(out) = VT_R4;
      V_R4(out) = in.ToSingle().value();
      return true;
    case automation::VarType::kString:
      V_VT(out) = VT_BSTR;
      V_BSTR(out) = ToBstr(in.ToString().value());
      return true;
    default:
      return false;
  }
}

void FillException(const automation::Error& error, EXCEPINFO* exception) {
  if (!exception) return;
  *exception = EXCEPINFO{};
  exception->bstrSource = ToBstr(error.source);
  exception->bstrDescription = ToBstr(error.description);
  exception->scode = ErrorResult(error.number);
}

}  // namespace

ComControl::ComControl(std::unique_ptr<CANComm> control, ITypeInfo* type_info)
    : control_(std::move(control)), type_info_(type_info) {
  type_info_->AddRef();
}

ComControl::~ComControl() { type_info_->Release(); }

HRESULT ComControl::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch ||
      iid == reinterpret_cast<const IID&>(zantCAN::kIID__CANComm)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ComControl::AddRef() { return InterlockedIncrement(&references_); }

ULONG ComControl::Release() {
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return left;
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

HRESULT ComControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                  DISPID* ids) {
  return type_info_->GetIDsOfNames(names, count, ids);
}

HRESULT ComControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* bad_argument) {
  if (!params) return E_INVALIDARG;
  automation::InvokeKind kind = automation::InvokeKind::kMethod;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    kind = automation::InvokeKind::kPropertyPut;
  } else if ((flags & DISPATCH_PROPERTYGET) && (static_cast<uint32_t>(id) >> 16) == 0x6803) {
    kind = automation::InvokeKind::kPropertyGet;  // a script names a property as a method too
  }
  // COM passes the arguments last first.
  std::vector<automation::Variant> args(params->cArgs);
  CallRecords records;
  for (UINT i = 0; i < params->cArgs; ++i) {
    const VARIANT& arg = params->rgvarg[params->cArgs - 1 - i];
    if (!FromVariant(arg, &args[i]) && !records.Take(arg, &args[i])) {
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
    if (error.number == automation::kErrObjectDoesNotSupport) return DISP_E_MEMBERNOTFOUND;
    FillException(error, exception);
    return DISP_E_EXCEPTION;
  }
  if (!result) return S_OK;
  if (const automation::RecordRef* record = value.record()) {
    ITypeLib* library = nullptr;
    UINT index = 0;
    if (FAILED(type_info_->GetContainingTypeLib(&library, &index))) return DISP_E_TYPEMISMATCH;
    const bool made = ReturnedRecord(*record, library, result);
    library->Release();
    return made ? S_OK : DISP_E_TYPEMISMATCH;
  }
  return ToVariant(value, result) ? S_OK : DISP_E_TYPEMISMATCH;
}

}  // namespace vireo
