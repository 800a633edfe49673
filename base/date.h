// Date: an OLE automation date (days since 30 December 1899, the time as the fraction) and its
// en-US general date text, written and parsed identically on every host.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace vornex {

class Date {
 public:
  constexpr Date() = default;
  constexpr explicit Date(double value) : value_(value) {}

  // The current local date and time, to the second.
  static Date Now();
  // A calendar date and time of day; out-of-range parts are an EngineError (5).
  static Date FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  // Parses the general date text ("12/12/2026 1:32:55 PM", "12/12/2026", "1:32:55 PM");
  // nullopt when the text is not in that form.
  static std::optional<Date> Parse(std::string_view text);

  double Value() const { return value_; }
  // True for what an OLE date can hold: 1/1/100 to 12/31/9999, to the second. Only such a date
  // has parts and a text form; a value from outside (a file, a Double) must be checked first.
  bool IsValid() const;

  struct Parts {
    int year, month, day, hour, minute, second;
  };
  Parts Split() const;

  // General date text: date only at midnight, time only on the zero date.
  std::string ToString() const;

  // Whole seconds from this date to `later` (negative when later is earlier).
  long long SecondsUntil(Date later) const;

  friend auto operator<=>(Date a, Date b) { return a.value_ <=> b.value_; }
  friend bool operator==(Date a, Date b) { return a.value_ == b.value_; }

 private:
  double value_ = 0.0;
};

}  // namespace vornex
