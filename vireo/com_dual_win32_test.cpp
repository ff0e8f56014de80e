// _CANComm as a dual interface: what the registered type library says of it (dual, every
// member in the order of its slots with its identifier, parameters and defaults), and calls
// through its function table that reach the same component as IDispatch, with the same errors
// through IErrorInfo. Built into com_control_win32_test.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vireo/include/zantcan.h"
#include "vireo/testing/com_host_win32.h"
#include "zantcan_idl.h"

namespace {

// Turns each function description of the registered type library into one line of text for
// comparison with a fixed table, then drives live controls through both of their call paths.
// FunctionText builds a line with the help of TypeText and Narrow, and the first test walks the
// table's descriptions through it. The other two tests take interface pointers from the fixture's
// Create and As and do not release them themselves. One sets values on one path and reads them on
// the other; the last makes calls fail in turn and reads the error object that each leaves on the
// thread.
const IID& kIid = reinterpret_cast<const IID&>(zantCAN::kIID__CANComm);

// A null BSTR stands for an empty string in COM, so it yields "". The length comes from
// SysStringLen, not from a terminator, and each wide character is cut to one char, which keeps
// ASCII names intact.
std::string Narrow(const BSTR text) {
  return text ? std::string(text, text + SysStringLen(text)) : "";
}

// A type as the interface's declaration writes it.
std::string TypeText(ITypeInfo* info, const TYPEDESC& type) {
  switch (type.vt) {
    case VT_PTR:
      // Recursion peels one pointer level at a time: VT_PTR to VT_I4 becomes "long" and then
      // "long*".
      return TypeText(info, *type.lptdesc) + "*";
    case VT_USERDEFINED: {
      // A user-defined type is stored as a reference that has meaning only within the type info it
      // came from, so `info` must be the one that supplied the description. A reference that
      // cannot be resolved gives "?", which shows up as a readable mismatch in the comparison.
      ITypeInfo* named = nullptr;
      if (FAILED(info->GetRefTypeInfo(type.hreftype, &named))) return "?";
      BSTR name = nullptr;
      named->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
      named->Release();
      const std::string text = Narrow(name);
      SysFreeString(name);
      return text;
    }
    case VT_I4:
      return "long";
    case VT_I2:
      return "short";
    case VT_BOOL:
      return "VARIANT_BOOL";
    case VT_UI1:
      return "unsigned char";
    case VT_HRESULT:
      return "HRESULT";
    default:
      return "vt" + std::to_string(type.vt);
  }
}

// One function of the interface as a line: identifier, kind, name, result and parameters with
// their flags and defaults.
std::string FunctionText(ITypeInfo* info, const FUNCDESC& f) {
  // Ten characters and the terminator fit in the 16. The identifier is a signed long, hence the
  // cast to match %lX.
  char id[16];
  std::snprintf(id, sizeof id, "0x%08lX", static_cast<unsigned long>(f.memid));
  BSTR name = nullptr;
  info->GetDocumentation(f.memid, &name, nullptr, nullptr, nullptr);
  // A property's get and put share one identifier, so the kind is what tells their two lines
  // apart.
  std::string text = std::string(id) +
                     (f.invkind == INVOKE_PROPERTYGET   ? " get "
                      : f.invkind == INVOKE_PROPERTYPUT ? " put "
                                                        : " ") +
                     Narrow(name) + " " + TypeText(info, f.elemdescFunc.tdesc) + "(";
  SysFreeString(name);
  for (SHORT i = 0; i < f.cParams; ++i) {
    const ELEMDESC& p = f.lprgelemdescParam[i];
    // The flags are independent bits and are written in this fixed order, so one parameter may
    // carry several words, as in "in out opt =3840 zantCANFilters*".
    const USHORT flags = p.paramdesc.wParamFlags;
    if (i > 0) text += ", ";
    if (flags & PARAMFLAG_FIN) text += "in ";
    if (flags & PARAMFLAG_FOUT) text += "out ";
    if (flags & PARAMFLAG_FRETVAL) text += "retval ";
    if (flags & PARAMFLAG_FOPT) text += "opt ";
    // pparamdescex may be read only when this flag is set. The default is converted to a long
    // whatever its stored type, so a VARIANT_BOOL default of true is written as -1.
    if (flags & PARAMFLAG_FHASDEFAULT) {
      VARIANT value;
      VariantInit(&value);
      VariantChangeType(&value, &p.paramdesc.pparamdescex->varDefaultValue, 0, VT_I4);
      text += "=" + std::to_string(V_I4(&value)) + " ";
    }
    text += TypeText(info, p.tdesc);
  }
  return text + ")";
}

class ComDualWin32Test : public vireo_testing::RegisteredControlTest {};

TEST_F(ComDualWin32Test, TheTypeLibraryDeclaresItDualWithEveryMemberInSlotOrder) {
  ITypeLib* library = nullptr;
  // LoadRegTypeLib looks the library up in the registry by identifier and version, here 2.0, so
  // the registration must be in place before this call.
  ASSERT_EQ(LoadRegTypeLib(reinterpret_cast<const GUID&>(zantCAN::kLIBID_zantCAN), 2, 0,
                           LOCALE_NEUTRAL, &library),
            S_OK);
  ITypeInfo* dispatch = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(kIid, &dispatch), S_OK);
  library->Release();
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(dispatch->GetTypeAttr(&attr), S_OK);
  // Looked up by its IID, a dual interface is described from its dispatch side; the flag is what
  // reveals that a function table belongs to it.
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
  dispatch->ReleaseTypeAttr(attr);

  // The function table's side of the dual interface.
  HREFTYPE table_type = 0;
  ITypeInfo* table = nullptr;
  // Index -1 is the type library's special request for the other half of a dual interface, the
  // description with the function table's real signatures.
  ASSERT_EQ(dispatch->GetRefTypeOfImplType(-1, &table_type), S_OK);
  ASSERT_EQ(dispatch->GetRefTypeInfo(table_type, &table), S_OK);
  dispatch->Release();
  ASSERT_EQ(table->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
  // Copied out because ReleaseTypeAttr frees the structure, while the count is still needed below.
  const WORD functions = attr->cFuncs;
  table->ReleaseTypeAttr(attr);

  // Position matters here: entry i is compared with function i and its slot, so a line moved
  // within the list fails even if its text is right.
  const char* const expected[] = {
      "0x68030004 get Enabled HRESULT(out retval VARIANT_BOOL*)",
      "0x68030004 put Enabled HRESULT(in VARIANT_BOOL)",
      "0x68030003 get BitRate HRESULT(out retval long*)",
      "0x68030003 put BitRate HRESULT(in long)",
      "0x68030002 get CommPort HRESULT(out retval zantSerialPort*)",
      "0x68030002 put CommPort HRESULT(in zantSerialPort)",
      "0x68030001 get MaxTimeOut HRESULT(out retval long*)",
      "0x68030001 put MaxTimeOut HRESULT(in long)",
      "0x68030000 get MaxRetrys HRESULT(out retval short*)",
      "0x68030000 put MaxRetrys HRESULT(in short)",
      "0x60030005 SetFilter HRESULT(in out long*, in out opt =-1 VARIANT_BOOL*, "
      "in out opt =3840 zantCANFilters*)",
      "0x60030006 SetMask HRESULT(in out long*, in out opt =-1 VARIANT_BOOL*, "
      "in out opt =3864 zantCANMasks*)",
      "0x60030007 GetMsg HRESULT(in out opt =3936 zantCANRxBuf*, out retval zantCANmsg*)",
      "0x60030008 PutMsg HRESULT(in out zantCANmsg*, in out opt =3904 zantCANTxBuf*, "
      "out retval short*)",
      "0x6003000B SetBitRate HRESULT(in out zantCANControl*)",
      "0x6003000C Init HRESULT(in out zantCANControl*)",
      "0x6003000D IsGetMsgRdy HRESULT(in out opt =3936 zantCANRxBuf*, out retval VARIANT_BOOL*)",
      "0x6003000E IsPutMsgRdy HRESULT(in out opt =3904 zantCANTxBuf*, out retval VARIANT_BOOL*)",
      "0x6003000F GoOnBus HRESULT()",
      "0x60030010 GoOffBus HRESULT()",
      "0x60030011 GetStat HRESULT(out retval unsigned char*)",
      "0x60030012 OpenComm HRESULT()",
      "0x60030013 CloseComm HRESULT()",
  };
  // An assertion that stops the test, since a larger count would make the loop read past the end
  // of `expected`.
  ASSERT_EQ(functions, std::size(expected));
  for (WORD i = 0; i < functions; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(table->GetFuncDesc(i, &f), S_OK);
    EXPECT_EQ(FunctionText(table, *f), expected[i]);
    // The slots follow IDispatch's seven, one after another.
    EXPECT_EQ(f->oVft, SHORT((7 + i) * sizeof(void*))) << expected[i];
    EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL) << expected[i];
    table->ReleaseFuncDesc(f);
  }
  // Enabled alone carries a description.
  for (DISPID id : {zantCAN::dispid::Enabled, zantCAN::dispid::BitRate}) {
    BSTR text = nullptr;
    ASSERT_EQ(table->GetDocumentation(id, nullptr, &text, nullptr, nullptr), S_OK);
    // BitRate serves as the member without a description: the call still succeeds, and Narrow
    // makes "" of a null or empty text.
    EXPECT_EQ(Narrow(text), id == zantCAN::dispid::Enabled ? zantCAN::kEnabledDescription : "");
    SysFreeString(text);
  }
  table->Release();
}

TEST_F(ComDualWin32Test, TheFunctionTableAndIDispatchReachOneControl) {
  auto* unknown = Create<IUnknown>(IID_IUnknown);
  ASSERT_TRUE(unknown);
  auto* control = As<_CANComm>(unknown, kIid);
  auto* dispatch = As<IDispatch>(unknown, IID_IDispatch);
  ASSERT_TRUE(control && dispatch);
  // One interface, by either name, as a dual interface's callers take it.
  EXPECT_EQ(static_cast<IDispatch*>(control), dispatch);

  // Reading the default first shows that the 115200 found later can come only from the put.
  LONG bit_rate = 0;
  ASSERT_EQ(control->get_BitRate(&bit_rate), S_OK);
  EXPECT_EQ(bit_rate, 57600);
  ASSERT_EQ(control->put_BitRate(115200), S_OK);
  // CommPort keeps a port beyond the enumeration's four.
  ASSERT_EQ(control->put_CommPort(static_cast<zantSerialPort>(9)), S_OK);
  ASSERT_EQ(control->put_Enabled(VARIANT_FALSE), S_OK);
  ASSERT_EQ(control->put_MaxTimeOut(250), S_OK);

  // What the function table set, IDispatch reads, and the other way round.
  const struct {
    DISPID id;
    LONG value;
  } through_dispatch[] = {{zantCAN::dispid::BitRate, 115200},
                          {zantCAN::dispid::CommPort, 9},
                          {zantCAN::dispid::Enabled, VARIANT_FALSE},
                          {zantCAN::dispid::MaxTimeOut, 250}};
  for (const auto& p : through_dispatch) {
    DISPPARAMS none{};
    // Both must be initialised: VariantChangeType clears its destination before writing, and would
    // otherwise act on random contents.
    VARIANT value, as_long;
    VariantInit(&value);
    VariantInit(&as_long);
    ASSERT_EQ(dispatch->Invoke(p.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                               &value, nullptr, nullptr),
              S_OK);
    // The properties come back in different variant types, so they are compared as longs;
    // VARIANT_FALSE becomes 0.
    ASSERT_EQ(VariantChangeType(&as_long, &value, 0, VT_I4), S_OK);
    EXPECT_EQ(V_I4(&as_long), p.value) << p.id;
  }
  VARIANT five;
  V_VT(&five) = VT_I4;
  V_I4(&five) = 5;
  // Invoke expects the new value of a property put as an argument named DISPID_PROPERTYPUT, hence
  // one argument and one name in `params`. The value is passed as a long although the property is
  // a short, so the control has to convert it.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&five, &put, 1, 1};
  ASSERT_EQ(dispatch->Invoke(zantCAN::dispid::MaxRetrys, IID_NULL, LOCALE_USER_DEFAULT,
                             DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
            S_OK);
  short retries = 0;
  ASSERT_EQ(control->get_MaxRetrys(&retries), S_OK);
  EXPECT_EQ(retries, 5);
  zantSerialPort port{};
  ASSERT_EQ(control->get_CommPort(&port), S_OK);
  EXPECT_EQ(static_cast<int>(port), 9);
  // Starts at the opposite value, so a getter that wrote nothing would fail the check.
  VARIANT_BOOL enabled = VARIANT_TRUE;
  ASSERT_EQ(control->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_FALSE);
}

// zantCANmsg with `length` and the data bytes at indexes 0 and 1; the caller frees CANData.
zantCANmsg Message(BYTE length) {
  // `length` is stored as given and not matched to the array, so a message can claim 9 bytes while
  // holding two.
  return zantCANmsg{0x321, 0, 0, length, vireo_testing::DataC0C1()};
}

TEST_F(ComDualWin32Test, AFunctionTableCallerGetsTheErrorAScriptGets) {
  auto* unknown = Create<IUnknown>(IID_IUnknown);
  ASSERT_TRUE(unknown);
  auto* control = As<_CANComm>(unknown, kIid);
  auto* support = As<ISupportErrorInfo>(unknown, IID_ISupportErrorInfo);
  ASSERT_TRUE(control && support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(kIid), S_OK);
  // Storing the port succeeds; it is opening it that fails. With no port open, CloseComm and
  // GetStat then have their own errors to report.
  ASSERT_EQ(control->put_CommPort(static_cast<zantSerialPort>(9)), S_OK);  // no such port

  // Declared outside the table because its array is inspected after the loop, once PutMsg has had
  // it by reference.
  zantCANmsg too_long = Message(9);
  const struct {
    const char* call;
    std::function<HRESULT()> run;
    int number;
    const wchar_t* source;
    const wchar_t* description;
  } errors[] = {
      {"OpenComm", [&] { return control->OpenComm(); }, 5000, L"Vireo", L"Failed to open port"},
      {"CloseComm", [&] { return control->CloseComm(); }, 5001, L"Vireo",
       L"Port not open or invalid handle"},
      {"GetStat",
       [&] {
         BYTE status = 0;
         return control->GetStat(&status);
       },
       5002, L"Vireo", L"Communication failure"},
      {"PutMsg",
       [&] {
         short result = 0;
         // A null pointer is how a caller of the function table leaves an optional argument out.
         return control->PutMsg(&too_long, nullptr, &result);
       },
       5003, L"Vireo", L"CAN data length must not be greater than 8."},
      // An address beyond 16 bits, the default of CANExtended left out: the platform's overflow.
      {"SetFilter",
       [&] {
         LONG filter = 0;
         // 32768 is one more than the largest signed 16-bit value, 32767.
         zantCANFilters beyond = static_cast<zantCANFilters>(32768);
         return control->SetFilter(&filter, nullptr, &beyond);
       },
       6, L"automation", L"Overflow"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.call);
    // Clears the thread's error object, so that one left by the previous call cannot pass for this
    // call's.
    SetErrorInfo(0, nullptr);
    // The number is the low word of the result: 5000 is 0x1388, which gives 0x800A1388.
    EXPECT_EQ(e.run(), MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, e.number));
    IErrorInfo* info = nullptr;
    // GetErrorInfo answers S_FALSE when no error object is set, so S_OK shows that the call left
    // one. It also hands over the reference, released at the end of the round.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    ASSERT_TRUE(info);
    BSTR source = nullptr, description = nullptr;
    GUID guid{};
    EXPECT_EQ(info->GetSource(&source), S_OK);
    EXPECT_EQ(info->GetDescription(&description), S_OK);
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_STREQ(source, e.source);
    EXPECT_STREQ(description, e.description);
    EXPECT_EQ(guid, kIid);
    SysFreeString(source);
    SysFreeString(description);
    info->Release();
  }
  // The record went by reference: its data came back as indexes 0 to 8, the error
  // notwithstanding.
  LONG lower = -1, upper = -1;
  SafeArrayGetLBound(too_long.CANData, 1, &lower);
  SafeArrayGetUBound(too_long.CANData, 1, &upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 8);
  SafeArrayDestroy(too_long.CANData);
}

}  // namespace
