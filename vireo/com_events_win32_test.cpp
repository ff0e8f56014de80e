// The control's connection points: IPropertyNotifySink hearing each put by the property's
// dispatch identifier and no load, sinks that come and go (also from inside their own call),
// and the event interface __CANComm, which takes sinks and never calls them; and the class
// information through which a container finds it. Built into com_control_win32_test.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "automation/com_object_win32.h"
#include "vireo/include/zantcan.h"
#include "vireo/testing/com_host_win32.h"
#include "zantcan_idl.h"

namespace {

// Advises sinks that record what they hear, acts on the control, and compares the records with the
// identifiers expected. Make creates the control and its two interface pointers, Point fetches a
// connection point from it, and PropertySink or EventSink is advised there. The sinks are local
// variables while the connection point holds a counted reference to them, so a test unadvises an
// accepted sink before it goes out of scope. A sink's count back at 1 shows that the control has
// let go of it.
const IID& kIid = reinterpret_cast<const IID&>(zantCAN::kIID__CANComm);
const IID& kEventsIid = reinterpret_cast<const IID&>(zantCAN::kDIID___CANComm);
namespace dispid = zantCAN::dispid;

using vireo_testing::Counted;

// Records the identifiers it is sent, in order, and can run a callback from inside the
// notification. It answers for IPropertyNotifySink but not for the event interface, which also
// makes it the wrong kind of sink for the other connection point.
class PropertySink final : public Counted<IPropertyNotifySink> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return automation::QueryInterfaceFrom({{IID_IPropertyNotifySink, this}}, iid, object);
  }
  HRESULT STDMETHODCALLTYPE OnChanged(DISPID id) override {
    changed.push_back(id);
    // The identifier is recorded first, so the notification counts even when the callback
    // unadvises this very sink.
    if (on_changed) on_changed();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID id) override {
    requested.push_back(id);
    return S_OK;
  }

  std::vector<DISPID> changed, requested;
  // Empty unless a test sets it, and an empty function must not be called, hence the check in
  // OnChanged.
  std::function<void()> on_changed;
};

// A sink of the event interface, a dispatch interface: any call would be an event.
class EventSink final : public Counted<IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // An event interface of the dispatch kind adds no slots to IDispatch, so one pointer can
    // answer for both identifiers.
    return automation::QueryInterfaceFrom({{IID_IDispatch, this}, {kEventsIid, this}}, iid, object);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    // Counts a call whatever its identifier or arguments, so no event could slip by unnoticed.
    ++calls;
    return S_OK;
  }
  int calls = 0;
};

class ComEventsWin32Test : public vireo_testing::RegisteredControlTest {
 protected:
  // A new control, as the function table and as the container of its connection points.
  void Make() {
    // May be called again within a test; the members then point to the newest control. A failed
    // assertion in here leaves only Make, not the calling test.
    unknown_ = Create<IUnknown>(IID_IUnknown);
    ASSERT_TRUE(unknown_);
    control_ = As<_CANComm>(unknown_, kIid);
    container_ = As<IConnectionPointContainer>(unknown_, IID_IConnectionPointContainer);
    ASSERT_TRUE(control_ && container_);
  }

  // The connection point of `iid`, released at the end of the test.
  IConnectionPoint* Point(REFIID iid) {
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container_->FindConnectionPoint(iid, &point), S_OK);
    // FindConnectionPoint returned a counted reference; putting it in the fixture's list passes on
    // the duty to release it. A null is kept out, because the expectation above does not stop the
    // function.
    if (point) controls_.push_back(point);
    return point;
  }

  // The identity of `object`, as COM compares objects.
  static IUnknown* Identity(IUnknown* object) {
    // COM promises the same IUnknown pointer for one object whichever interface is asked, so these
    // pointers can be compared where others may differ. The reference is dropped at once: the
    // result is good for comparison while the caller holds the object by some other reference.
    IUnknown* identity = nullptr;
    object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    identity->Release();
    return identity;
  }

  IUnknown* unknown_ = nullptr;
  _CANComm* control_ = nullptr;
  IConnectionPointContainer* container_ = nullptr;
};

TEST_F(ComEventsWin32Test, EachPutNotifiesItsPropertyByDispatchIdentifier) {
  Make();
  IConnectionPoint* point = Point(IID_IPropertyNotifySink);
  ASSERT_TRUE(point);
  PropertySink sink;
  DWORD cookie = 0;
  // From here the connection point holds a reference to a sink on the stack, so Unadvise has to
  // come before the test ends.
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);

  auto* dispatch = As<IDispatch>(unknown_, IID_IDispatch);
  ASSERT_TRUE(dispatch);
  const struct {
    const char* put;
    std::function<HRESULT()> run;
    DISPID id;
  } puts[] = {
      {"Enabled", [&] { return control_->put_Enabled(VARIANT_FALSE); }, dispid::Enabled},
      {"BitRate", [&] { return control_->put_BitRate(115200); }, dispid::BitRate},
      {"CommPort", [&] { return control_->put_CommPort(zant_COM3); }, dispid::CommPort},
      {"MaxTimeOut", [&] { return control_->put_MaxTimeOut(250); }, dispid::MaxTimeOut},
      {"MaxRetrys", [&] { return control_->put_MaxRetrys(5); }, dispid::MaxRetrys},
      {"MaxRetrys through IDispatch",
       [&] {
         VARIANT seven;
         V_VT(&seven) = VT_I2;
         V_I2(&seven) = 7;
         DISPID put = DISPID_PROPERTYPUT;
         DISPPARAMS params{&seven, &put, 1, 1};
         return dispatch->Invoke(dispid::MaxRetrys, IID_NULL, LOCALE_USER_DEFAULT,
                                 DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
       },
       dispid::MaxRetrys},
  };
  for (const auto& p : puts) {
    SCOPED_TRACE(p.put);
    // Cleared before each put, so the comparison with a one-element list catches a missing, a
    // wrong and a repeated notification alike.
    sink.changed.clear();
    ASSERT_EQ(p.run(), S_OK);
    EXPECT_EQ(sink.changed, std::vector<DISPID>{p.id});
  }
  // Reads and methods change no property; a failed put (overflow) stores and notifies nothing.
  sink.changed.clear();
  LONG bit_rate = 0;
  EXPECT_EQ(control_->get_BitRate(&bit_rate), S_OK);
  EXPECT_NE(control_->OpenComm(), S_OK);  // COM3 is missing
  VARIANT too_big;
  V_VT(&too_big) = VT_I4;
  // More than the 32767 a short can hold, so the conversion fails before the property changes.
  V_I4(&too_big) = 40000;
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&too_big, &put, 1, 1};
  EXPECT_EQ(dispatch->Invoke(dispid::MaxRetrys, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                             &params, nullptr, nullptr, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_TRUE(sink.changed.empty());
  EXPECT_TRUE(sink.requested.empty());

  // Unadvised, the sink hears nothing more and the control holds it no longer.
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  // The 1 left is the count the sink starts with.
  EXPECT_EQ(sink.references, 1u);
  ASSERT_EQ(control_->put_BitRate(9600), S_OK);
  EXPECT_TRUE(sink.changed.empty());
  // A cookie is spent once used; a second Unadvise finds no connection and must not release the
  // sink again.
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

TEST_F(ComEventsWin32Test, ALoadOrANewPlacementNotifiesNothing) {
  enum class Start { kLoad, kInitNew };
  for (Start start : {Start::kLoad, Start::kInitNew}) {
    SCOPED_TRACE(static_cast<int>(start));
    // Each round needs a new control, since one that has been loaded or initialised refuses to be
    // so again.
    Make();
    auto* persist = As<IPersistPropertyBag>(unknown_, IID_IPersistPropertyBag);
    IConnectionPoint* point = Point(IID_IPropertyNotifySink);
    ASSERT_TRUE(persist && point);
    PropertySink sink;
    DWORD cookie = 0;
    // The sink is connected before the load, so a notification sent during it would be heard.
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    vireo_testing::Bag bag;
    for (const wchar_t* name : {L"Enabled", L"BitRate", L"CommPort", L"MaxTimeOut", L"MaxRetrys"}) {
      // The first letter picks out Enabled, which gets "0" for false; the others get "4". None of
      // these equals the property's default, so the load changes all five and silence is not due
      // to unchanged values.
      bag.Put(name, name[0] == L'E' ? L"0" : L"4");
    }
    ASSERT_EQ(start == Start::kLoad ? persist->Load(&bag, nullptr) : persist->InitNew(), S_OK);
    EXPECT_TRUE(sink.changed.empty());
    // The load did happen.
    LONG bit_rate = 0;
    ASSERT_EQ(control_->get_BitRate(&bit_rate), S_OK);
    // 4 comes from the bag; after InitNew, which reads no bag, the default of 57600 stands.
    EXPECT_EQ(bit_rate, start == Start::kLoad ? 4 : 57600);
    // The sink is destroyed at the end of this round while the control lives on, so it has to be
    // disconnected here.
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
  }
}

TEST_F(ComEventsWin32Test, ASinkMayUnadviseFromInsideItsOwnNotification) {
  Make();
  IConnectionPoint* point = Point(IID_IPropertyNotifySink);
  ASSERT_TRUE(point);
  PropertySink leaving, staying;
  DWORD leaving_cookie = 0, staying_cookie = 0;
  ASSERT_EQ(point->Advise(&leaving, &leaving_cookie), S_OK);
  ASSERT_EQ(point->Advise(&staying, &staying_cookie), S_OK);
  EXPECT_NE(leaving_cookie, staying_cookie);
  // Removes the connection while the control is still going through its sinks, so that walk must
  // withstand a change to the list.
  leaving.on_changed = [&] { EXPECT_EQ(point->Unadvise(leaving_cookie), S_OK); };

  ASSERT_EQ(control_->put_MaxTimeOut(300), S_OK);
  ASSERT_EQ(control_->put_MaxTimeOut(400), S_OK);
  // The first put reaches both sinks and the second only the one that stayed: one entry here, two
  // in the next line. A walk upset by the removal could cost `staying` its first entry.
  EXPECT_EQ(leaving.changed, std::vector<DISPID>{dispid::MaxTimeOut});
  EXPECT_EQ(staying.changed, (std::vector<DISPID>{dispid::MaxTimeOut, dispid::MaxTimeOut}));
  // No reference taken for the duration of the call may be left over after the sink has removed
  // itself.
  EXPECT_EQ(leaving.references, 1u);
  ASSERT_EQ(point->Unadvise(staying_cookie), S_OK);
}

TEST_F(ComEventsWin32Test, TheContainerListsBothPointsAndTheEventInterfaceIsNeverCalled) {
  Make();
  IEnumConnectionPoints* points = nullptr;
  ASSERT_EQ(container_->EnumConnectionPoints(&points), S_OK);
  // Room for three where two exist, so a single Next shows the end of the list: S_FALSE with a
  // count of 2.
  IConnectionPoint* listed[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(points->Next(3, listed, &fetched), S_FALSE);
  // The enumerator may go first, because Next gave each item a reference of its own; the loop
  // releases those.
  points->Release();
  ASSERT_EQ(fetched, 2u);
  std::vector<IID> interfaces;
  for (ULONG i = 0; i < fetched; ++i) {
    IID iid{};
    EXPECT_EQ(listed[i]->GetConnectionInterface(&iid), S_OK);
    interfaces.push_back(iid);
    IConnectionPointContainer* owner = nullptr;
    ASSERT_EQ(listed[i]->GetConnectionPointContainer(&owner), S_OK);
    // The owner comes back as a different interface from `unknown_`, so the two are compared by
    // identity and not by address.
    EXPECT_EQ(Identity(owner), Identity(unknown_));
    owner->Release();
    listed[i]->Release();
  }
  // Order counts in this comparison: the event interface is listed first.
  EXPECT_EQ(interfaces, (std::vector<IID>{kEventsIid, IID_IPropertyNotifySink}));
  IConnectionPoint* none = nullptr;
  // Points are matched by their exact interface identifier, so IDispatch finds none although the
  // event interface is of that kind.
  EXPECT_EQ(container_->FindConnectionPoint(IID_IDispatch, &none), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(none, nullptr);

  // The event interface takes a sink of its own kind only, lists it, and never calls it.
  IConnectionPoint* events = Point(kEventsIid);
  ASSERT_TRUE(events);
  PropertySink wrong_kind;
  DWORD cookie = 0;
  // The sink does not answer for the event interface, so it is refused, and the count of 1 shows
  // that the attempt kept no reference.
  EXPECT_EQ(events->Advise(&wrong_kind, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(wrong_kind.references, 1u);
  EventSink sink;
  ASSERT_EQ(events->Advise(&sink, &cookie), S_OK);
  IEnumConnections* connections = nullptr;
  ASSERT_EQ(events->EnumConnections(&connections), S_OK);
  CONNECTDATA connection[2] = {};
  EXPECT_EQ(connections->Next(2, connection, &fetched), S_FALSE);
  connections->Release();
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(connection[0].dwCookie, cookie);
  EXPECT_EQ(Identity(connection[0].pUnk), static_cast<IUnknown*>(&sink));
  // Next added a reference to the sink; left in place, it would spoil the final count of 1.
  connection[0].pUnk->Release();

  // Two puts and a failed open give the control occasions to raise an event; the count must still
  // be 0.
  ASSERT_EQ(control_->put_BitRate(19200), S_OK);
  ASSERT_EQ(control_->put_Enabled(VARIANT_FALSE), S_OK);
  EXPECT_NE(control_->OpenComm(), S_OK);
  EXPECT_EQ(sink.calls, 0);
  ASSERT_EQ(events->Unadvise(cookie), S_OK);
  EXPECT_EQ(sink.references, 1u);
}

// Takes both routes to the event interface: its identifier directly from GetGUID, and the class's
// own description, whose entry flagged as default source must lead to the same identifier.
TEST_F(ComEventsWin32Test, TheClassInformationNamesTheEventInterface) {
  Make();
  auto* provide = As<IProvideClassInfo2>(unknown_, IID_IProvideClassInfo2);
  ASSERT_TRUE(provide);
  GUID source{};
  ASSERT_EQ(provide->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_EQ(source, kEventsIid);

  ITypeInfo* info = nullptr;
  ASSERT_EQ(provide->GetClassInfo(&info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_EQ(attr->guid, vireo_testing::kClsid);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCONTROL);
  // Stops the test if the count differs, as the loop below asks for exactly the indexes 0 and 1.
  ASSERT_EQ(attr->cImplTypes, 2);
  info->ReleaseTypeAttr(attr);
  const struct {
    const IID& iid;
    INT flags;
  } implemented[] = {{kIid, IMPLTYPEFLAG_FDEFAULT},
                     {kEventsIid, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
  for (UINT i = 0; i < 2; ++i) {
    INT flags = 0;
    HREFTYPE type = 0;
    ITypeInfo* interface_info = nullptr;
    ASSERT_EQ(info->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, implemented[i].flags) << i;
    ASSERT_EQ(info->GetRefTypeOfImplType(i, &type), S_OK);
    ASSERT_EQ(info->GetRefTypeInfo(type, &interface_info), S_OK);
    // `attr` is used again here, which is possible because the class's attributes were released
    // above. These go back to the type info that gave them before that is itself released.
    ASSERT_EQ(interface_info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, implemented[i].iid) << i;
    interface_info->ReleaseTypeAttr(attr);
    interface_info->Release();
  }
  info->Release();
}

}  // namespace
