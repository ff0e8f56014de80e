// com_client_win32.h: a COM control as the host holds it: an automation Control whose calls go
// to the control's IDispatch::Invoke by dispatch identifier.
//
// Arguments pass as COM's own types (com_variant_win32.h; records by reference,
// com_records_win32.h), last first as COM orders them, and the callee's changes to records come
// back after the call, error or not. DISP_E_EXCEPTION becomes the Error of its EXCEPINFO (number,
// source, description) with the reason the control left (com_error_win32.h); any other failure
// is the platform's error. The events map onto the container's calls: InitProperties is
// IPersistPropertyBag::InitNew, ReadProperties and WriteProperties its Load and Save through the
// host's bag, Resize IOleObject::SetExtent, after which the extent is the one the control keeps.
// The control is sited on a site of this object's own, which passes the property-change
// notification on to the host's ControlSite when the control offers one (IPropertyNotifySink),
// and otherwise hears nothing. Lives on the thread that made it, whose COM it uninitialises
// last when it initialised it.
#ifndef AUTOMATION_COM_CLIENT_WIN32_H_
#define AUTOMATION_COM_CLIENT_WIN32_H_

#include <oaidl.h>
#include <ocidl.h>
#include <objbase.h>
#include <oleidl.h>
#include <windows.h>

#include <span>

#include "automation/com_records_win32.h"
#include "automation/control.h"

namespace automation {

class ComClientSite;

class ComClientControl final : public Control {
 public:
  // Takes `dispatch`'s reference. `uninitialize` when this object ends the thread's COM.
  ComClientControl(IDispatch* dispatch, bool uninitialize);
  ~ComClientControl() override;
  ComClientControl(const ComClientControl&) = delete;
  ComClientControl& operator=(const ComClientControl&) = delete;

  bool Invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result,
              Error* error) noexcept override;

  Expected<void> OnInitProperties() noexcept override;
  Expected<void> OnReadProperties(const PropertyBag& bag) noexcept override;
  Expected<void> OnWriteProperties(PropertyBag& bag) noexcept override;
  Expected<void> OnResize() noexcept override;

  // From the site: the control's property `id` changed.
  void PropertyChanged(DISPID id);

 private:
  // The control's extent, as it keeps it, as the framework's.
  void TakeExtent();

  // Ends the thread's COM, when this object began it, after every other member has gone.
  struct Apartment {
    bool uninitialize;
    ~Apartment() {
      if (uninitialize) CoUninitialize();
    }
  } apartment_;
  IDispatch* dispatch_;
  IPersistPropertyBag* persist_ = nullptr;  // null when the control offers none
  IOleObject* ole_ = nullptr;               // likewise
  ComClientSite* site_ = nullptr;
  IConnectionPoint* notifications_ = nullptr;  // with `cookie_`, when the control offers them
  DWORD cookie_ = 0;
  RecordInfos record_infos_;
};

}  // namespace automation

#endif  // AUTOMATION_COM_CLIENT_WIN32_H_
