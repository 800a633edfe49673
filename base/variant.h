// Variant: the automation value that stored trees and name-based calls carry (Empty, text,
// 16-bit and 32-bit integers, double, Boolean, date, object).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/date.h"
#include "base/error.h"
#include "base/object.h"

namespace vornex {

enum class VariantKind : uint8_t { Empty, String, Integer, Long, Double, Boolean, Date, Object };

// Name of a kind, as error texts show it ("String", "Long", ...).
std::string_view KindName(VariantKind kind);

class Variant {
 public:
  Variant() = default;
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(std::string_view s) : v_(std::string(s)) {}
  Variant(int16_t i) : v_(i) {}
  Variant(int32_t i) : v_(i) {}
  Variant(double d) : v_(d) {}
  Variant(bool b) : v_(b) {}
  Variant(Date d) : v_(d) {}
  Variant(std::shared_ptr<Object> o) : v_(std::move(o)) {}
  template <class T>
  requires std::is_base_of_v<Object, T> Variant(std::shared_ptr<T> o)
      : v_(std::shared_ptr<Object>(std::move(o))) {}

  VariantKind Kind() const { return static_cast<VariantKind>(v_.index()); }
  bool IsEmpty() const { return Kind() == VariantKind::Empty; }
  bool IsObject() const { return Kind() == VariantKind::Object; }
  bool IsNumeric() const;

  // Conversions with VB semantics; a value that cannot convert raises EngineError 13 (type
  // mismatch) or 6 (overflow).
  std::string AsString() const;                     // CStr: Empty gives "", Boolean "True"/"False"
  int32_t AsLong() const;                           // CLng: rounds half to even
  int16_t AsInteger() const;                        // CInt
  double AsDouble() const;                          // CDbl
  bool AsBool() const;                              // CBool
  Date AsDate() const;                              // CDate
  const std::shared_ptr<Object>& AsObject() const;  // the object, or nullptr

  // The held object as T, or nullptr when the value is no object of that class.
  template <class T>
  std::shared_ptr<T> As() const {
    if (auto* o = std::get_if<std::shared_ptr<Object>>(&v_))
      return std::dynamic_pointer_cast<T>(*o);
    return nullptr;
  }

  // Direct access to the stored alternatives (nullptr when the kind differs).
  const std::string* GetIfString() const { return std::get_if<std::string>(&v_); }

  // Same kind and same value (objects: same object).
  friend bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::monostate, std::string, int16_t, int32_t, double, bool, Date,
               std::shared_ptr<Object>>
      v_;
};

}  // namespace vornex
