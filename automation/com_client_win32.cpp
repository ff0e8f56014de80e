/*
 * Turns calls on a Control into COM calls on the object behind it. The constructor asks for the
 * optional interfaces once and keeps them, null where the object has none, and later methods test
 * those pointers before use. Invoke converts arguments, calls through IDispatch and converts the
 * result or failure back. Property changes travel the other way: the object calls ComClientSite,
 * which hands the identifier to its owner, which looks up the name and notifies. Sizes are read
 * back from the object after each change, since it has the last word on them.
 */
#include "automation/com_client_win32.h"

#include <oleauto.h>

#include <vector>

#include "automation/com_error_win32.h"
#include "automation/com_extent_win32.h"
#include "automation/com_object_win32.h"
#include "automation/com_property_bag_win32.h"
#include "automation/com_variant_win32.h"

namespace automation {

// The container's side of the control: no window, no moniker, no container to show it in; it
// hears the control's property changes for its owner, until the owner lets go of it.
class ComClientSite final : public RefCounted<IOleClientSite, IPropertyNotifySink> {
 public:
  // The owner is a plain pointer that holds no reference, so the owner must call Detach before it
  // goes away.
  explicit ComClientSite(ComClientControl* owner) : owner_(owner) {}
  // The object may still hold a reference to the site after the owner is gone; with a null owner,
  // late notifications are ignored.
  void Detach() { owner_ = nullptr; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return QueryInterfaceFrom({{IID_IOleClientSite, static_cast<IOleClientSite*>(this)},
                               {IID_IPropertyNotifySink, static_cast<IPropertyNotifySink*>(this)}},
                              iid, object);
  }

  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    // COM callers expect an out pointer to be null when the call fails.
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE OnChanged(DISPID id) override {
    if (owner_) owner_->PropertyChanged(id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID) override { return S_OK; }

 private:
  ~ComClientSite() override = default;

  ComClientControl* owner_;
};

namespace {

// A pointer found this way carries its own reference, which the caller must release; null means
// the object lacks the interface.
template <class T>
T* Query(IUnknown* object, REFIID iid) {
  T* found = nullptr;
  if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&found)))) return nullptr;
  return found;
}

template <class T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

WORD InvokeFlags(InvokeKind kind) {
  switch (kind) {
    case InvokeKind::kPropertyGet:
      return DISPATCH_PROPERTYGET;
    case InvokeKind::kPropertyPut:
      return DISPATCH_PROPERTYPUT;
    default:
      return DISPATCH_METHOD;
  }
}

// Success codes other than S_OK, such as S_FALSE, also count as success.
Expected<void> Done(HRESULT result) {
  if (SUCCEEDED(result)) return {};
  return ErrorFromResult(result);
}

}  // namespace

ComClientControl::ComClientControl(IDispatch* dispatch, bool uninitialize)
    : Control(""),
      apartment_{uninitialize},
      dispatch_(dispatch),
      persist_(Query<IPersistPropertyBag>(dispatch, IID_IPersistPropertyBag)),
      ole_(Query<IOleObject>(dispatch, IID_IOleObject)),
      site_(new ComClientSite(this)) {
  // Sited before it is loaded, as a control that asks for it first expects.
  if (ole_) ole_->SetClientSite(site_);
  // The container is needed only to find the connection point. If Advise fails the point is
  // released and nulled, so the destructor calls Unadvise only with a valid cookie.
  if (auto* points = Query<IConnectionPointContainer>(dispatch, IID_IConnectionPointContainer)) {
    if (SUCCEEDED(points->FindConnectionPoint(IID_IPropertyNotifySink, &notifications_)) &&
        FAILED(notifications_->Advise(static_cast<IPropertyNotifySink*>(site_), &cookie_))) {
      Release(notifications_);
    }
    points->Release();
  }
  // The framework starts from the size the control gives itself.
  TakeExtent();
}

// Notifications end first, then the object is closed and loses its site while its interfaces are
// still held. The site is detached only after the last of those references is released, and COM
// itself ends later still, when `apartment_`, the first member declared, is destroyed last.
ComClientControl::~ComClientControl() {
  if (notifications_) notifications_->Unadvise(cookie_);
  Release(notifications_);
  if (ole_) {
    ole_->Close(OLECLOSE_NOSAVE);
    ole_->SetClientSite(nullptr);
  }
  Release(ole_);
  Release(persist_);
  Release(dispatch_);
  site_->Detach();
  site_->Release();
}

bool ComClientControl::Invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result,
                              Error* error) noexcept {
  // COM takes the arguments last first.
  std::vector<VARIANT> passed(args.size());
  PassedRecords records(record_infos_);
  bool converted = true;
  for (size_t i = 0; i < args.size(); ++i) {
    // With three arguments, args[0] goes to passed[2] and args[2] to passed[0].
    VARIANT& to = passed[args.size() - 1 - i];
    const RecordRef* record = args[i].record();
    // A failed conversion does not stop the loop; it only keeps the call from being made, and
    // DISP_E_TYPEMISMATCH then stands as the answer.
    if (record ? !records.Pass(*record, &to) : !ToVariant(args[i], &to)) converted = false;
  }
  HRESULT answer = DISP_E_TYPEMISMATCH;
  VARIANT value;
  VariantInit(&value);
  EXCEPINFO exception{};
  if (converted) {
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{passed.data(), nullptr, static_cast<UINT>(passed.size()), 0};
    // COM wants the new value of a property marked as a named argument. Named arguments come first
    // in the array, and the reversal puts the value there: args {index, value} become {value,
    // index}.
    if (kind == InvokeKind::kPropertyPut) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    SetErrorInfo(0, nullptr);  // an error object left by an earlier call is not this call's
    UINT bad_argument = 0;
    answer = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, InvokeFlags(kind), &params,
                               &value, &exception, &bad_argument);
    // Done before the answer is examined, so the early returns below cannot skip it.
    records.TakeBack();
  }
  // Records are freed by PassedRecords, never by VariantClear (com_records_win32.h).
  for (VARIANT& v : passed) {
    // The by-reference bit is masked off so that records passed by reference are recognised too.
    if ((V_VT(&v) & ~VT_BYREF) != VT_RECORD) VariantClear(&v);
  }
  // This code is itself a failure, so it must be tested before FAILED; the general branch would
  // lose the details in `exception` and never free its strings.
  if (answer == DISP_E_EXCEPTION) {
    Error raised = ErrorFromException(exception);
    if (error) *error = std::move(raised);
    return false;
  }
  if (FAILED(answer)) {
    if (error) *error = ErrorFromResult(answer);
    return false;
  }
  Variant taken;
  // The result is converted even when the caller passes no `result`, so a type that cannot be
  // taken over fails the call either way.
  const bool known =
      V_VT(&value) == VT_RECORD ? ResultRecord(&value, &taken) : FromVariant(value, &taken);
  if (V_VT(&value) != VT_RECORD) VariantClear(&value);
  if (!known) {
    if (error) *error = TypeMismatch();
    return false;
  }
  if (result) *result = std::move(taken);
  return true;
}

Expected<void> ComClientControl::OnInitProperties() noexcept {
  // A control that cannot persist has nothing to initialise, which is a success.
  return persist_ ? Done(persist_->InitNew()) : Expected<void>();
}

Expected<void> ComClientControl::OnReadProperties(const PropertyBag& bag) noexcept {
  if (!persist_) return {};
  // The adapter lives on the stack and serves for this one call.
  ComPropertyBag from(bag);
  return Done(persist_->Load(&from, nullptr));
}

Expected<void> ComClientControl::OnWriteProperties(PropertyBag& bag) noexcept {
  if (!persist_) return {};
  ComPropertyBag into(bag);
  // TRUE lets the control clear its changed mark; FALSE lets it leave out properties that still
  // have their default values.
  return Done(persist_->Save(&into, TRUE, FALSE));
}

// A control of fixed size refuses any other; the framework's extent is then the one it keeps, as
// a component that puts its size back in Resize leaves it.
Expected<void> ComClientControl::OnResize() noexcept {
  if (!ole_) return {};
  // COM measures in hundredths of a millimetre: one inch is 1440 twips here and 2540 units there.
  SIZEL asked{HimetricFromTwips(width_twips()), HimetricFromTwips(height_twips())};
  // The result is ignored because TakeExtent reads the outcome, whether the size was accepted,
  // adjusted or refused.
  ole_->SetExtent(DVASPECT_CONTENT, &asked);
  TakeExtent();
  return {};
}

// When the control gives no extent, the framework's width and height stay as they were.
void ComClientControl::TakeExtent() {
  SIZEL kept{};
  if (!ole_ || FAILED(ole_->GetExtent(DVASPECT_CONTENT, &kept))) return;
  set_width_twips(TwipsFromHimetric(kept.cx));
  set_height_twips(TwipsFromHimetric(kept.cy));
}

// COM reports a change by number while the host's side wants a name, which comes from the
// control's type information. Without type information, or for an identifier with no name there,
// the change is dropped.
void ComClientControl::PropertyChanged(DISPID id) {
  ITypeInfo* type = nullptr;
  if (FAILED(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &type))) return;
  BSTR name = nullptr;
  UINT count = 0;
  if (SUCCEEDED(type->GetNames(id, &name, 1, &count)) && count == 1) {
    NotifyPropertyChanged(FromBstr(name));
  }
  // Null is allowed here, so a failed GetNames needs no branch of its own.
  SysFreeString(name);
  type->Release();
}

}  // namespace automation
