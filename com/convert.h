// The automation types at the COM boundary and the engine's own: BSTR and UTF-8 text, DATE and
// Date, VARIANT_BOOL and bool, VARIANT and Variant (objects through their wrappers), and the
// engine object behind an interface pointer.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/object.h"
#include "base/variant.h"
#include "platform/os/wide.h"

namespace vornex::com {

// UTF-8 to UTF-16 and back: the conversions of every Windows-only file.
using os::Narrow;
using os::Widen;

// A new BSTR holding the text (EngineError 7 when out of memory); a null BSTR reads as "".
BSTR ToBstr(std::string_view utf8);
std::string FromBstr(BSTR text);

inline VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
inline bool FromVariantBool(VARIANT_BOOL value) { return value != VARIANT_FALSE; }

inline DATE ToDate(Date value) { return value.Value(); }
// A DATE outside what a Date can hold is an EngineError 5.
Date FromDate(DATE value);

// The engine object behind every automation object this module serves: an interface that only
// this module's objects answer to, in process.
MIDL_INTERFACE("a9f04865-a86e-43b5-8d2f-840601a5abdd")
IEngineObject : public IUnknown {
 public:
  virtual std::shared_ptr<Object> Target() = 0;
};

// Finds or makes the automation object for an engine object: returns a new reference, or
// nullptr when the object is not of the class the wrapper serves.
using WrapperFactory = IDispatch* (*)(const std::shared_ptr<Object>& object);
// Adds a factory that ToDispatch tries, in the order added.
void RegisterWrapper(WrapperFactory factory);

// The automation object for an engine object (a new reference); nullptr for no object. An object
// that no wrapper serves is an EngineError 13.
IDispatch* ToDispatch(const std::shared_ptr<Object>& object);
// The engine object behind an interface pointer of this module; nullptr for a null pointer. A
// foreign object is an EngineError 13.
std::shared_ptr<Object> FromUnknown(IUnknown* object);
template <class T>
std::shared_ptr<T> FromUnknownAs(IUnknown* object) {
  std::shared_ptr<Object> target = FromUnknown(object);
  if (!target) return nullptr;
  auto typed = std::dynamic_pointer_cast<T>(target);
  if (!typed) throw EngineError(kErrTypeMismatch, "Type mismatch");
  return typed;
}

// value into *out (which must hold no resources: VariantInit or VariantClear first).
void ToVariant(const Variant& value, VARIANT* out);
// The engine value of an automation value (by-reference values read through). A missing optional
// argument and VT_EMPTY are Empty; kinds with no engine counterpart convert to Double, Long or
// String as VB would, or are an EngineError 13.
Variant FromVariant(const VARIANT& value);

}  // namespace vornex::com

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(vornex::com::IEngineObject, 0xa9f04865, 0xa86e, 0x43b5, 0x8d, 0x2f, 0x84, 0x06,
                0x01, 0xa5, 0xab, 0xdd)
#endif
