// The component's exports: the class factories of the creatable classes, unloading, and
// self-registration.
#include "com/server.h"

#include <atomic>

#include "com/errors.h"
#include "com/module.h"
#include "com/registration.h"

namespace vornex::com {

namespace {

// Each factory counts as a live object from construction to deletion, so DllCanUnloadNow answers
// S_FALSE while one exists.
class ClassFactory : public IClassFactory {
 public:
  explicit ClassFactory(const ServedClass& served) : served_(served) { ObjectCreated(); }
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;
  virtual ~ClassFactory() { ObjectDestroyed(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IDispatch* made = nullptr;
    // Guard turns any exception from create into an HRESULT and fills the thread's error
    // information, naming the component as source.
    HRESULT hr = Guard(L"zelASThreatAudit", IID_IClassFactory, [&] { made = served_.create(); });
    if (FAILED(hr)) return hr;
    if (!made) return E_OUTOFMEMORY;
    hr = made->QueryInterface(riid, out);
    // The creation reference is dropped, leaving the caller's reference from QueryInterface as the
    // only one; if QueryInterface failed, the object's last reference goes here.
    made->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    LockModule(lock != FALSE);
    return S_OK;
  }

 private:
  // Refers into the span that ServedClasses returns, so that storage must outlive every factory.
  const ServedClass& served_;
  // Starts at one for the creator, which drops that reference after its QueryInterface; a failed
  // QueryInterface therefore deletes the factory.
  std::atomic<ULONG> references_{1};
};

}  // namespace

}  // namespace vornex::com

using namespace vornex::com;

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const ServedClass& served : ServedClasses()) {
    // Linear search over the served classes; an unknown CLSID falls through to
    // CLASS_E_CLASSNOTAVAILABLE with out already null.
    if (*served.clsid != clsid) continue;
    ClassFactory* factory = new (std::nothrow) ClassFactory(served);
    if (!factory) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, out);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
  if (!CanUnload()) return S_FALSE;
  ReleaseTypeLibrary();
  return S_OK;
}

STDAPI DllRegisterServer() { return RegisterServer(ModulePath()); }

STDAPI DllUnregisterServer() { return UnregisterServer(); }

}  // extern "C"
