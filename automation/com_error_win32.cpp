#include "automation/com_error_win32.h"

#include <oleauto.h>

#include <string>

#include "automation/com_object_win32.h"
#include "automation/com_variant_win32.h"
#include "automation/system_message_win32.h"

namespace automation {
namespace {

// The reason of an error object made by RaiseException.
struct IErrorReason : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetReason(BSTR* reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCause(LONG* cause) = 0;
};
// {BEC1CA28-82FC-4C06-B337-A75C4EF2C523}: new with GetCause, so that an older object is never
// asked for it.
constexpr IID kIID_IErrorReason = {
    0xbec1ca28, 0x82fc, 0x4c06, {0xb3, 0x37, 0xa7, 0x5c, 0x4e, 0xf2, 0xc5, 0x23}};

HRESULT CopyOut(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = ToBstr(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT CopyOut(const T& value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

class ErrorObject final : public RefCounted<IErrorInfo, IErrorReason> {
 public:
  ErrorObject(Error error, REFIID iid) : error_(std::move(error)), iid_(iid) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return QueryInterfaceFrom({{IID_IErrorInfo, static_cast<IErrorInfo*>(this)},
                               {kIID_IErrorReason, static_cast<IErrorReason*>(this)}},
                              iid, object);
  }

  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override { return CopyOut(iid_, guid); }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override {
    return CopyOut(error_.source, source);
  }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override {
    return CopyOut(error_.description, description);
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* file) override {
    return CopyOut(BSTR{nullptr}, file);
  }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
    return CopyOut(DWORD{0}, context);
  }
  HRESULT STDMETHODCALLTYPE GetReason(BSTR* reason) override {
    return CopyOut(error_.reason, reason);
  }
  HRESULT STDMETHODCALLTYPE GetCause(LONG* cause) override {
    return CopyOut(LONG{error_.cause}, cause);
  }

 private:
  ~ErrorObject() override = default;

  Error error_;
  IID iid_;
};

// The reason and cause the thread's error object gives, which it takes, into `error`; nothing
// without one.
void TakeThreadErrorReason(Error& error) {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return;
  IErrorReason* with_reason = nullptr;
  if (SUCCEEDED(info->QueryInterface(kIID_IErrorReason, reinterpret_cast<void**>(&with_reason)))) {
    BSTR text = nullptr;
    if (SUCCEEDED(with_reason->GetReason(&text))) error.reason = FromBstr(text);
    SysFreeString(text);
    LONG cause = 0;
    if (SUCCEEDED(with_reason->GetCause(&cause))) error.cause = cause;
    with_reason->Release();
  }
  info->Release();
}

}  // namespace

HRESULT RaiseError(const Error& error, REFIID iid, EXCEPINFO* exception) {
  if (exception) {
    *exception = EXCEPINFO{};
    exception->bstrSource = ToBstr(error.source);
    exception->bstrDescription = ToBstr(error.description);
    exception->scode = ErrorResult(error.number);
  }
  ErrorObject* object = new ErrorObject(error, iid);
  SetErrorInfo(0, object);
  object->Release();
  return ErrorResult(error.number);
}

Error ErrorFromException(EXCEPINFO& exception) {
  if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
  Error error;
  error.number = exception.scode ? ErrorNumber(exception.scode) : exception.wCode;
  error.source = exception.bstrSource ? FromBstr(exception.bstrSource) : std::string();
  error.description =
      exception.bstrDescription ? FromBstr(exception.bstrDescription) : std::string();
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  exception = EXCEPINFO{};
  TakeThreadErrorReason(error);
  return error;
}

Error ErrorFromResult(HRESULT result) {
  switch (result) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
      return MemberNotFound();
    case DISP_E_BADPARAMCOUNT:
      return WrongNumberOfArguments();
    case DISP_E_PARAMNOTOPTIONAL:
      return ArgumentNotOptional();
    case DISP_E_TYPEMISMATCH:
      return TypeMismatch();
    case DISP_E_OVERFLOW:
      return Overflow();
    default:
      break;
  }
  // A refused load or size comes as the platform's error number in the control facility.
  const int32_t number = ErrorNumber(result);
  if (number == kErrOverflow) return Overflow();
  if (number == kErrTypeMismatch) return TypeMismatch();
  return PlatformError(number, SystemMessage(static_cast<DWORD>(result)));
}

}  // namespace automation
