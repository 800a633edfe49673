/*
 * Keeps the process-wide map from each engine object to the automation object serving it, and
 * invokes dual-interface methods through their type information. The map holds no references:
 * FindWrapper adds one for its caller, and Dispatch's constructor and destructor add and remove
 * the entry. InvokeThroughTypeInfo finds the called function's description, appends values for
 * trailing optional parameters the caller left out, and forwards the call to ITypeInfo::Invoke.
 */
#include "com/dispatch.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace vornex::com {

namespace {

std::mutex wrappersMutex;
std::unordered_map<const Object*, IUnknown*>& Wrappers() {
  static std::unordered_map<const Object*, IUnknown*> wrappers;
  return wrappers;
}

}  // namespace

IUnknown* FindWrapper(const Object* target) {
  std::lock_guard<std::mutex> hold(wrappersMutex);
  auto it = Wrappers().find(target);
  if (it == Wrappers().end()) return nullptr;
  // The new reference is the caller's to release.
  it->second->AddRef();
  return it->second;
}

void AddWrapper(const Object* target, IUnknown* wrapper) {
  if (!target) return;
  std::lock_guard<std::mutex> hold(wrappersMutex);
  // A second wrapper for the same target replaces the first entry.
  Wrappers()[target] = wrapper;
}

void RemoveWrapper(const Object* target, IUnknown* wrapper) {
  std::lock_guard<std::mutex> hold(wrappersMutex);
  auto it = Wrappers().find(target);
  // The entry is erased only while it is still this wrapper, so an older wrapper's destruction
  // leaves a replacing one registered.
  if (it != Wrappers().end() && it->second == wrapper) Wrappers().erase(it);
}

HRESULT InvokeThroughTypeInfo(ITypeInfo* info, void* instance, DISPID id, WORD flags,
                              DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                              UINT* argError) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  // The function the call reaches.
  FUNCDESC* function = nullptr;
  TYPEATTR* attributes = nullptr;
  // With named arguments the positions are not known, so no function is looked up and nothing is
  // added.
  if (params->cNamedArgs == 0 && SUCCEEDED(info->GetTypeAttr(&attributes))) {
    for (WORD i = 0; i < attributes->cFuncs && !function; ++i) {
      FUNCDESC* candidate = nullptr;
      if (FAILED(info->GetFuncDesc(i, &candidate))) continue;
      if (candidate->memid == id && (candidate->invkind & flags)) {
        function = candidate;
      } else {
        info->ReleaseFuncDesc(candidate);
      }
    }
    info->ReleaseTypeAttr(attributes);
  }
  // Values for the omitted parameters, in parameter order; the holders keep what they point to.
  std::vector<VARIANT> added;
  std::vector<VARIANT> holders;
  bool needed = false;
  if (function) {
    // Reserved so that no emplace reallocates: by-reference values below point into holders, and
    // there is at most one holder per parameter.
    holders.reserve(static_cast<size_t>(function->cParams));
    for (SHORT j = static_cast<SHORT>(params->cArgs); j < function->cParams; ++j) {
      const ELEMDESC& element = function->lprgelemdescParam[j];
      USHORT paramFlags = element.paramdesc.wParamFlags;
      // Stops at the return value or the first required parameter; later parameters are left to
      // the type information.
      if (paramFlags & PARAMFLAG_FRETVAL || !(paramFlags & PARAMFLAG_FOPT)) break;
      VARTYPE type = element.tdesc.vt;
      bool byRef = type == VT_PTR;
      if (byRef) type = element.tdesc.lptdesc->vt;
      VARIANT value;
      VariantInit(&value);
      if (paramFlags & PARAMFLAG_FHASDEFAULT && element.paramdesc.pparamdescex) {
        value = element.paramdesc.pparamdescex->varDefaultValue;  // read only, not owned
      } else if (type == VT_VARIANT) {
        V_VT(&value) = VT_ERROR;
        V_ERROR(&value) = DISP_E_PARAMNOTFOUND;
      } else if (type == VT_USERDEFINED || type == VT_PTR) {
        break;  // an object left out: the type information answers for it
      } else {
        // The value-initialized holder is zeroed, so an omitted text is a null BSTR and an omitted
        // number is 0.
        holders.emplace_back();
        VariantInit(&holders.back());
        V_VT(&holders.back()) = type;
        if (byRef) {
          V_VT(&value) = VT_BYREF | type;
          V_BYREF(&value) = &V_UI1(&holders.back());
        } else {
          value = holders.back();
        }
        needed = true;
      }
      added.push_back(value);
    }
  }
  HRESULT hr;
  // When nothing was held, the defaults and missing markers in added are dropped, and the type
  // information supplies them itself.
  if (!needed) {
    hr = info->Invoke(instance, id, flags, params, result, excepInfo, argError);
  } else {
    // rgvarg holds the arguments last first: the added ones go before the caller's.
    std::vector<VARIANT> all(added.rbegin(), added.rend());
    // For f(a, [optional] b, [optional] c) called with a alone, added is {b, c} and all becomes
    // {c, b, a}.
    all.insert(all.end(), params->rgvarg, params->rgvarg + params->cArgs);
    DISPPARAMS completed{all.data(), nullptr, static_cast<UINT>(all.size()), 0};
    hr = info->Invoke(instance, id, flags, &completed, result, excepInfo, argError);
  }
  // A callee may store text into a by-reference holder; clearing the holder frees it.
  for (VARIANT& holder : holders) VariantClear(&holder);
  // The default values passed above belong to the function's description.
  if (function) info->ReleaseFuncDesc(function);
  return hr;
}

}  // namespace vornex::com
