// com_variant_win32.h: COM's values and errors as the component's, and back.
//
// FromVariant and ToVariant carry the scalar types and strings (records go through
// com_records_win32.h); each answers false for a type it has no counterpart of. Text is in the
// system's ANSI code page on the component's side, as its strings are.
#ifndef VIREO_COM_VARIANT_WIN32_H_
#define VIREO_COM_VARIANT_WIN32_H_

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>

#include "automation/variant.h"

namespace vireo {

// An error as a script's Err object shows it, by its own number: the control facility, as the
// classic control framework raises them.
HRESULT ErrorResult(int32_t number);

BSTR ToBstr(const std::string& text);
std::string FromBstr(BSTR text);

bool FromVariant(const VARIANT& in, automation::Variant* out);
// `out` is initialised first, also when the answer is false.
bool ToVariant(const automation::Variant& in, VARIANT* out);

}  // namespace vireo

#endif  // VIREO_COM_VARIANT_WIN32_H_
