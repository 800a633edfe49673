/*
 * Wraps a CollectionSource as a late-bound automation collection that answers only Count, Item and
 * _NewEnum through IDispatch, with no type information. Item picks ItemByKey for a string index
 * and ItemAt otherwise; any failure Guard reports as an HRESULT is turned into EXCEPINFO and
 * DISP_E_EXCEPTION. _NewEnum copies every item into one shared vector of VARIANTs held by an
 * Enumerator, and clones share it until ClearAll frees it with the last holder. Each collection
 * registers itself as the wrapper of its source's target object, so FindCollection can hand back
 * the live wrapper for that object, and both classes pair ObjectCreated with ObjectDestroyed over
 * their lifetime.
 */
#include "com/collection.h"

#include <atomic>
#include <vector>

#include "com/dispatch.h"
#include "com/errors.h"
#include "com/module.h"

namespace vornex::com {

namespace {

// The source name handed to Guard with each call on a collection.
constexpr wchar_t kSource[] = L"kvASThreatAudit.Collection";

// The enumerator of a collection: a copy of its items when _NewEnum was asked for.
class Enumerator : public IEnumVARIANT {
 public:
  // Starts at position next; the first reference belongs to whoever created the enumerator.
  Enumerator(std::shared_ptr<std::vector<VARIANT>> items, size_t next)
      : items_(std::move(items)), next_(next) {
    ObjectCreated();
  }
  Enumerator(const Enumerator&) = delete;
  Enumerator& operator=(const Enumerator&) = delete;
  virtual ~Enumerator() { ObjectDestroyed(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumVARIANT) {
      *out = static_cast<IEnumVARIANT*>(this);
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

  // Copies up to count items from next_ on, e.g. 3 items with next_ 2 and count 2: one item
  // copied, fetched 1, S_FALSE; a failed copy clears the ones already copied and returns the
  // error.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG done = 0;
    for (; done < count && next_ < items_->size(); ++done, ++next_) {
      VariantInit(&out[done]);
      HRESULT hr = VariantCopy(&out[done], &(*items_)[next_]);
      if (FAILED(hr)) {
        for (ULONG i = 0; i < done; ++i) VariantClear(&out[i]);
        return hr;
      }
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  // Stops at the end instead of running past it, e.g. 5 items, next_ 3, Skip(4): next_ becomes 5,
  // S_FALSE.
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    size_t left = items_->size() - next_;
    next_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    *out = new Enumerator(items_, next_);
    return S_OK;
  }

 private:
  std::shared_ptr<std::vector<VARIANT>> items_;
  size_t next_;
  std::atomic<ULONG> references_{1};
};

// Deleter of the shared snapshot: clears each VARIANT, releasing strings and interfaces, before
// freeing the vector once the last enumerator holding it is gone.
void ClearAll(std::vector<VARIANT>* items) {
  for (VARIANT& v : *items) VariantClear(&v);
  delete items;
}

class AutomationCollection : public IDispatch, public IEngineObject {
 public:
  // target_ is set from source_, which works because source_ is declared, and so constructed,
  // before target_.
  explicit AutomationCollection(std::unique_ptr<CollectionSource> source)
      : source_(std::move(source)), target_(source_->Target()) {
    ObjectCreated();
    // Registers this wrapper for the target object so FindCollection can find it; the destructor
    // removes it again.
    AddWrapper(target_.get(), static_cast<IEngineObject*>(this));
  }
  AutomationCollection(const AutomationCollection&) = delete;
  AutomationCollection& operator=(const AutomationCollection&) = delete;
  virtual ~AutomationCollection() {
    RemoveWrapper(target_.get(), static_cast<IEngineObject*>(this));
    ObjectDestroyed();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
    } else if (riid == __uuidof(IEngineObject)) {
      *out = static_cast<IEngineObject*>(this);
    } else {
      *out = nullptr;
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

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  // Matches only names[0], ignoring case, after setting every id to DISPID_UNKNOWN.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (lstrcmpiW(names[0], L"Count") == 0) {
      ids[0] = kDispidCount;
    } else if (lstrcmpiW(names[0], L"Item") == 0) {
      ids[0] = kDispidItem;
    } else if (lstrcmpiW(names[0], L"_NewEnum") == 0) {
      ids[0] = kDispidNewEnum;
    } else {
      hr = DISP_E_UNKNOWNNAME;
    }
    // Named arguments are not taken.
    return count > 1 ? DISP_E_UNKNOWNNAME : hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argError) override {
    // Method and property-get calls are both taken; a property put gets DISP_E_MEMBERNOTFOUND.
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
    UINT given = params ? params->cArgs : 0;
    if (params && params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
    VARIANT answer;
    VariantInit(&answer);
    HRESULT hr = DISP_E_MEMBERNOTFOUND;
    // Count and _NewEnum take no argument and Item takes exactly one; any other count fails before
    // the source is touched.
    if (id == kDispidCount || id == kDispidNewEnum) {
      if (given != 0) return DISP_E_BADPARAMCOUNT;
    } else if (id == kDispidItem) {
      if (given != 1) return DISP_E_BADPARAMCOUNT;
    } else {
      return DISP_E_MEMBERNOTFOUND;
    }
    // Clears any error object left by an earlier call, so only this call's failure can show up.
    SetErrorInfo(0, nullptr);
    hr = Guard(kSource, IID_IDispatch, [&] {
      if (id == kDispidCount) {
        V_VT(&answer) = VT_I4;
        V_I4(&answer) = source_->Count();
      } else if (id == kDispidItem) {
        // A string index such as "ThreatID:7001" goes to ItemByKey; anything else is read as a
        // number for ItemAt, which counts from 1, as NewEnum's loop shows.
        Variant index = FromVariant(params->rgvarg[0]);
        Variant item = index.GetIfString() ? source_->ItemByKey(*index.GetIfString())
                                           : source_->ItemAt(index.AsLong());
        ToVariant(item, &answer);
      } else {
        V_VT(&answer) = VT_UNKNOWN;
        V_UNKNOWN(&answer) = NewEnum();
      }
    });
    // On failure argError points at the single argument, and answer is not handed out.
    if (FAILED(hr)) {
      if (argError) *argError = 0;
      FillExcepInfo(hr, excepInfo);
      return DISP_E_EXCEPTION;
    }
    // The answer's ownership passes to result; with no result it is cleared so nothing leaks.
    if (result) {
      *result = answer;
    } else {
      VariantClear(&answer);
    }
    return S_OK;
  }

  std::shared_ptr<Object> Target() override { return target_; }

 private:
  // Snapshots items 1 to Count at the time of the call, so later changes to the source do not show
  // in this enumerator; its one reference goes to the caller's VARIANT.
  IUnknown* NewEnum() {
    std::shared_ptr<std::vector<VARIANT>> items(new std::vector<VARIANT>(), ClearAll);
    int32_t count = source_->Count();
    items->reserve(static_cast<size_t>(count));
    for (int32_t i = 1; i <= count; ++i) {
      items->emplace_back();
      ToVariant(source_->ItemAt(i), &items->back());
    }
    return static_cast<IEnumVARIANT*>(new Enumerator(std::move(items), 0));
  }

  std::unique_ptr<CollectionSource> source_;
  std::shared_ptr<Object> target_;
  std::atomic<ULONG> references_{1};
};

}  // namespace

// Sources without keys keep this default, so a string index fails with an invalid-call error.
Variant CollectionSource::ItemByKey(std::string_view) const {
  throw EngineError(kErrInvalidCall, "Invalid procedure call or argument");
}

// The caller receives the new collection's only reference.
IDispatch* MakeCollection(std::unique_ptr<CollectionSource> source) {
  return static_cast<IDispatch*>(new AutomationCollection(std::move(source)));
}

// Returns the live collection for target with one reference for the caller, or null when none is
// registered; FindWrapper's reference is dropped once QueryInterface has taken its own.
IDispatch* FindCollection(const Object* target) {
  IUnknown* found = FindWrapper(target);
  if (!found) return nullptr;
  IDispatch* collection = nullptr;
  found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&collection));
  found->Release();
  return collection;
}

}  // namespace vornex::com
