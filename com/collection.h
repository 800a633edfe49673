// The automation collection handed to callers for the engine's collections: Count, Item by
// 1-based position or by key (the default member), and _NewEnum with IEnumVARIANT so that
// For Each works. Late-bound only (IDispatch without type information), as VB's Collection is
// to a script.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include <memory>
#include <string_view>

#include "base/collection.h"
#include "base/error.h"
#include "base/variant.h"
#include "com/convert.h"

namespace vornex::com {

// What the automation collection asks of an engine collection.
class CollectionSource {
 public:
  virtual ~CollectionSource() = default;
  virtual int32_t Count() const = 0;
  // 1-based; outside 1..Count an EngineError 9.
  virtual Variant ItemAt(int32_t position) const = 0;
  // By key; collections without keys and missing keys: EngineError 5.
  virtual Variant ItemByKey(std::string_view key) const;
  virtual std::shared_ptr<Object> Target() const = 0;
};

// A new automation collection (one reference) over source.
IDispatch* MakeCollection(std::unique_ptr<CollectionSource> source);

// The member numbers of the collection.
inline constexpr DISPID kDispidCount = 1;
inline constexpr DISPID kDispidItem = DISPID_VALUE;
inline constexpr DISPID kDispidNewEnum = DISPID_NEWENUM;

// Source of a Collection<T> whose items convert to Variant (texts, numbers, engine objects).
template <class T>
class CollectionOf : public CollectionSource {
 public:
  explicit CollectionOf(std::shared_ptr<Collection<T>> items) : items_(std::move(items)) {}
  int32_t Count() const override { return items_->Count(); }
  Variant ItemAt(int32_t position) const override { return Variant(items_->Item(position)); }
  std::shared_ptr<Object> Target() const override { return items_; }

 private:
  std::shared_ptr<Collection<T>> items_;
};

// WrapperFactory for Collection<T>: the existing automation collection of that engine
// collection, or a new one.
IDispatch* FindCollection(const Object* target);
template <class T>
IDispatch* WrapCollection(const std::shared_ptr<Object>& object) {
  auto items = std::dynamic_pointer_cast<Collection<T>>(object);
  if (!items) return nullptr;
  if (IDispatch* found = FindCollection(object.get())) return found;
  return MakeCollection(std::make_unique<CollectionOf<T>>(std::move(items)));
}

}  // namespace vornex::com
