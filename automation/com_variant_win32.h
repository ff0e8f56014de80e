// com_variant_win32.h: COM's values as the automation layer's, and back, for both sides of a
// call: the component's COM control and a host's COM client.
//
// FromVariant and ToVariant carry the scalar types, strings and a left-out argument (records go
// through com_records_win32.h); each answers false for a type it has no counterpart of. Text is
// in the system's ANSI code page on the layer's side, as its strings are. A byte array is a
// one-dimensional SAFEARRAY of unsigned char with the same lower bound.
#ifndef AUTOMATION_COM_VARIANT_WIN32_H_
#define AUTOMATION_COM_VARIANT_WIN32_H_

#include <oaidl.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "automation/byte_array.h"
#include "automation/variant.h"

namespace automation {

// An error as a script's Err object shows it, by its own number: the control facility, as the
// classic control framework raises them. ErrorNumber is its inverse; any other result is its
// own number.
HRESULT ErrorResult(int32_t number);
int32_t ErrorNumber(HRESULT result);

BSTR ToBstr(const std::string& text);
std::string FromBstr(BSTR text);

// Empty for a null array or one of more than one dimension.
ByteArray FromSafeArray(SAFEARRAY* array);
// A new SAFEARRAY with the bounds and bytes of `bytes`; null when none can be made.
SAFEARRAY* ToSafeArray(const ByteArray& bytes);

bool FromVariant(const VARIANT& in, Variant* out);
// `out` is initialised first, also when the answer is false.
bool ToVariant(const Variant& in, VARIANT* out);

}  // namespace automation

#endif  // AUTOMATION_COM_VARIANT_WIN32_H_
