/*
 * Converts single values between COM's types and the automation layer's: error numbers, strings,
 * byte arrays and variants. The variant functions switch on the type and use the string functions
 * for text. Each conversion copies, so neither side keeps a pointer into the other's data, and a
 * BSTR or SAFEARRAY made here is the receiver's to free.
 */
#include "automation/com_variant_win32.h"

#include <oleauto.h>

#include <algorithm>

namespace automation {

// Only the low 16 bits of `number` are kept: 380 (0x17C) becomes 0x800A017C.
HRESULT ErrorResult(int32_t number) {
  return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, static_cast<WORD>(number));
}

// 0x800A017C gives 380 again; E_FAIL, of another facility, stays -2147467259.
int32_t ErrorNumber(HRESULT result) {
  return HRESULT_FACILITY(result) == FACILITY_CONTROL ? HRESULT_CODE(result)
                                                      : static_cast<int32_t>(result);
}

BSTR ToBstr(const std::string& text) {
  // The first call only measures. The length is passed explicitly, so embedded nulls survive and
  // no terminator is counted; empty text gives an empty BSTR, not a null one.
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  BSTR out = SysAllocStringLen(nullptr, size);
  if (out) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out, size);
  return out;
}

std::string FromBstr(BSTR text) {
  // Zero for a null BSTR, which COM treats as an empty string.
  const int length = int(SysStringLen(text));
  const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

ByteArray FromSafeArray(SAFEARRAY* array) {
  if (!array || SafeArrayGetDim(array) != 1) return {};
  // These bounds describe an empty array, should either query fail.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  ByteArray bytes = ByteArray::WithBounds(lower, upper);
  void* data = nullptr;
  if (bytes.size() > 0 && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    std::copy_n(static_cast<const uint8_t*>(data), bytes.size(), bytes.data());
    SafeArrayUnaccessData(array);
  }
  return bytes;
}

SAFEARRAY* ToSafeArray(const ByteArray& bytes) {
  // The element count comes first, then the lower bound: 3 bytes from 1 make an array of 1 to 3.
  SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), bytes.lower()};
  SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
  void* data = nullptr;
  if (array && bytes.size() > 0 && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    std::copy_n(bytes.data(), bytes.size(), static_cast<uint8_t*>(data));
    SafeArrayUnaccessData(array);
  }
  return array;
}

bool FromVariant(const VARIANT& in, Variant* out) {
  const VARIANT& v = V_VT(&in) == (VT_BYREF | VT_VARIANT) ? *V_VARIANTREF(&in) : in;
  switch (V_VT(&v)) {
    case VT_EMPTY:
      *out = Variant();
      return true;
    case VT_ERROR:
      // A left-out optional argument arrives as this error code; a real error value has no
      // counterpart.
      if (V_ERROR(&v) != DISP_E_PARAMNOTFOUND) return false;
      *out = Variant::Missing();
      return true;
    case VT_BOOL:
      *out = Variant::Bool(V_BOOL(&v) != VARIANT_FALSE);
      return true;
    case VT_UI1:
      *out = Variant::Byte(V_UI1(&v));
      return true;
    case VT_I2:
      *out = Variant::Int16(V_I2(&v));
      return true;
    case VT_I4:
      *out = Variant::Int32(V_I4(&v));
      return true;
    case VT_R4:
      *out = Variant::Single(V_R4(&v));
      return true;
    case VT_R8:
      // Scripts hand every number beyond a long as a double; its text converts exactly.
      *out = Variant::String(std::to_string(V_R8(&v)));
      return true;
    case VT_BSTR:
      *out = Variant::String(FromBstr(V_BSTR(&v)));
      return true;
    default:
      // `out` keeps what it held.
      return false;
  }
}

bool ToVariant(const Variant& in, VARIANT* out) {
  VariantInit(out);
  switch (in.type()) {
    case VarType::kEmpty:
      // VariantInit has already made it VT_EMPTY.
      return true;
    case VarType::kMissing:
      V_VT(out) = VT_ERROR;
      V_ERROR(out) = DISP_E_PARAMNOTFOUND;
      return true;
    case VarType::kBool:
      V_VT(out) = VT_BOOL;
      // COM's true is -1, so any nonzero value is brought to that.
      V_BOOL(out) = in.ToBool().value() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case VarType::kByte:
      V_VT(out) = VT_UI1;
      V_UI1(out) = in.ToByte().value();
      return true;
    case VarType::kInt16:
      V_VT(out) = VT_I2;
      V_I2(out) = in.ToInt16().value();
      return true;
    case VarType::kInt32:
      V_VT(out) = VT_I4;
      V_I4(out) = in.ToInt32().value();
      return true;
    case VarType::kSingle:
      V_VT(out) = VT_R4;
      V_R4(out) = in.ToSingle().value();
      return true;
    case VarType::kString:
      V_VT(out) = VT_BSTR;
      V_BSTR(out) = ToBstr(in.ToString().value());
      return true;
    default:
      return false;
  }
}

}  // namespace automation
