/*
 * Keeps the sinks connected to one event interface and calls them in connection order. Its
 * references are the container's, so a caller holding the connection point keeps the whole event
 * source alive. Advise stores an AddRef'd IDispatch per cookie; Unadvise releases it and leaves a
 * null slot; Raise drops those slots and then calls the sinks it collected.
 */
#include "com/connection_point.h"

#include "com/module.h"

namespace vornex::com {

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* owner, REFIID events)
    : owner_(owner), events_(events) {}

// Sinks still connected at destruction hold the reference Advise took; unadvised slots are already
// null.
ConnectionPoint::~ConnectionPoint() {
  for (Connection& c : connections_) {
    if (c.sink) c.sink->Release();
  }
}

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() { return owner_->AddRef(); }
ULONG ConnectionPoint::Release() { return owner_->Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = events_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  *out = owner_;
  owner_->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  // A sink of the event interface is called through its IDispatch.
  IDispatch* dispatch = nullptr;
  // The event interface is tried first and IID_IDispatch second; either answer is used as an
  // IDispatch, and the connection keeps its reference.
  if (FAILED(sink->QueryInterface(events_, reinterpret_cast<void**>(&dispatch))) &&
      FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  *cookie = nextCookie_++;
  connections_.push_back(Connection{*cookie, dispatch});
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->cookie == cookie && it->sink) {
      IDispatch* sink = it->sink;
      it->sink = nullptr;  // closed up after the events being raised
      sink->Release();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

void ConnectionPoint::Raise(DISPID id, std::vector<VARIANT> args) {
  // A handler may release the source's last reference of its own: the source lives until the
  // event has reached every sink.
  owner_->AddRef();
  // The sinks connected when the event begins, held for the call.
  std::vector<IDispatch*> sinks;
  for (Connection& c : connections_) {
    if (c.sink) {
      c.sink->AddRef();
      sinks.push_back(c.sink);
    }
  }
  // The calls below walk the collected sinks, not connections_, so a handler may Advise or
  // Unadvise while the event runs.
  std::erase_if(connections_, [](const Connection& c) { return c.sink == nullptr; });
  // DISPPARAMS takes arguments last first, so args {a, b} become rgvarg {b, a}. The copies share
  // their contents with args, so only args is cleared.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  for (IDispatch* sink : sinks) {
    sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                 nullptr);
    sink->Release();
  }
  for (VARIANT& v : args) VariantClear(&v);
  owner_->Release();
}

}  // namespace vornex::com
