// The connection point of an event source: callers' sinks for one dispatch interface, called
// synchronously through IDispatch::Invoke in the order they were connected.
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/dispatch.h"

namespace vornex::com {

class ConnectionPoint : public IConnectionPoint {
 public:
  // owner: the connection point container, whose references this object shares; events: the
  // dispatch interface that sinks implement.
  ConnectionPoint(IConnectionPointContainer* owner, REFIID events);
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;
  virtual ~ConnectionPoint();

  // IUnknown (the owner's references)
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IConnectionPoint
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override;

  const IID& Events() const { return events_; }

  // Calls event id on every sink connected when the event begins. args are in the order of the
  // event's parameters (reversed for DISPPARAMS here); a by-reference argument sees what each
  // sink set. A sink that fails does not stop the others. The arguments are cleared afterwards.
  void Raise(DISPID id, std::vector<VARIANT> args);

 private:
  struct Connection {
    DWORD cookie;
    IDispatch* sink;
  };
  IConnectionPointContainer* owner_;
  IID events_;
  std::vector<Connection> connections_;
  DWORD nextCookie_ = 1;
};

// An event source's automation object: Itf's dispatch object that is also the connection point
// container of its one event interface, and tells late-bound hosts (script engines connecting
// events by name) its class and that interface through IProvideClassInfo2.
template <class Itf>
class EventSourceDispatch : public Dispatch<Itf>,
                            public IConnectionPointContainer,
                            public IProvideClassInfo2 {
 public:
  EventSourceDispatch(std::shared_ptr<Object> target, std::wstring progId, REFCLSID coclass,
                      REFIID events)
      : Dispatch<Itf>(std::move(target), std::move(progId)),
        coclass_(coclass),
        point_(static_cast<IConnectionPointContainer*>(this), events) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    return Dispatch<Itf>::QueryInterface(riid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Dispatch<Itf>::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Dispatch<Itf>::Release(); }

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != point_.Events()) return CONNECT_E_NOCONNECTION;
    *out = &point_;
    point_.AddRef();
    return S_OK;
  }

  // IProvideClassInfo2
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override {
    return TypeInfoOf(coclass_, info);
  }
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override {
    if (!guid) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = point_.Events();
    return S_OK;
  }

 protected:
  void* QueryOther(REFIID riid) override {
    if (riid == IID_IConnectionPointContainer) return static_cast<IConnectionPointContainer*>(this);
    if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2) {
      return static_cast<IProvideClassInfo2*>(this);
    }
    return nullptr;
  }
  ConnectionPoint& Point() { return point_; }

 private:
  CLSID coclass_;
  ConnectionPoint point_;
};

}  // namespace vornex::com
