// Automation objects of the machine through COM: created by programmatic name or through the
// WMI moniker, their methods called by name through IDispatch.
// windows.h comes before the other system headers, which need its types.
#include "platform/win32/win32_api.h"

#include <objbase.h>
#include <oleauto.h>

#include <climits>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "platform/win32/parts.h"
#include "platform/win32/wide.h"

namespace vornex::win32 {
namespace {

// Error numbers raised with the matching texts by RaiseCallError and Invoke: 438 for an unknown
// member, 450 for a wrong argument count, 449 for a missing required argument.
constexpr int32_t kErrNoSuchMethod = 438;
constexpr int32_t kErrWrongArgumentCount = 450;
constexpr int32_t kErrArgumentNotOptional = 449;
// The one moniker that is bound by its display name: WMI's. Any other name is a programmatic
// name, so that a name from outside data cannot reach monikers that load or run code.
constexpr std::string_view kWmiMoniker = "winmgmts:";

// COM for the calling thread, apartment-threaded, for as long as an object of it lives.
class ComScope {
 public:
  // Each ComScope adds one COM initialisation on the thread that makes it, and its destructor
  // takes that one away, so COM stays up there while any object holding the scope lives. It must
  // end on that same thread.
  ComScope() {
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: already initialised here, which still must be balanced; RPC_E_CHANGED_MODE: the
    // thread is in the multithreaded apartment, which serves as well and is not ours to end.
    owned_ = SUCCEEDED(hr);
    usable_ = owned_ || hr == RPC_E_CHANGED_MODE;
  }
  ~ComScope() {
    if (owned_) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool Usable() const { return usable_; }

 private:
  bool owned_ = false;
  bool usable_ = false;
};

// Gives the system's message for an HRESULT, without the trailing line break and spaces
// FormatMessage leaves. When the system has no text, it gives "Automation error " followed by 0x
// and 8 upper-case hex digits.
std::string HresultText(HRESULT hr) {
  wchar_t* text = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text) {
    out = Narrow(std::wstring_view(text, n));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
      out.pop_back();
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER allocates the text, so LocalFree releases it whether or not any
  // text came back.
  if (text) ::LocalFree(text);
  if (out.empty()) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
    out = std::string("Automation error ") + hex;
  }
  return out;
}

class DispatchObject;
Variant FromVariant(const VARIANT& v);

// Holds a VARIANT and clears it when it leaves scope.
struct OwnedVariant {
  VARIANT v;
  OwnedVariant() { ::VariantInit(&v); }
  // VariantClear frees a BSTR or releases an interface held here, so whatever ToVariant or a
  // callee stored is given back exactly once.
  ~OwnedVariant() { ::VariantClear(&v); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
};

class DispatchObject : public os::AutomationObject {
 public:
  // Takes over one reference to dispatch that the caller already holds; the destructor releases
  // exactly that one.
  DispatchObject(std::shared_ptr<ComScope> scope, IDispatch* dispatch)
      : scope_(std::move(scope)), dispatch_(dispatch) {}
  ~DispatchObject() override {
    if (dispatch_) dispatch_->Release();
  }
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  IDispatch* Get() const { return dispatch_; }
  const std::shared_ptr<ComScope>& Scope() const { return scope_; }

  Variant Invoke(std::string_view method, std::vector<Variant>& args) override;

 private:
  std::shared_ptr<ComScope> scope_;  // outlives dispatch_ (declared first, destroyed last)
  IDispatch* dispatch_;
};

// Fills out with a new COM value that the caller must clear. Strings become BSTRs built with their
// length, so embedded NULs survive; Integer goes as VT_I2 and Long as VT_I4. Throws on a failed
// allocation.
void ToVariant(const Variant& value, VARIANT& out) {
  ::VariantInit(&out);
  switch (value.Kind()) {
    case VariantKind::Empty:
      out.vt = VT_EMPTY;
      return;
    case VariantKind::String: {
      std::wstring wide = Widen(*value.GetIfString());
      out.bstrVal = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      if (!out.bstrVal) throw EngineError(kErrOutOfMemory, "Out of memory");
      out.vt = VT_BSTR;
      return;
    }
    case VariantKind::Integer:
      out.vt = VT_I2;
      out.iVal = value.AsInteger();
      return;
    case VariantKind::Long:
      out.vt = VT_I4;
      out.lVal = value.AsLong();
      return;
    case VariantKind::Double:
      out.vt = VT_R8;
      out.dblVal = value.AsDouble();
      return;
    case VariantKind::Boolean:
      out.vt = VT_BOOL;
      out.boolVal = value.AsBool() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case VariantKind::Date:
      out.vt = VT_DATE;
      out.date = value.AsDate().Value();
      return;
    case VariantKind::Object: {
      auto object = value.As<DispatchObject>();
      // A null object goes as a null VT_DISPATCH. A non-null object must be a DispatchObject, and
      // its interface is AddRef'd because whoever clears the VARIANT releases it.
      if (!value.AsObject()) {
        out.vt = VT_DISPATCH;
        out.pdispVal = nullptr;
        return;
      }
      if (!object) throw EngineError(kErrTypeMismatch, "Type mismatch");
      out.vt = VT_DISPATCH;
      out.pdispVal = object->Get();
      out.pdispVal->AddRef();
      return;
    }
  }
}

// Whole values inside the 32-bit range become an int32 Variant, and anything else stays a double:
// 7.0 gives 7, while 4000000000.0 and 2.5 stay doubles. NaN fails the comparison and also stays a
// double.
Variant FromNumber(double d) {
  if (std::nearbyint(d) == d && d >= INT32_MIN && d <= INT32_MAX) {
    return Variant(static_cast<int32_t>(d));
  }
  return Variant(d);
}

// Converts a COM value into an engine Variant without taking ownership of v. VT_UI2 goes to int32
// because 65535 does not fit int16, and the unsigned 32-bit and all 64-bit kinds pass through
// FromNumber.
Variant FromVariant(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_ERROR:  // a missing optional argument
      return Variant();
    case VT_BSTR:
      return Variant(v.bstrVal ? Narrow(std::wstring_view(v.bstrVal, ::SysStringLen(v.bstrVal)))
                               : std::string());
    case VT_I2:
      return Variant(static_cast<int16_t>(v.iVal));
    case VT_I1:
      return Variant(static_cast<int16_t>(v.cVal));
    case VT_UI1:
      return Variant(static_cast<int16_t>(v.bVal));
    case VT_UI2:
      return Variant(static_cast<int32_t>(v.uiVal));
    case VT_I4:
      return Variant(static_cast<int32_t>(v.lVal));
    case VT_INT:
      return Variant(static_cast<int32_t>(v.intVal));
    case VT_UI4:
      return FromNumber(static_cast<double>(v.ulVal));
    case VT_UINT:
      return FromNumber(static_cast<double>(v.uintVal));
    case VT_I8:
      return FromNumber(static_cast<double>(v.llVal));
    case VT_UI8:
      return FromNumber(static_cast<double>(v.ullVal));
    case VT_R4:
      return Variant(static_cast<double>(v.fltVal));
    case VT_R8:
      return Variant(v.dblVal);
    case VT_BOOL:
      return Variant(v.boolVal != VARIANT_FALSE);
    case VT_DATE:
      return Variant(Date(v.date));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      // QueryInterface returns a new reference that the DispatchObject owns, while v keeps its
      // own. The object gets a fresh ComScope, so COM stays initialised for as long as it lives.
      if (!v.punkVal) return Variant(std::shared_ptr<Object>());
      IDispatch* dispatch = nullptr;
      if (FAILED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
        throw EngineError(kErrTypeMismatch, "Type mismatch: object without automation interface");
      }
      auto scope = std::make_shared<ComScope>();
      return Variant(std::make_shared<DispatchObject>(std::move(scope), dispatch));
    }
    default:
      break;
  }
  // By-reference values are copied out of their target into plain and converted again; currency
  // and decimal values are turned into doubles. plain is cleared on return.
  OwnedVariant plain;
  if (v.vt & VT_BYREF) {
    if (SUCCEEDED(::VariantCopyInd(&plain.v, const_cast<VARIANT*>(&v))))
      return FromVariant(plain.v);
  } else if (v.vt == VT_CY || v.vt == VT_DECIMAL) {
    if (SUCCEEDED(::VariantChangeType(&plain.v, const_cast<VARIANT*>(&v), 0, VT_R8)))
      return Variant(plain.v.dblVal);
  }
  throw EngineError(kErrTypeMismatch, "Type mismatch: automation value of type " +
                                          std::to_string(static_cast<unsigned>(v.vt)));
}

// Turns a failed Invoke into an EngineError and never returns. DISP_E_EXCEPTION carries the
// callee's own error: its deferred fill-in runs first and the three BSTRs are freed. The number is
// wCode if set, else the low 16 bits of a facility-0xA code, else the whole code; e.g. scode
// 0x800A01A8 with wCode 0 gives 0x01A8, which is 424.
[[noreturn]] void RaiseCallError(HRESULT hr, EXCEPINFO& info, std::string_view method) {
  if (hr == DISP_E_EXCEPTION) {
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    HRESULT code = info.scode != 0 ? info.scode : static_cast<HRESULT>(info.wCode);
    std::string description =
        info.bstrDescription
            ? Narrow(std::wstring_view(info.bstrDescription, ::SysStringLen(info.bstrDescription)))
            : std::string();
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrHelpFile);
    // An error raised by number (facility "control") is known by that number, as VB shows it.
    int32_t number = info.wCode != 0                 ? info.wCode
                     : HRESULT_FACILITY(code) == 0xA ? HRESULT_CODE(code)
                                                     : static_cast<int32_t>(code);
    if (description.empty()) description = HresultText(code);
    throw EngineError(number, description);
  }
  switch (hr) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
      throw EngineError(kErrNoSuchMethod,
                        "Object doesn't support this property or method: " + std::string(method));
    case DISP_E_BADPARAMCOUNT:
      throw EngineError(
          kErrWrongArgumentCount,
          "Wrong number of arguments or invalid property assignment: " + std::string(method));
    case DISP_E_PARAMNOTOPTIONAL:
      throw EngineError(kErrArgumentNotOptional, "Argument not optional: " + std::string(method));
    case DISP_E_TYPEMISMATCH:
      throw EngineError(kErrTypeMismatch, "Type mismatch: " + std::string(method));
    default:
      throw EngineError(static_cast<int32_t>(hr), HresultText(hr));
  }
}

// Resolves the name to a DISPID and makes one request as a method or property read, with every
// argument passed by reference. On success each argument is replaced by what the callee left in
// it, and the return value is converted.
Variant DispatchObject::Invoke(std::string_view method, std::vector<Variant>& args) {
  std::wstring name = Widen(method);
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) {
    throw EngineError(kErrNoSuchMethod,
                      "Object doesn't support this property or method: " + std::string(method));
  }
  // Each argument goes by reference, as a script passes its variables, so that the callee may
  // write it back. IDispatch takes the arguments last to first.
  std::vector<OwnedVariant> values(args.size());
  // values is sized before any pointer into it is taken and never grows, so each refs entry stays
  // valid. With arguments a, b the callee sees refs[0] = b and refs[1] = a.
  std::vector<VARIANT> refs(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    ToVariant(args[i], values[i].v);
    VARIANT& ref = refs[args.size() - 1 - i];
    ::VariantInit(&ref);
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &values[i].v;
  }
  DISPPARAMS params{refs.data(), nullptr, static_cast<UINT>(refs.size()), 0};
  OwnedVariant result;
  EXCEPINFO info{};
  UINT badArgument = 0;
  hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                         &params, &result.v, &info, &badArgument);
  // RaiseCallError throws; values and result are cleared on the way out, and args keep their old
  // contents.
  if (FAILED(hr)) RaiseCallError(hr, info, method);
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A value the callee wrote back in a form the engine cannot hold leaves the argument as it
    // was.
    IgnoreErrors([&] { args[i] = FromVariant(values[i].v); });
  }
  return FromVariant(result.v);
}

}  // namespace

// Returns null on an empty name, when COM cannot be used on this thread, or when binding or
// creation fails; the scope then ends with the call and undoes its initialisation. Names starting
// with winmgmts: in any case go to CoGetObject. All others are looked up as programmatic names and
// created in-process or in a local server.
std::shared_ptr<os::AutomationObject> CreateComObject(std::string_view name) {
  if (name.empty()) return nullptr;
  auto scope = std::make_shared<ComScope>();
  if (!scope->Usable()) return nullptr;
  std::wstring wide = Widen(name);
  IDispatch* dispatch = nullptr;
  HRESULT hr;
  if (StartsWithNoCase(name, kWmiMoniker)) {
    hr = ::CoGetObject(wide.c_str(), nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  } else {
    CLSID clsid;
    hr = ::CLSIDFromProgID(wide.c_str(), &clsid);
    if (SUCCEEDED(hr)) {
      hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    }
  }
  if (FAILED(hr) || !dispatch) return nullptr;
  return std::make_shared<DispatchObject>(std::move(scope), dispatch);
}

}  // namespace vornex::win32
