/*
 * Converts between OLE date values, calendar parts and the general date text. Calendar dates
 * become day counts through DaysFromCivil and back through CivilFromDays, shifted by the offset
 * between the two epochs. SplitValue rounds a value to whole days and seconds for Split, ToString
 * and IsValid alike, so all three agree on where a day ends. Parse reads text with ReadNumber, Eat
 * and ParseTime, checks the date parts before calling FromParts, and rebuilds the value with the
 * same sign rule that FromParts uses.
 */
#include "base/date.h"

#include <cmath>
#include <ctime>
#include <string>

#include "base/error.h"

namespace vornex {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Counting the year from March puts February last, so a leap day only ever ends the year;
  // January and February count in the previous year.
  y -= m <= 2;
  // The floor division keeps 400-year eras correct for negative years too.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // This gives the day of the year counted from March 1: for March (shifted to 0) and d=1 it is
  // (0+2)/5 + 0 = 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // The era day adds 365 days a year plus one every fourth year, less one every century.
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  // This inverts DaysFromCivil step by step: back to a March-based count, split into eras, then
  // into year of era and day of year.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Shifted months 0 to 9 are March to December; 10 and 11 are January and February, which move
  // the year on by one.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Days from 1899-12-30 (the OLE epoch) to 1970-01-01.
constexpr long long kEpochOffset = 25569;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Whole days of 1/1/100 and 12/31/9999, the ends of the OLE date range.
constexpr long long kFirstDay = -657434;
constexpr long long kLastDay = 2958465;

// Splits the OLE value into whole days and seconds of the day (rounded to the second).
void SplitValue(double v, long long& days, long long& seconds) {
  double whole = std::trunc(v);
  // The fraction is taken as a magnitude because negative values hold the time away from zero;
  // -1.25 gives days -1 and 21600 seconds.
  double frac = std::fabs(v - whole);
  seconds = std::llround(frac * 86400.0);
  days = static_cast<long long>(whole);
  // A fraction that rounds to a full day carries into the next day in the value's direction:
  // 0.9999999 gives 86400 seconds, so second 0 of day 1.
  if (seconds >= 86400) {
    seconds -= 86400;
    days += v < 0 ? -1 : 1;
  }
}

bool ReadNumber(std::string_view& s, int& out, int maxDigits) {
  int digits = 0;
  long value = 0;
  // At most maxDigits digits are read, so "123" with a limit of 2 yields 12 and leaves "3".
  while (!s.empty() && s.front() >= '0' && s.front() <= '9' && digits < maxDigits) {
    value = value * 10 + (s.front() - '0');
    s.remove_prefix(1);
    ++digits;
  }
  out = static_cast<int>(value);
  return digits > 0;
}

bool Eat(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// Parses "h:mm[:ss] AM|PM" (or 24-hour "h:mm[:ss]") into seconds of the day.
bool ParseTime(std::string_view s, long long& seconds) {
  int h = 0, mi = 0, se = 0;
  if (!ReadNumber(s, h, 2) || !Eat(s, ':') || !ReadNumber(s, mi, 2)) return false;
  // Seconds are optional, but a second colon must be followed by digits.
  if (Eat(s, ':') && !ReadNumber(s, se, 2)) return false;
  if (mi > 59 || se > 59) return false;
  if (!s.empty()) {
    if (!Eat(s, ' ') || s.size() != 2) return false;
    // Clearing bit 0x20 upper-cases ASCII letters, so "am" and "pm" are accepted too.
    char a = static_cast<char>(s[0] & ~0x20), b = static_cast<char>(s[1] & ~0x20);
    if (b != 'M' || (a != 'A' && a != 'P') || h < 1 || h > 12) return false;
    // In the 12-hour form, 12 AM becomes hour 0, 12 PM stays 12 and 1 PM becomes 13.
    h %= 12;
    if (a == 'P') h += 12;
  } else if (h > 23) {
    return false;
  }
  seconds = h * 3600LL + mi * 60LL + se;
  return true;
}

}  // namespace

Date Date::Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);  // the Microsoft runtime's form: arguments the other way round
#else
  localtime_r(&t, &local);
#endif
  return FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec);
}

Date Date::FromParts(int year, int month, int day, int hour, int minute, int second) {
  // Years outside 100 to 9999 lie outside the OLE range, and the day limit follows the month and
  // the leap year.
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    throw EngineError(kErrInvalidCall, "Invalid procedure call or argument");
  }
  long long days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kEpochOffset;
  double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // OLE dates before the epoch carry the time as a positive fraction away from zero.
  return Date(days < 0 ? static_cast<double>(days) - frac : static_cast<double>(days) + frac);
}

bool Date::IsValid() const {
  // The bounds keep the conversions in SplitValue defined (NaN fails them too); the day test
  // then catches the values that round across the ends of the range.
  if (!(value_ > kFirstDay - 2 && value_ < kLastDay + 2)) return false;
  long long days = 0, seconds = 0;
  SplitValue(value_, days, seconds);
  // Rounding can move a value just inside the bounds onto a day outside them: 2958465.9999999
  // rounds to day 2958466.
  return days >= kFirstDay && days <= kLastDay;
}

Date::Parts Date::Split() const {
  long long days = 0, seconds = 0;
  SplitValue(value_, days, seconds);
  Parts p{};
  CivilFromDays(days - kEpochOffset, p.year, p.month, p.day);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  return p;
}

std::string Date::ToString() const {
  long long days = 0, seconds = 0;
  SplitValue(value_, days, seconds);
  Parts p = Split();
  std::string out;
  // The date is left out only when the rounded day is 0, and the time only when the rounded
  // seconds are 0 on another day, so 0.0 prints as "12:00:00 AM".
  if (days != 0) {
    out = std::to_string(p.month) + "/" + std::to_string(p.day) + "/" + std::to_string(p.year);
    if (seconds == 0) return out;
    out += ' ';
  }
  // Hours 0 and 12 both print as 12.
  int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h12, p.minute, p.second,
                p.hour < 12 ? "AM" : "PM");
  out += buf;
  return out;
}

long long Date::SecondsUntil(Date later) const {
  // The difference is rounded to the nearest whole second, so small floating-point errors in the
  // stored values do not lose a second.
  return std::llround((later.value_ - value_) * 86400.0);
}

std::optional<Date> Date::Parse(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::string_view s = text;
  int m = 0, d = 0, y = 0;
  std::string_view probe = s;
  // A number followed by "/" selects the date form; anything else is parsed as a time alone from
  // s, which the probe left untouched.
  if (ReadNumber(probe, m, 2) && Eat(probe, '/')) {
    if (!ReadNumber(probe, d, 2) || !Eat(probe, '/') || !ReadNumber(probe, y, 4)) {
      return std::nullopt;
    }
    // These checks match FromParts, and the year has at most four digits, so the FromParts call
    // below cannot throw for parsed text.
    if (y < 100 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return std::nullopt;
    long long seconds = 0;
    if (!probe.empty()) {
      if (!Eat(probe, ' ') || !ParseTime(probe, seconds)) return std::nullopt;
    }
    Date base = FromParts(y, m, d);
    long long days = static_cast<long long>(base.value_);
    double frac = static_cast<double>(seconds) / 86400.0;
    // The same sign rule as FromParts makes a parsed value equal the one FromParts would build.
    return Date(days < 0 ? static_cast<double>(days) - frac : static_cast<double>(days) + frac);
  }
  long long seconds = 0;
  if (!ParseTime(s, seconds)) return std::nullopt;
  // A time alone lies on the zero date.
  return Date(static_cast<double>(seconds) / 86400.0);
}

}  // namespace vornex
