// com_connection_point_win32.h: one connection point of the control, the sinks of one outgoing
// interface.
//
// Advise asks the sink for the point's interface and keeps that reference under a new cookie
// until Unadvise or the point's end; a sink without the interface is refused
// (CONNECT_E_CANNOTCONNECT). The point is a member of its container and counts its references
// with it: the container lives while anyone holds the point. ForEach calls every sink advised
// when it starts, each held for the call, so that a sink may unadvise from inside its call.
// Apartment-threaded, as its control.
#ifndef VIREO_COM_CONNECTION_POINT_WIN32_H_
#define VIREO_COM_CONNECTION_POINT_WIN32_H_

#include <windows.h>
#include <ocidl.h>

#include <vector>

namespace vireo {

class ConnectionPoint final : public IConnectionPoint {
 public:
  // `container` owns the point; `iid` is the outgoing interface.
  ConnectionPoint(IConnectionPointContainer* container, const IID& iid);
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  const IID& iid() const { return iid_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE
  GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

  // Calls `call` with each sink as `Sink`, the point's interface.
  template <class Sink, class Call>
  void ForEach(Call call) const {
    const std::vector<CONNECTDATA> now = Held();
    for (const CONNECTDATA& c : now) call(static_cast<Sink*>(c.pUnk));
    for (const CONNECTDATA& c : now) c.pUnk->Release();
  }

 private:
  // The connections, each with a new reference to its sink.
  std::vector<CONNECTDATA> Held() const;

  IConnectionPointContainer* container_;
  const IID& iid_;
  std::vector<CONNECTDATA> connections_;  // pUnk: the sink as the point's interface
  DWORD next_cookie_ = 1;
};

}  // namespace vireo

#endif  // VIREO_COM_CONNECTION_POINT_WIN32_H_
