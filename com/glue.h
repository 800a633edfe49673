// What the generated glue of the served classes (make_glue.py) builds on: argument and result
// conversions whose engine type the called member decides, the engine's collections as automation
// collections, the event sources' objects, and the set-up of a calling thread.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/collection.h"
#include "base/error.h"
#include "base/variant.h"
#include "com/collection.h"
#include "com/connection_point.h"
#include "com/convert.h"
#include "com/dispatch.h"
#include "com/errors.h"
#include "com/server.h"
#include "kvASThreatAudit.h"
#include "scan/detected_threat.h"

namespace vornex::com {

// Prepares the calling thread for the engine before its first object: the platform of the live
// machine and the message pump of the apartment.
void PrepareThread();

// Held by every Manager object: when the last one of a thread ends, the thread's engine state
// (language, loaded data, current scan) is released with it.
class EngineStateHold {
 public:
  EngineStateHold();
  EngineStateHold(const EngineStateHold&) = delete;
  EngineStateHold& operator=(const EngineStateHold&) = delete;
  ~EngineStateHold();
};

// A null result pointer is a caller's error.
template <class T>
void Need(T* result) {
  if (!result) throw EngineError(kErrInvalidCall, "Invalid procedure call or argument");
}

// A failed HRESULT from a conversion is an error of the call.
inline void Check(HRESULT hr) {
  if (FAILED(hr)) throw EngineError(static_cast<int32_t>(hr), "Automation error");
}

// An enumeration argument, converted to the engine's enumeration of the same values.
class EnumArg {
 public:
  explicit EnumArg(int32_t value) : value_(value) {}
  template <class E>
  requires std::is_enum_v<E>
  operator E() const { return static_cast<E>(value_); }

 private:
  int32_t value_;
};

// An object argument: the engine object behind it, as the class the called member takes.
class ObjectArg {
 public:
  explicit ObjectArg(IUnknown* object) : object_(object) {}
  template <class T>
  operator std::shared_ptr<T>() const {
    return FromUnknownAs<T>(object_);
  }

 private:
  IUnknown* object_;
};

// The detections of a scan, by position or by their key ("ThreatID:" and the ID).
class DetectedThreatsSource : public CollectionSource {
 public:
  explicit DetectedThreatsSource(std::shared_ptr<DetectedThreatCollection> items)
      : items_(std::move(items)) {}
  int32_t Count() const override { return items_->Count(); }
  Variant ItemAt(int32_t position) const override { return Variant(items_->Item(position)); }
  Variant ItemByKey(std::string_view key) const override {
    auto found = items_->Find(key);
    if (!found) throw EngineError(kErrInvalidCall, "Invalid procedure call or argument");
    return Variant(found);
  }
  std::shared_ptr<Object> Target() const override { return items_; }

 private:
  std::shared_ptr<DetectedThreatCollection> items_;
};

// The automation object (a new reference, or nullptr) of an engine collection or object handed
// out as IDispatch.
inline IDispatch* DispatchOf(const std::shared_ptr<DetectedThreatCollection>& items) {
  if (!items) return nullptr;
  if (IDispatch* found = FindCollection(items.get())) return found;
  return MakeCollection(std::make_unique<DetectedThreatsSource>(items));
}
template <class T>
IDispatch* DispatchOf(const std::shared_ptr<Collection<T>>& items) {
  if (!items) return nullptr;
  return WrapCollection<T>(items);
}
inline IDispatch* DispatchOf(const std::shared_ptr<Object>& object) { return ToDispatch(object); }

// The automation object of an event source: Itf's object whose connection point receives the
// engine source's events through a Bridge connected for the object's life.
template <class Itf, class Engine, class Bridge>
class EventSourceObject : public EventSourceDispatch<Itf> {
 public:
  EventSourceObject(std::shared_ptr<Engine> engine, std::wstring progId, REFCLSID coclass,
                    REFIID events)
      : EventSourceDispatch<Itf>(engine, std::move(progId), coclass, events),
        engine_(std::move(engine)),
        bridge_(std::make_shared<Bridge>(&this->Point())),
        cookie_(engine_->Connect(bridge_)) {}
  ~EventSourceObject() override {
    bridge_->Detach();
    engine_->Disconnect(cookie_);
  }

 protected:
  std::shared_ptr<Engine> engine_;

 private:
  std::shared_ptr<Bridge> bridge_;
  uint32_t cookie_;
};

}  // namespace vornex::com
