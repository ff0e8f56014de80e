// com_property_bag_win32.h: a host's PropertyBag as the IPropertyBag a COM control loads from and
// saves into.
//
// Read gives a stored entry, converted to COM's type, and E_INVALIDARG for a missing one, as
// the system's bags answer: the control then keeps its default. Write stores the value as it is
// (PropertyBag::Set): what to leave out is the control's choice. The bag must outlive this
// object; it lives on the caller's stack, so references are not counted.
#ifndef AUTOMATION_COM_PROPERTY_BAG_WIN32_H_
#define AUTOMATION_COM_PROPERTY_BAG_WIN32_H_

#include <ocidl.h>
#include <windows.h>

#include "automation/com_object_win32.h"
#include "automation/property_bag.h"

namespace automation {

class ComPropertyBag final : public NotCounted<IPropertyBag> {
 public:
  // Read only through a const bag: Write answers E_ACCESSDENIED.
  explicit ComPropertyBag(const PropertyBag& bag) : read_(bag) {}
  explicit ComPropertyBag(PropertyBag& bag) : read_(bag), write_(&bag) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override;

 private:
  const PropertyBag& read_;
  PropertyBag* write_ = nullptr;
};

}  // namespace automation

#endif  // AUTOMATION_COM_PROPERTY_BAG_WIN32_H_
