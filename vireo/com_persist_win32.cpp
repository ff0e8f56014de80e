// The control's IPersistPropertyBag: the host's bag read into and written from the component's
// own, by the entry names the component uses, so that InitProperties, ReadProperties and
// WriteProperties are the ones of every platform.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "automation/com_variant_win32.h"
#include "automation/error.h"
#include "vireo/com_control_win32.h"

namespace vireo {
namespace {

using automation::ErrorResult;
using automation::FromVariant;
using automation::ToVariant;

std::wstring WideName(std::string_view name) { return std::wstring(name.begin(), name.end()); }

}  // namespace

HRESULT ComControl::EnsurePlaced() {
  if (placed_) return S_OK;
  return InitNew();
}

HRESULT ComControl::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = reinterpret_cast<const CLSID&>(zantCAN::kCLSID_CANComm);
  return S_OK;
}

HRESULT ComControl::InitNew() {
  if (placed_) return CO_E_ALREADYINITIALIZED;
  if (const automation::Expected<void> done = control_->OnInitProperties(); !done) {
    return ErrorResult(done.error().number);
  }
  placed_ = true;
  return S_OK;
}

// An entry the host's bag cannot give is a missing one, which reads as its default; a value of
// a type the component has no counterpart of is the platform's conversion error, as is one that
// ReadProperties cannot convert. A failed load leaves the control unplaced, to be loaded
// again or, at its next call, placed anew by InitProperties.
HRESULT ComControl::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  if (placed_) return CO_E_ALREADYINITIALIZED;
  automation::PropertyBag entries;
  for (std::string_view name : CANComm::kPropertyNames) {
    VARIANT stored;
    VariantInit(&stored);
    if (FAILED(bag->Read(WideName(name).c_str(), &stored, log))) continue;
    automation::Variant value;
    const bool known = FromVariant(stored, &value);
    VariantClear(&stored);
    if (!known) return ErrorResult(automation::kErrTypeMismatch);
    entries.Set(name, value);
  }
  if (const automation::Expected<void> done = control_->OnReadProperties(entries); !done) {
    control_->set_enabled(true);  // the framework's state, which the entries before may have set
    return ErrorResult(done.error().number);
  }
  placed_ = true;
  return S_OK;
}

// Entries equal to their defaults are left out, also when the host asks for all properties: a
// missing entry reads as its default.
HRESULT ComControl::Save(IPropertyBag* bag, BOOL, BOOL) {
  if (!bag) return E_POINTER;
  if (const HRESULT placed = EnsurePlaced(); FAILED(placed)) return placed;
  automation::PropertyBag entries;
  if (const automation::Expected<void> done = control_->OnWriteProperties(entries); !done) {
    return ErrorResult(done.error().number);
  }
  for (std::string_view name : CANComm::kPropertyNames) {
    if (!entries.Contains(name)) continue;
    VARIANT value;
    if (!ToVariant(entries.Read(name, automation::Variant()), &value)) return E_UNEXPECTED;
    const HRESULT written = bag->Write(WideName(name).c_str(), &value);
    VariantClear(&value);
    if (FAILED(written)) return written;
  }
  return S_OK;
}

}  // namespace vireo
