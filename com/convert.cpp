/*
 * Converts values between automation types and the engine's at the COM boundary. Engine objects go
 * out through wrapper factories kept in a process-wide list and tried in order. They come back
 * through IEngineObject, which only this module's objects answer to. Failures surface as
 * EngineError: Overflow for numeric conversions that fail, and Type mismatch for unknown kinds and
 * foreign objects.
 */
#include "com/convert.h"

#include <mutex>
#include <vector>

#include "base/error.h"

namespace vornex::com {

namespace {

std::mutex wrappersMutex;
// A function-local static, so the list exists before any RegisterWrapper call made during static
// initialization.
std::vector<WrapperFactory>& Wrappers() {
  static std::vector<WrapperFactory> wrappers;
  return wrappers;
}

// value converted to a plain numeric kind.
VARIANT Changed(const VARIANT& value, VARTYPE kind) {
  VARIANT out;
  VariantInit(&out);
  // Any VariantChangeType failure, not only an out-of-range value, is reported as Overflow.
  if (FAILED(VariantChangeType(&out, const_cast<VARIANT*>(&value), 0, kind))) {
    throw EngineError(kErrOverflow, "Overflow");
  }
  return out;
}

}  // namespace

BSTR ToBstr(std::string_view utf8) {
  std::wstring wide = Widen(utf8);
  // Length-counted, so text containing NUL characters keeps its full length.
  BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (!text) throw EngineError(kErrOutOfMemory, "Out of memory");
  return text;
}

std::string FromBstr(BSTR text) {
  if (!text) return {};
  return Narrow(std::wstring_view(text, SysStringLen(text)));
}

Date FromDate(DATE value) {
  Date date(value);
  if (!date.IsValid()) throw EngineError(kErrInvalidCall, "Invalid procedure call or argument");
  return date;
}

void RegisterWrapper(WrapperFactory factory) {
  std::lock_guard<std::mutex> hold(wrappersMutex);
  Wrappers().push_back(factory);
}

IDispatch* ToDispatch(const std::shared_ptr<Object>& object) {
  if (!object) return nullptr;
  // The factories are copied under the lock and called without it, so a factory that reaches
  // RegisterWrapper or ToDispatch does not block on the non-recursive mutex.
  std::vector<WrapperFactory> factories;
  {
    std::lock_guard<std::mutex> hold(wrappersMutex);
    factories = Wrappers();
  }
  for (WrapperFactory factory : factories) {
    if (IDispatch* wrapped = factory(object)) return wrapped;
  }
  throw EngineError(kErrTypeMismatch, "Type mismatch");
}

std::shared_ptr<Object> FromUnknown(IUnknown* object) {
  if (!object) return nullptr;
  IEngineObject* engine = nullptr;
  if (FAILED(object->QueryInterface(__uuidof(IEngineObject), reinterpret_cast<void**>(&engine))) ||
      !engine) {
    throw EngineError(kErrTypeMismatch, "Type mismatch");
  }
  // The returned shared_ptr keeps the engine object alive after the wrapper's reference is
  // released.
  std::shared_ptr<Object> target = engine->Target();
  engine->Release();
  return target;
}

void ToVariant(const Variant& value, VARIANT* out) {
  VariantInit(out);
  switch (value.Kind()) {
    case VariantKind::Empty:
      break;
    case VariantKind::String:
      // The payload is set before the kind, so if ToBstr throws, out is left VT_EMPTY; the Object
      // case below does the same.
      V_BSTR(out) = ToBstr(*value.GetIfString());
      V_VT(out) = VT_BSTR;
      break;
    case VariantKind::Integer:
      V_VT(out) = VT_I2;
      V_I2(out) = value.AsInteger();
      break;
    case VariantKind::Long:
      V_VT(out) = VT_I4;
      V_I4(out) = value.AsLong();
      break;
    case VariantKind::Double:
      V_VT(out) = VT_R8;
      V_R8(out) = value.AsDouble();
      break;
    case VariantKind::Boolean:
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = ToVariantBool(value.AsBool());
      break;
    case VariantKind::Date:
      V_VT(out) = VT_DATE;
      V_DATE(out) = ToDate(value.AsDate());
      break;
    case VariantKind::Object:
      V_DISPATCH(out) = ToDispatch(value.AsObject());
      V_VT(out) = VT_DISPATCH;
      break;
  }
}

Variant FromVariant(const VARIANT& value) {
  // By-reference values (a VB variable passed to a Variant argument) read through.
  VARIANT plain;
  VariantInit(&plain);
  const VARIANT* v = &value;
  // One level of VT_VARIANT reference is unwrapped first; any by-reference value that remains is
  // then copied out below.
  if (V_VT(v) == (VT_BYREF | VT_VARIANT)) v = V_VARIANTREF(v);
  if (V_VT(v) & VT_BYREF) {
    if (FAILED(VariantCopyInd(&plain, const_cast<VARIANT*>(v))))
      throw EngineError(kErrTypeMismatch, "Type mismatch");
    v = &plain;
  }
  // Clears plain on every exit, throws included. When nothing was copied, plain is still VT_EMPTY,
  // and clearing it does nothing.
  struct Clear {
    VARIANT* v;
    ~Clear() { VariantClear(v); }
  } clear{&plain};

  switch (V_VT(v)) {
    case VT_EMPTY:
      return Variant();
    case VT_ERROR:
      // A missing optional argument arrives as DISP_E_PARAMNOTFOUND.
      if (V_ERROR(v) == DISP_E_PARAMNOTFOUND) return Variant();
      // Any other error code, like every kind not listed, falls through to the Type mismatch
      // below.
      break;
    case VT_BSTR:
      return Variant(FromBstr(V_BSTR(v)));
    case VT_I2:
      return Variant(static_cast<int16_t>(V_I2(v)));
    case VT_I4:
      return Variant(static_cast<int32_t>(V_I4(v)));
    case VT_R8:
      return Variant(V_R8(v));
    case VT_BOOL:
      return Variant(FromVariantBool(V_BOOL(v)));
    case VT_DATE:
      return Variant(FromDate(V_DATE(v)));
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return Variant(FromUnknown(V_UNKNOWN(v)));
    case VT_UI1:
    case VT_I1:
    case VT_UI2:
      // These kinds always fit in 32 bits and become Long. VT_UI2 65535 is too large for Integer,
      // so it is read as VT_I4 65535.
      return Variant(static_cast<int32_t>(Changed(*v, VT_I4).lVal));
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_CY:
    case VT_DECIMAL:
      // Wider or fractional kinds become Double through VariantChangeType; a VT_CY of 1.5 reads as
      // 1.5.
      return Variant(Changed(*v, VT_R8).dblVal);
    default:
      break;
  }
  throw EngineError(kErrTypeMismatch, "Type mismatch");
}

}  // namespace vornex::com
