#include "automation/com_property_bag_win32.h"

#include <oleauto.h>

#include <string>

#include "automation/com_object_win32.h"
#include "automation/com_variant_win32.h"

namespace automation {
namespace {

// Entry names are the component's, in ASCII.
std::string NarrowName(LPCOLESTR name) {
  std::string narrow;
  for (; *name; ++name) narrow += static_cast<char>(*name);
  return narrow;
}

}  // namespace

HRESULT ComPropertyBag::QueryInterface(REFIID iid, void** object) {
  return QueryInterfaceFrom({{IID_IPropertyBag, this}}, iid, object);
}

// The stored type, whatever type the control names in *value: the component converts what it
// reads itself, as from a page's bag, where every value is text.
HRESULT ComPropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (!name || !value) return E_POINTER;
  const std::string entry = NarrowName(name);
  if (!read_.Contains(entry)) return E_INVALIDARG;
  return ToVariant(read_.Read(entry, Variant()), value) ? S_OK : E_FAIL;
}

HRESULT ComPropertyBag::Write(LPCOLESTR name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  if (!write_) return E_ACCESSDENIED;
  Variant stored;
  if (!FromVariant(*value, &stored)) return E_INVALIDARG;
  write_->Set(NarrowName(name), stored);
  return S_OK;
}

}  // namespace automation
