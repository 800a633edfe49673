// The automation object behind each served class: reference counting, QueryInterface, IDispatch
// through the type information of the carried type library (ITypeInfo::Invoke on the dual
// interface's own vtable), ISupportErrorInfo, and one automation object per engine object.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/object.h"
#include "com/convert.h"
#include "com/errors.h"
#include "com/module.h"

namespace vornex::com {

// The automation object that serves target, if there is one: a new reference, or nullptr.
IUnknown* FindWrapper(const Object* target);
void AddWrapper(const Object* target, IUnknown* wrapper);
void RemoveWrapper(const Object* target, IUnknown* wrapper);

// IDispatch::Invoke of a dual interface through its type information. Arguments the caller left
// out are completed first where the type information cannot: an optional parameter without a
// default value that is no VARIANT (an omitted [in, out] text receives a null text of its own).
// EXCEPINFO carries the method's error information.
HRESULT InvokeThroughTypeInfo(ITypeInfo* info, void* instance, DISPID id, WORD flags,
                              DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                              UINT* argError);

// Itf: the dual interface of the class (from the widl header). Concrete classes implement its
// methods, running their bodies through Call so that an EngineError becomes an HRESULT with
// error information.
template <class Itf>
class Dispatch : public Itf, public ISupportErrorInfo, public IEngineObject {
 public:
  using Interface = Itf;

  Dispatch(std::shared_ptr<Object> target, std::wstring progId)
      : target_(std::move(target)), progId_(std::move(progId)) {
    ObjectCreated();
    AddWrapper(target_.get(), static_cast<IEngineObject*>(this));
  }
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  virtual ~Dispatch() {
    RemoveWrapper(target_.get(), static_cast<IEngineObject*>(this));
    ObjectDestroyed();
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(Itf)) {
      *out = static_cast<Itf*>(this);
    } else if (riid == IID_ISupportErrorInfo) {
      *out = static_cast<ISupportErrorInfo*>(this);
    } else if (riid == __uuidof(IEngineObject)) {
      *out = static_cast<IEngineObject*>(this);
    } else if (!(*out = QueryOther(riid))) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (index != 0) return DISP_E_BADINDEX;
    return TypeInfoOf(__uuidof(Itf), info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    ITypeInfo* info = nullptr;
    HRESULT hr = TypeInfoOf(__uuidof(Itf), &info);
    if (FAILED(hr)) return hr;
    hr = DispGetIDsOfNames(info, names, count, ids);
    info->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argError) override {
    ITypeInfo* info = nullptr;
    HRESULT hr = TypeInfoOf(__uuidof(Itf), &info);
    if (FAILED(hr)) return hr;
    SetErrorInfo(0, nullptr);
    hr = InvokeThroughTypeInfo(info, static_cast<Itf*>(this), id, flags, params, result, excepInfo,
                               argError);
    info->Release();
    if (hr == DISP_E_EXCEPTION && excepInfo && !excepInfo->bstrDescription) {
      // The method failed: its error information, where the type information left none.
      FillExcepInfo(excepInfo->scode ? excepInfo->scode : hr, excepInfo);
    }
    return hr;
  }

  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == __uuidof(Itf) || riid == IID_IDispatch ? S_OK : S_FALSE;
  }

  // IEngineObject
  std::shared_ptr<Object> Target() override { return target_; }

 protected:
  // Further interfaces (the connection point container of an event source); not AddRef'd.
  virtual void* QueryOther(REFIID) { return nullptr; }

  // Runs body with errors turned into the HRESULT and error information of the call.
  template <class F>
  HRESULT Call(F&& body) {
    return Guard(progId_, __uuidof(Itf), std::forward<F>(body));
  }

 private:
  std::shared_ptr<Object> target_;
  std::wstring progId_;
  std::atomic<ULONG> references_{1};
};

// The automation object of W (a Dispatch<...> constructed from std::shared_ptr<E>) for object:
// the one that serves it already, or a new one. nullptr when object is no E.
template <class W, class E>
IDispatch* WrapAs(const std::shared_ptr<Object>& object) {
  auto typed = std::dynamic_pointer_cast<E>(object);
  if (!typed) return nullptr;
  if (IUnknown* found = FindWrapper(object.get())) {
    IDispatch* existing = nullptr;
    found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&existing));
    found->Release();
    if (existing) return existing;
  }
  W* made = new W(std::move(typed));
  return static_cast<typename W::Interface*>(made);
}

// The typed interface pointer (a new reference) of the automation object for object.
template <class Itf>
HRESULT ToInterface(const std::shared_ptr<Object>& object, Itf** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object) return S_OK;
  IDispatch* wrapped = ToDispatch(object);
  HRESULT hr = wrapped->QueryInterface(__uuidof(Itf), reinterpret_cast<void**>(out));
  wrapped->Release();
  return hr;
}

}  // namespace vornex::com
