// The control's IOleObject and IOleControl: what a container needs to site and host it. The
// control is invisible at run time, has no verbs and no window, and keeps its fixed size: a
// container's SetExtent becomes the component's RequestSize, whose Resize puts the size back,
// and whatever does not come out as asked is refused. COM gives extents in HIMETRIC, the
// component in twips (com_extent_win32.h).
#include <windows.h>
#include <ole2.h>

#include "automation/com_extent_win32.h"
#include "vireo/com_control_win32.h"

namespace vireo {

using automation::HimetricFromTwips;
using automation::TwipsFromHimetric;

HRESULT ComControl::SetClientSite(IOleClientSite* site) {
  if (site) site->AddRef();
  if (site_) site_->Release();
  site_ = site;
  return S_OK;
}

HRESULT ComControl::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = site_;
  if (site_) site_->AddRef();
  return S_OK;
}

HRESULT ComControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

// Nothing is shown and the properties are saved through the property bag, whatever the option.
HRESULT ComControl::Close(DWORD) {
  if (advise_holder_) advise_holder_->SendOnClose();
  return S_OK;
}

HRESULT ComControl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

HRESULT ComControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT ComControl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

HRESULT ComControl::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}

// The standard verbs have nothing to show or activate in a control without a window.
HRESULT ComControl::DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) {
  return verb <= 0 ? S_OK : OLEOBJ_S_INVALIDVERB;
}

HRESULT ComControl::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs) *verbs = nullptr;
  return OLEOBJ_E_NOVERBS;
}

HRESULT ComControl::Update() { return S_OK; }

HRESULT ComControl::IsUpToDate() { return S_OK; }

HRESULT ComControl::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }

HRESULT ComControl::GetUserType(DWORD form, LPOLESTR* name) {
  return OleRegGetUserType(reinterpret_cast<const CLSID&>(zantCAN::kCLSID_CANComm), form, name);
}

HRESULT ComControl::SetExtent(DWORD aspect, SIZEL* size) {
  if (!size) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  const int32_t width = TwipsFromHimetric(size->cx), height = TwipsFromHimetric(size->cy);
  if (!control_->RequestSize(width, height)) return E_FAIL;
  return control_->width_twips() == width && control_->height_twips() == height ? S_OK : E_FAIL;
}

HRESULT ComControl::GetExtent(DWORD aspect, SIZEL* size) {
  if (!size) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  size->cx = HimetricFromTwips(control_->width_twips());
  size->cy = HimetricFromTwips(control_->height_twips());
  return S_OK;
}

HRESULT ComControl::Advise(IAdviseSink* sink, DWORD* connection) {
  if (!sink || !connection) return E_POINTER;
  if (!advise_holder_) {
    if (const HRESULT made = CreateOleAdviseHolder(&advise_holder_); FAILED(made)) return made;
  }
  return advise_holder_->Advise(sink, connection);
}

HRESULT ComControl::Unadvise(DWORD connection) {
  return advise_holder_ ? advise_holder_->Unadvise(connection) : OLE_E_NOCONNECTION;
}

HRESULT ComControl::EnumAdvise(IEnumSTATDATA** advises) {
  if (!advises) return E_POINTER;
  *advises = nullptr;
  return advise_holder_ ? advise_holder_->EnumAdvise(advises) : S_OK;
}

HRESULT ComControl::GetMiscStatus(DWORD aspect, DWORD* status) {
  if (!status) return E_POINTER;
  *status = aspect == DVASPECT_CONTENT ? kMiscStatus : 0;
  return S_OK;
}

HRESULT ComControl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// No mnemonics and no ambient property that the control looks at; it raises no events to freeze.
HRESULT ComControl::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

HRESULT ComControl::OnMnemonic(MSG*) { return S_OK; }

HRESULT ComControl::OnAmbientPropertyChange(DISPID) { return S_OK; }

HRESULT ComControl::FreezeEvents(BOOL) { return S_OK; }

}  // namespace vireo
