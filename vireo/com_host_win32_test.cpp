// vireo.dll hosted as a container hosts it: saved to a property bag of the test's own and loaded
// into a new control, initialised anew, sited, and held at its fixed size. Built into
// com_control_win32_test, whose cases register the same class: one program runs them in turn.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "automation/com_object_win32.h"
#include "vireo/include/zantcan.h"
#include "vireo/testing/com_host_win32.h"

namespace {

using vireo_testing::Bag;
using vireo_testing::kClsid;

// A container's site that only counts the references the control takes.
class Site final : public vireo_testing::Counted<IOleClientSite> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return automation::QueryInterfaceFrom({{IID_IOleClientSite, this}}, iid, object);
  }
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
};

// The five properties as the control gives them through IDispatch.
struct Properties {
  VARIANT_BOOL enabled;
  LONG bit_rate;
  LONG comm_port;
  LONG max_time_out;
  SHORT max_retrys;
  bool operator==(const Properties&) const = default;
};

const Properties kDefaults{VARIANT_TRUE, 57600, 2, 1000, 3};

class ComHostWin32Test : public vireo_testing::RegisteredControlTest {
 protected:
  static IDispatch* Dispatch(IUnknown* control) {
    IDispatch* dispatch = nullptr;
    EXPECT_EQ(control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    return dispatch;
  }

  static HRESULT Put(IDispatch* control, DISPID id, VARIANT value) {
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &put, 1, 1};
    return control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                           nullptr, nullptr, nullptr);
  }

  // The property `id` as type `type`.
  static VARIANT Get(IDispatch* control, DISPID id, VARTYPE type) {
    DISPPARAMS none{};
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                              &value, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(V_VT(&value), type) << id;
    return value;
  }

  static Properties Read(IUnknown* control) {
    IDispatch* dispatch = Dispatch(control);
    const VARIANT enabled = Get(dispatch, zantCAN::dispid::Enabled, VT_BOOL);
    const VARIANT bit_rate = Get(dispatch, zantCAN::dispid::BitRate, VT_I4);
    const VARIANT comm_port = Get(dispatch, zantCAN::dispid::CommPort, VT_I4);
    const VARIANT max_time_out = Get(dispatch, zantCAN::dispid::MaxTimeOut, VT_I4);
    const VARIANT max_retrys = Get(dispatch, zantCAN::dispid::MaxRetrys, VT_I2);
    const Properties read{V_BOOL(&enabled), V_I4(&bit_rate), V_I4(&comm_port), V_I4(&max_time_out),
                          V_I2(&max_retrys)};
    dispatch->Release();
    return read;
  }
};

VARIANT Long(LONG value) {
  VARIANT v;
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}

TEST_F(ComHostWin32Test, SavedPropertiesLoadIntoANewControl) {
  auto* saved = Create<IPersistPropertyBag>(IID_IPersistPropertyBag);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->InitNew(), S_OK);
  IDispatch* dispatch = Dispatch(saved);
  VARIANT disabled;
  V_VT(&disabled) = VT_BOOL;
  V_BOOL(&disabled) = VARIANT_FALSE;
  ASSERT_EQ(Put(dispatch, zantCAN::dispid::Enabled, disabled), S_OK);
  ASSERT_EQ(Put(dispatch, zantCAN::dispid::BitRate, Long(115200)), S_OK);
  ASSERT_EQ(Put(dispatch, zantCAN::dispid::CommPort, Long(9)), S_OK);
  ASSERT_EQ(Put(dispatch, zantCAN::dispid::MaxTimeOut, Long(250)), S_OK);
  ASSERT_EQ(Put(dispatch, zantCAN::dispid::MaxRetrys, Long(5)), S_OK);
  dispatch->Release();
  Bag bag;
  ASSERT_EQ(saved->Save(&bag, TRUE, FALSE), S_OK);

  // The entries by the component's names, in its order and with its types.
  const struct {
    const wchar_t* name;
    VARTYPE type;
    LONG value;
  } expected[] = {{L"Enabled", VT_BOOL, VARIANT_FALSE},
                  {L"BitRate", VT_I4, 115200},
                  {L"CommPort", VT_I4, 9},
                  {L"MaxTimeOut", VT_I4, 250},
                  {L"MaxRetrys", VT_I2, 5}};
  ASSERT_EQ(bag.entries.size(), std::size(expected));
  for (size_t i = 0; i < bag.entries.size(); ++i) {
    auto& [name, value] = bag.entries[i];
    EXPECT_EQ(name, expected[i].name);
    EXPECT_EQ(V_VT(&value), expected[i].type) << i;
    VARIANT as_long;
    VariantInit(&as_long);
    ASSERT_EQ(VariantChangeType(&as_long, &value, 0, VT_I4), S_OK);
    EXPECT_EQ(V_I4(&as_long), expected[i].value) << i;
  }

  auto* loaded = Create<IPersistPropertyBag>(IID_IPersistPropertyBag);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->Load(&bag, nullptr), S_OK);
  EXPECT_EQ(Read(loaded), (Properties{VARIANT_FALSE, 115200, 9, 250, 5}));
  // A control is initialised once, by either.
  EXPECT_EQ(loaded->Load(&bag, nullptr), CO_E_ALREADYINITIALIZED);
  EXPECT_EQ(loaded->InitNew(), CO_E_ALREADYINITIALIZED);
  CLSID clsid{};
  EXPECT_EQ(loaded->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kClsid);
}

TEST_F(ComHostWin32Test, ANewControlHasTheDefaultsAndSavesNoEntry) {
  // Placed anew, loaded from an empty bag, or called by a host that does neither (a script).
  enum class Start { kInitNew, kLoadEmpty, kNeither };
  for (Start start : {Start::kInitNew, Start::kLoadEmpty, Start::kNeither}) {
    SCOPED_TRACE(static_cast<int>(start));
    auto* control = Create<IPersistPropertyBag>(IID_IPersistPropertyBag);
    ASSERT_TRUE(control);
    Bag empty;
    if (start == Start::kInitNew) {
      ASSERT_EQ(control->InitNew(), S_OK);
    } else if (start == Start::kLoadEmpty) {
      ASSERT_EQ(control->Load(&empty, nullptr), S_OK);
    }
    EXPECT_EQ(Read(control), kDefaults);
    Bag bag;
    ASSERT_EQ(control->Save(&bag, TRUE, TRUE), S_OK);
    EXPECT_TRUE(bag.entries.empty());
  }
}

TEST_F(ComHostWin32Test, AStoredValueIsConvertedOrTheLoadRefused) {
  // A page's bag gives every value as text. A CommPort of 0 is kept, though its default is 2.
  Bag text;
  text.Put(L"BitRate", L"115200");
  text.Put(L"CommPort", L"0");
  text.Put(L"MaxRetrys", L"7");
  auto* control = Create<IPersistPropertyBag>(IID_IPersistPropertyBag);
  ASSERT_TRUE(control);
  ASSERT_EQ(control->Load(&text, nullptr), S_OK);
  EXPECT_EQ(Read(control), (Properties{VARIANT_TRUE, 115200, 0, 1000, 7}));

  // The platform's conversion errors, by number in the control facility; the control is left
  // to be placed anew, also its enabled state, read before the entry that failed.
  const struct {
    const wchar_t* name;
    const wchar_t* value;
    WORD error;
  } refused[] = {{L"BitRate", L"fast", 13}, {L"MaxRetrys", L"40000", 6}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.value);
    Bag bad;
    bad.Put(L"Enabled", L"False");
    bad.Put(r.name, r.value);
    auto* refusing = Create<IPersistPropertyBag>(IID_IPersistPropertyBag);
    ASSERT_TRUE(refusing);
    EXPECT_EQ(refusing->Load(&bad, nullptr),
              MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, r.error));
    EXPECT_EQ(refusing->InitNew(), S_OK);
    EXPECT_EQ(Read(refusing), kDefaults);
  }
}

TEST_F(ComHostWin32Test, TheExtentStaysAt570Twips) {
  auto* control = Create<IOleObject>(IID_IOleObject);
  ASSERT_TRUE(control);
  // 570 twips at 1440 an inch in HIMETRIC at 2540 an inch: 1005.42, to the nearest 1005.
  SIZEL size{};
  ASSERT_EQ(control->GetExtent(DVASPECT_CONTENT, &size), S_OK);
  EXPECT_EQ(size.cx, 1005);
  EXPECT_EQ(size.cy, 1005);
  const struct {
    SIZEL asked;
    HRESULT answer;
  } extents[] = {{{1005, 1005}, S_OK},
                 {{1006, 1005}, S_OK},    // 570.3 and 569.8 twips: 570 to the nearest
                 {{1764, 353}, E_FAIL},   // 1000 x 200 twips
                 {{1005, 1004}, E_FAIL},  // 569.2 twips high
                 {{1007, 1005}, E_FAIL},  // 570.9 twips wide
                 {{0, 0}, E_FAIL}};
  for (const auto& e : extents) {
    SCOPED_TRACE(testing::Message() << e.asked.cx << " x " << e.asked.cy);
    SIZEL asked = e.asked;
    EXPECT_EQ(control->SetExtent(DVASPECT_CONTENT, &asked), e.answer);
    ASSERT_EQ(control->GetExtent(DVASPECT_CONTENT, &size), S_OK);
    EXPECT_EQ(size.cx, 1005);
    EXPECT_EQ(size.cy, 1005);
  }
  EXPECT_EQ(control->GetExtent(DVASPECT_ICON, &size), DV_E_DVASPECT);
}

TEST_F(ComHostWin32Test, AContainerSitesTheInvisibleControl) {
  Site site;
  {
    auto* control = Create<IOleObject>(IID_IOleObject);
    ASSERT_TRUE(control);
    // The flags the registration wrote, as the object gives them.
    DWORD registered = 0, given = 0;
    ASSERT_EQ(OleRegGetMiscStatus(kClsid, DVASPECT_CONTENT, &registered), S_OK);
    ASSERT_EQ(control->GetMiscStatus(DVASPECT_CONTENT, &given), S_OK);
    EXPECT_EQ(given, registered);
    EXPECT_EQ(given & (OLEMISC_INVISIBLEATRUNTIME | OLEMISC_NOUIACTIVATE),
              DWORD(OLEMISC_INVISIBLEATRUNTIME | OLEMISC_NOUIACTIVATE));

    ASSERT_EQ(control->SetClientSite(&site), S_OK);
    EXPECT_EQ(site.references, 2u);
    IOleClientSite* held = nullptr;
    ASSERT_EQ(control->GetClientSite(&held), S_OK);
    EXPECT_EQ(held, &site);
    held->Release();
    IOleControl* ole_control = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(&ole_control)),
              S_OK);
    CONTROLINFO info{sizeof info, nullptr, 99, 99};
    EXPECT_EQ(ole_control->GetControlInfo(&info), S_OK);
    EXPECT_EQ(info.cAccel, 0);
    ole_control->Release();
    EXPECT_EQ(control->Close(OLECLOSE_NOSAVE), S_OK);
  }
  // The control lets go of its site when it goes.
  for (IUnknown* control : controls_) control->Release();
  controls_.clear();
  EXPECT_EQ(site.references, 1u);
}

}  // namespace
