// com_object_win32.h: the IUnknown part every small COM object of ours writes the same way.
//
// QueryInterfaceFrom answers from a table of rows, each an IID and the object as that interface:
// a listed IID gives its row's interface and IID_IUnknown the first row's (the object's
// identity), each with a new reference; any other is E_NOINTERFACE with *object null.
// RefCounted<Interfaces...> implements its interfaces' AddRef and Release for an object made on
// the heap with one reference: the last Release deletes it. Counts are interlocked, so either
// may come from any thread; what the object does otherwise is its own to guard.
// NotCounted<Interfaces...> is for an object whose owner ends it (on the owner's stack, or
// static): it counts nothing and no Release ends it.
#ifndef AUTOMATION_COM_OBJECT_WIN32_H_
#define AUTOMATION_COM_OBJECT_WIN32_H_

#include <windows.h>
#include <unknwn.h>

#include <initializer_list>

namespace automation {

// One row of an object's interface table: an IID and the object as that interface.
struct InterfaceRow {
  const IID& iid;
  IUnknown* as;
};

inline HRESULT QueryInterfaceFrom(std::initializer_list<InterfaceRow> rows, REFIID iid,
                                  void** object) {
  if (!object) return E_POINTER;
  for (const InterfaceRow& row : rows) {
    if (iid == row.iid || (iid == IID_IUnknown && &row == rows.begin())) {
      row.as->AddRef();
      *object = row.as;
      return S_OK;
    }
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

template <class... Interfaces>
class RefCounted : public Interfaces... {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

 private:
  LONG references_ = 1;
};

template <class... Interfaces>
class NotCounted : public Interfaces... {
 public:
  // Above zero, as a live object's count is.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

}  // namespace automation

#endif  // AUTOMATION_COM_OBJECT_WIN32_H_
