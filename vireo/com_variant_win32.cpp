#include "vireo/com_variant_win32.h"

#include <oleauto.h>

namespace vireo {

HRESULT ErrorResult(int32_t number) {
  return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, static_cast<WORD>(number));
}

BSTR ToBstr(const std::string& text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  BSTR out = SysAllocStringLen(nullptr, size);
  if (out) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out, size);
  return out;
}

std::string FromBstr(BSTR text) {
  const int length = int(SysStringLen(text));
  const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

bool FromVariant(const VARIANT& in, automation::Variant* out) {
  const VARIANT& v = V_VT(&in) == (VT_BYREF | VT_VARIANT) ? *V_VARIANTREF(&in) : in;
  switch (V_VT(&v)) {
    case VT_EMPTY:
      *out = automation::Variant();
      return true;
    case VT_ERROR:
      if (V_ERROR(&v) != DISP_E_PARAMNOTFOUND) return false;
      *out = automation::Variant::Missing();
      return true;
    case VT_BOOL:
      *out = automation::Variant::Bool(V_BOOL(&v) != VARIANT_FALSE);
      return true;
    case VT_UI1:
      *out = automation::Variant::Byte(V_UI1(&v));
      return true;
    case VT_I2:
      *out = automation::Variant::Int16(V_I2(&v));
      return true;
    case VT_I4:
      *out = automation::Variant::Int32(V_I4(&v));
      return true;
    case VT_R4:
      *out = automation::Variant::Single(V_R4(&v));
      return true;
    case VT_R8:
      // Scripts hand every number beyond a long as a double; its text converts exactly.
      *out = automation::Variant::String(std::to_string(V_R8(&v)));
      return true;
    case VT_BSTR:
      *out = automation::Variant::String(FromBstr(V_BSTR(&v)));
      return true;
    default:
      return false;
  }
}

bool ToVariant(const automation::Variant& in, VARIANT* out) {
  VariantInit(out);
  switch (in.type()) {
    case automation::VarType::kEmpty:
      return true;
    case automation::VarType::kBool:
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = in.ToBool().value() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case automation::VarType::kByte:
      V_VT(out) = VT_UI1;
      V_UI1(out) = in.ToByte().value();
      return true;
    case automation::VarType::kInt16:
      V_VT(out) = VT_I2;
      V_I2(out) = in.ToInt16().value();
      return true;
    case automation::VarType::kInt32:
      V_VT(out) = VT_I4;
      V_I4(out) = in.ToInt32().value();
      return true;
    case automation::VarType::kSingle:
      V_VT(out) = VT_R4;
      V_R4(out) = in.ToSingle().value();
      return true;
    case automation::VarType::kString:
      V_VT(out) = VT_BSTR;
      V_BSTR(out) = ToBstr(in.ToString().value());
      return true;
    default:
      return false;
  }
}

}  // namespace vireo
