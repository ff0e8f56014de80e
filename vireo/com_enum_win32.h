// com_enum_win32.h: an enumerator of COM's IEnumXxx kind over a copy of a list.
//
// It holds a reference to each item's object for its own life and hands each item out with a
// new one, which the receiver releases. Items are IConnectionPoint* (IEnumConnectionPoints) or
// CONNECTDATA (IEnumConnections). Apartment-threaded, as its control.
#ifndef VIREO_COM_ENUM_WIN32_H_
#define VIREO_COM_ENUM_WIN32_H_

#include <windows.h>
#include <ocidl.h>

#include <new>
#include <utility>
#include <vector>

#include "automation/com_object_win32.h"

namespace vireo {

inline IUnknown* ObjectOf(IConnectionPoint* point) { return point; }
inline IUnknown* ObjectOf(const CONNECTDATA& connection) { return connection.pUnk; }

template <class Interface, class Item>
class Enumerator final : public automation::RefCounted<Interface> {
 public:
  // A new enumerator with one reference, at the first item; nullptr when out of memory.
  static Interface* Make(const IID& iid, std::vector<Item> items, size_t position = 0) {
    return new (std::nothrow) Enumerator(iid, std::move(items), position);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return automation::QueryInterfaceFrom({{iid_, this}}, iid, object);
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG given = 0;
    for (; given < count && position_ < items_.size(); ++given, ++position_) {
      out[given] = items_[position_];
      ObjectOf(out[given])->AddRef();
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const size_t left = items_.size() - position_;
    position_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Interface** copy) override {
    if (!copy) return E_POINTER;
    *copy = Make(iid_, items_, position_);
    return *copy ? S_OK : E_OUTOFMEMORY;
  }

 private:
  Enumerator(const IID& iid, std::vector<Item> items, size_t position)
      : iid_(iid), items_(std::move(items)), position_(position) {
    for (const Item& item : items_) ObjectOf(item)->AddRef();
  }
  ~Enumerator() override {
    for (const Item& item : items_) ObjectOf(item)->Release();
  }

  const IID& iid_;
  std::vector<Item> items_;
  size_t position_;
};

}  // namespace vireo

#endif  // VIREO_COM_ENUM_WIN32_H_
