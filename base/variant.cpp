/*
 * Implements Variant's VB-style conversions. Apart from same-kind shortcuts, numeric conversions
 * go through AsDouble, which parses text (also accepting True and False without regard to case)
 * and maps Boolean to -1 or 0. AsLong and AsInteger then check the range and round half to even,
 * raising overflow. Objects and text that cannot convert raise type mismatch. AsString prints
 * whole doubles without a decimal point, and AsDate reads text only through Date::Parse.
 */
#include "base/variant.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/text.h"

namespace vornex {
namespace {

[[noreturn]] void TypeMismatch() { throw EngineError(kErrTypeMismatch, "Type mismatch"); }
[[noreturn]] void Overflow() { throw EngineError(kErrOverflow, "Overflow"); }

// Parses a numeric text the way CDbl does for plain decimal forms ("12", " -3.5 ", "1e3").
double ParseNumber(const std::string& text) {
  std::string t = Trim(text);
  if (t.empty()) TypeMismatch();
  const char* first = t.data();
  if (*first == '+') ++first;
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), value);
  if (ec != std::errc() || ptr != t.data() + t.size()) TypeMismatch();
  return value;
}

long long RoundHalfEven(double d) {
  // For example, 2.5 gives 2 and 3.5 gives 4. Callers check the range before the cast.
  double r = std::nearbyint(d);  // default rounding mode is to nearest, ties to even
  return static_cast<long long>(r);
}

std::string FormatDouble(double d) {
  // Whole values below 1e15 in magnitude print through long long, so 3.0 gives "3". Other values
  // take to_chars' shortest round-trip form, so 0.1 gives "0.1".
  if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  char buf[32];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

}  // namespace

std::string_view KindName(VariantKind kind) {
  switch (kind) {
    case VariantKind::Empty:
      return "Empty";
    case VariantKind::String:
      return "String";
    case VariantKind::Integer:
      return "Integer";
    case VariantKind::Long:
      return "Long";
    case VariantKind::Double:
      return "Double";
    case VariantKind::Boolean:
      return "Boolean";
    case VariantKind::Date:
      return "Date";
    case VariantKind::Object:
      return "Object";
  }
  // Reached only for a value outside the listed enumerators.
  return "Unknown";
}

bool Variant::IsNumeric() const {
  switch (Kind()) {
    case VariantKind::Integer:
    case VariantKind::Long:
    case VariantKind::Double:
    case VariantKind::Boolean:
    case VariantKind::Empty:
      return true;
    case VariantKind::String: {
      // Only what ParseNumber accepts counts as numeric: "True" does not, although AsDouble
      // converts it to -1.
      try {
        ParseNumber(std::get<std::string>(v_));
        return true;
      } catch (const EngineError&) {
        return false;
      }
    }
    default:
      return false;
  }
}

std::string Variant::AsString() const {
  switch (Kind()) {
    case VariantKind::Empty:
      return "";
    case VariantKind::String:
      return std::get<std::string>(v_);
    case VariantKind::Integer:
      return std::to_string(std::get<int16_t>(v_));
    case VariantKind::Long:
      return std::to_string(std::get<int32_t>(v_));
    case VariantKind::Double:
      return FormatDouble(std::get<double>(v_));
    case VariantKind::Boolean:
      return std::get<bool>(v_) ? "True" : "False";
    case VariantKind::Date:
      return std::get<Date>(v_).ToString();
    case VariantKind::Object:
      TypeMismatch();
  }
  TypeMismatch();
}

double Variant::AsDouble() const {
  switch (Kind()) {
    case VariantKind::Empty:
      return 0;
    case VariantKind::String: {
      const auto& s = std::get<std::string>(v_);
      // Trimming first makes " true " convert to -1. An all-space text reaches ParseNumber and
      // raises type mismatch.
      if (EqualsNoCase(Trim(s), "True")) return -1;
      if (EqualsNoCase(Trim(s), "False")) return 0;
      return ParseNumber(s);
    }
    case VariantKind::Integer:
      return std::get<int16_t>(v_);
    case VariantKind::Long:
      return std::get<int32_t>(v_);
    case VariantKind::Double:
      return std::get<double>(v_);
    case VariantKind::Boolean:
      return std::get<bool>(v_) ? -1 : 0;
    case VariantKind::Date:
      return std::get<Date>(v_).Value();
    case VariantKind::Object:
      TypeMismatch();
  }
  TypeMismatch();
}

int32_t Variant::AsLong() const {
  if (Kind() == VariantKind::Long) return std::get<int32_t>(v_);
  if (Kind() == VariantKind::Integer) return std::get<int16_t>(v_);
  double d = AsDouble();
  // The bounds are half a unit outside the Long range, so rounding stays inside it: 2147483647.5
  // overflows, while -2147483648.5 rounds to the even -2147483648 and passes. NaN and infinities
  // overflow.
  if (!std::isfinite(d) || d < -2147483648.5 || d >= 2147483647.5) Overflow();
  return static_cast<int32_t>(RoundHalfEven(d));
}

// Same scheme for Integer: 32767.4 gives 32767, 32767.5 overflows, and -32768.5 rounds to -32768.
static int16_t AsIntegerChecked(double d) {
  if (!std::isfinite(d) || d < -32768.5 || d >= 32767.5) Overflow();
  return static_cast<int16_t>(RoundHalfEven(d));
}

int16_t Variant::AsInteger() const {
  if (Kind() == VariantKind::Integer) return std::get<int16_t>(v_);
  return AsIntegerChecked(AsDouble());
}

bool Variant::AsBool() const {
  if (Kind() == VariantKind::Boolean) return std::get<bool>(v_);
  // Any nonzero value is True. Text goes through AsDouble, so "0" is False and "abc" raises type
  // mismatch.
  return AsDouble() != 0;
}

Date Variant::AsDate() const {
  if (Kind() == VariantKind::Date) return std::get<Date>(v_);
  if (Kind() == VariantKind::String) {
    // Text that Date::Parse rejects raises type mismatch even when it reads as a number.
    if (auto d = Date::Parse(std::get<std::string>(v_))) return *d;
    TypeMismatch();
  }
  // CDate of a number outside the date range overflows.
  Date date(AsDouble());
  if (!date.IsValid()) Overflow();
  return date;
}

const std::shared_ptr<Object>& Variant::AsObject() const {
  // The result is returned by reference, so every non-object value yields a reference to this one
  // shared null pointer.
  static const std::shared_ptr<Object> kNone;
  if (auto* o = std::get_if<std::shared_ptr<Object>>(&v_)) return *o;
  return kNone;
}

}  // namespace vornex
