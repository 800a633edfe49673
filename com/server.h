// The classes that the component serves to CoCreateInstance: CLSID and how to make one.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <span>

namespace vornex::com {

struct ServedClass {
  const CLSID* clsid;
  // A new object (one reference) with its engine object; an error is an EngineError.
  IDispatch* (*create)();
};

// The creatable classes, defined by the classes' glue.
std::span<const ServedClass> ServedClasses();

}  // namespace vornex::com
