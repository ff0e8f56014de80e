/*
 * Keeps one list of sinks that advising, unadvising, enumerating and event calls share. Each entry
 * owns a reference, gained from the QueryInterface in Advise and given back by Unadvise or the
 * destructor. Calls to sinks walk a copy, so the list may change under them.
 */
#include "vireo/com_connection_point_win32.h"

#include <olectl.h>

#include <algorithm>

#include "automation/com_object_win32.h"
#include "vireo/com_enum_win32.h"

namespace vireo {

// container_ takes no reference, since a point that counted its own container would keep it alive
// for good. iid_ is itself a reference, so the IID passed in must outlive the point.
ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, const IID& iid)
    : container_(container), iid_(iid) {}

ConnectionPoint::~ConnectionPoint() {
  for (const CONNECTDATA& c : connections_) c.pUnk->Release();
}

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
  return automation::QueryInterfaceFrom({{IID_IConnectionPoint, this}}, iid, object);
}

ULONG ConnectionPoint::AddRef() { return container_->AddRef(); }

// May destroy the container, and this point with it.
ULONG ConnectionPoint::Release() { return container_->Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  container_->AddRef();
  *container = container_;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  // Cookies start at 1, so the 0 set above marks a refused sink.
  IUnknown* as_interface = nullptr;
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&as_interface))) ||
      !as_interface) {
    return CONNECT_E_CANNOTCONNECT;
  }
  connections_.push_back({as_interface, next_cookie_});
  *cookie = next_cookie_++;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  const auto found = std::find_if(connections_.begin(), connections_.end(),
                                  [cookie](const CONNECTDATA& c) { return c.dwCookie == cookie; });
  if (found == connections_.end()) return CONNECT_E_NOCONNECTION;
  // Copied out first, since erase invalidates the iterator.
  IUnknown* sink = found->pUnk;
  connections_.erase(found);
  sink->Release();  // last: the sink's release may call back into the point
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (!connections) return E_POINTER;
  *connections =
      Enumerator<IEnumConnections, CONNECTDATA>::Make(IID_IEnumConnections, connections_);
  return *connections ? S_OK : E_OUTOFMEMORY;
}

std::vector<CONNECTDATA> ConnectionPoint::Held() const {
  // The caller must release each entry, as ForEach does.
  std::vector<CONNECTDATA> held = connections_;
  for (const CONNECTDATA& c : held) c.pUnk->AddRef();
  return held;
}

}  // namespace vireo
