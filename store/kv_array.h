// KVArray: the keyless list of variant values that the file and registry helpers return, and
// that a KVCollection may hold and save like any other value.
#pragma once

#include <cstdint>
#include <vector>

#include "base/collection.h"
#include "base/object.h"
#include "base/variant.h"

namespace vornex {

class KVArray : public Object {
 public:
  KVArray() = default;
  KVArray(const KVArray&) = delete;
  KVArray& operator=(const KVArray&) = delete;

  void Add(Variant value) { items_.Add(std::move(value)); }
  int32_t Count() const { return items_.Count(); }
  // 1-based; a position outside 1..Count raises EngineError 9.
  const Variant& Item(int32_t index) const { return items_.Item(index); }

  void Reserve(std::size_t n) { items_.Reserve(n); }
  const std::vector<Variant>& Items() const { return items_.Items(); }

 private:
  Collection<Variant> items_;
};

}  // namespace vornex
