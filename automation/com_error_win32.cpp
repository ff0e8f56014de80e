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
};
// {E0B59FD0-C430-4E20-BFB0-528B5AE01E77}
constexpr IID kIID_IErrorReason = {
    0xe0b59fd0, 0xc430, 0x4e20, {0xbf, 0xb0, 0x52, 0x8b, 0x5a, 0xe0, 0x1e, 0x77}};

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

 private:
  ~ErrorObject() override = default;

  Error error_;
  IID iid_;
};

// The reason the thread's error object gives, which it takes; empty without one.
std::string ThreadErrorReason() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  std::string reason;
  IErrorReason* with_reason = nullptr;
  if (SUCCEEDED(info->QueryInterface(kIID_IErrorReason, reinterpret_cast<void**>(&with_reason)))) {
    BSTR text = nullptr;
    if (SUCCEEDED(with_reason->GetReason(&text))) reason = FromBstr(text);
    SysFreeString(text);
    with_reason->Release();
  }
  info->Release();
  return reason;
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
  error.reason = ThreadErrorReason();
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
