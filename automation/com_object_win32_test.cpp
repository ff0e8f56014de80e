// The shared IUnknown part: which interface each IID gives, with a reference, and the object's
// end at its last release.
#include "automation/com_object_win32.h"

#include <gtest/gtest.h>
#include <ocidl.h>

namespace {

// Two interfaces on one object, as ours have them; `ended` tells the test of its deletion.
class Object final : public automation::RefCounted<IPropertyNotifySink, IPropertyBag> {
 public:
  explicit Object(bool* ended) : ended_(ended) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return automation::QueryInterfaceFrom(
        {{IID_IPropertyNotifySink, static_cast<IPropertyNotifySink*>(this)},
         {IID_IPropertyBag, static_cast<IPropertyBag*>(this)}},
        iid, object);
  }
  HRESULT STDMETHODCALLTYPE OnChanged(DISPID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR, VARIANT*, IErrorLog*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_FAIL; }

 private:
  ~Object() override { *ended_ = true; }
  bool* ended_;
};

TEST(ComObjectWin32Test, EachIidGivesItsInterfaceWithAReference) {
  bool ended = false;
  auto* object = new Object(&ended);
  IUnknown* const as_sink = static_cast<IPropertyNotifySink*>(object);
  IUnknown* const as_bag = static_cast<IPropertyBag*>(object);
  ASSERT_NE(as_sink, as_bag);  // otherwise the table's choice would not show
  const struct {
    const IID& iid;
    IUnknown* expected;
  } cases[] = {
      {IID_IUnknown, as_sink}, {IID_IPropertyNotifySink, as_sink}, {IID_IPropertyBag, as_bag}};
  for (const auto& c : cases) {
    void* got = nullptr;
    ASSERT_EQ(object->QueryInterface(c.iid, &got), S_OK);
    EXPECT_EQ(got, c.expected);
    // The query's reference, then the test's own: the second release is the last.
    EXPECT_EQ(object->AddRef(), 3u);
    EXPECT_EQ(object->Release(), 2u);
    static_cast<IUnknown*>(got)->Release();
  }
  EXPECT_FALSE(ended);
  EXPECT_EQ(as_bag->Release(), 0u);
  EXPECT_TRUE(ended);
}

TEST(ComObjectWin32Test, AnUnlistedIidOrNoOutPointerIsRefusedWithoutAReference) {
  bool ended = false;
  auto* object = new Object(&ended);
  void* got = object;
  EXPECT_EQ(object->QueryInterface(IID_IDispatch, &got), E_NOINTERFACE);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IPropertyBag, nullptr), E_POINTER);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(ended);
}

}  // namespace
