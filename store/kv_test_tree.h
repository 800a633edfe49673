// Test support for the store: a tree holding every kind of value, and a deep comparison of
// two trees (keys, order, kinds and values).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "store/kv_array.h"
#include "store/kv_collection.h"

namespace vornex::testing {

// Root entries: every scalar kind, a nested collection holding an array that holds a collection,
// an empty collection, an empty array, and keys that are empty, non-ASCII or number-like.
inline std::shared_ptr<KVCollection> EveryKindTree() {
  auto root = std::make_shared<KVCollection>();
  root->Add("text", "String");
  root->Add("", "EmptyString");
  root->Add(int16_t{-32768}, "Integer");
  root->Add(int32_t{-2147483647 - 1}, "Long");
  root->Add(1.5e-300, "Double");
  root->Add(true, "True");
  root->Add(false, "False");
  root->Add(Date::FromParts(2026, 12, 12, 13, 32, 55), "Date");
  root->Add(Variant(), "Empty");

  auto inner = std::make_shared<KVCollection>();
  auto array = std::make_shared<KVArray>();
  array->Add("first");
  array->Add(int16_t{7});
  auto inArray = std::make_shared<KVCollection>();
  inArray->Add(int32_t{11111}, "4b4d6e9b6aa1bbc8da65898ee63273a3");
  array->Add(inArray);
  array->Add(std::make_shared<KVArray>());
  inner->Add(array, "List");
  inner->Add("Grüße \xE2\x9C\x93", "Ünïcode");
  root->Add(inner, "Nested");
  root->Add(std::make_shared<KVCollection>(), "EmptyCollection");
  root->Add(std::make_shared<KVArray>(), "EmptyArray");
  root->Add("empty key", "");
  root->Add("number-like key", "2");
  return root;
}

void ExpectSameValue(const Variant& a, const Variant& b, const std::string& where);

inline void ExpectSameTree(const KVCollection& a, const KVCollection& b,
                           const std::string& where = "/") {
  ASSERT_EQ(a.Count(), b.Count()) << "entry count at " << where;
  for (int32_t i = 1; i <= a.Count(); ++i) {
    ASSERT_EQ(a.Keys(i), b.Keys(i)) << "key " << i << " at " << where;
    ExpectSameValue(a.Item(i), b.Item(i), where + a.Keys(i) + "/");
  }
}

inline void ExpectSameValue(const Variant& a, const Variant& b, const std::string& where) {
  ASSERT_EQ(a.Kind(), b.Kind()) << "kind at " << where;
  if (auto ca = a.As<KVCollection>()) {
    auto cb = b.As<KVCollection>();
    ASSERT_TRUE(cb) << "collection expected at " << where;
    ExpectSameTree(*ca, *cb, where);
  } else if (auto aa = a.As<KVArray>()) {
    auto ab = b.As<KVArray>();
    ASSERT_TRUE(ab) << "array expected at " << where;
    ASSERT_EQ(aa->Count(), ab->Count()) << "item count at " << where;
    for (int32_t i = 1; i <= aa->Count(); ++i) {
      ExpectSameValue(aa->Item(i), ab->Item(i), where + std::to_string(i) + "/");
    }
  } else if (a.Kind() == VariantKind::Double && std::isnan(a.AsDouble())) {
    EXPECT_TRUE(std::isnan(b.AsDouble())) << where;
  } else {
    EXPECT_TRUE(a == b) << "value at " << where << ": " << a.AsString() << " vs " << b.AsString();
  }
}

}  // namespace vornex::testing
