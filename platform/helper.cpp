/*
 * Splits short texts at a colon, a backslash, a braced group or a NUL, extracts the program path
 * from a command line, and renders a span between two dates as days, hours, minutes and seconds.
 * The last two build their result inside a Trap call under the module name and return it
 * afterwards; the result starts empty.
 */
#include "platform/helper.h"

#include "base/error.h"
#include "base/text.h"

namespace vornex::modHelper {
namespace {

constexpr std::string_view kModule = "modHelper";
constexpr std::string_view kRundll = "rundll32";

constexpr long long kSecondsPerDay = 86400;
constexpr long long kSecondsPerHour = 3600;
constexpr long long kSecondsPerMinute = 60;
constexpr std::string_view kDays = " days ";
constexpr std::string_view kHours = " hrs ";
constexpr std::string_view kMinutes = " mins ";
constexpr std::string_view kSeconds = " secs ";

}  // namespace

std::string GetTextBeforeColon(std::string_view text) {
  std::size_t colon = text.find(':');
  return std::string(colon == std::string_view::npos ? text : text.substr(0, colon));
}

std::string GetTextAfterColon(std::string_view text) {
  std::size_t colon = text.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(text.substr(colon + 1));
}

std::string GetFolderFromPath(std::string_view path) {
  // Only backslashes separate folders, so a path written with forward slashes counts as a bare
  // file name.
  std::size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string GetFileNameFromPath(std::string_view path) {
  std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string GetFirstBracedGroup(std::string_view text) {
  std::size_t open = text.find('{');
  std::size_t close = text.find('}');
  // Both searches start at the beginning, so "a}{b}" fails on close < open rather than finding the
  // later pair.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return std::string(text.substr(open, close - open + 1));
}

std::string TrimNull(std::string_view text) {
  std::size_t nul = text.find('\0');
  return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

std::string GetFilePathFromPathWithCommand(std::string_view commandLine) {
  std::string result;
  Trap(kModule, "GetFilePathFromPathWithCommand", [&] {
    // Lower-casing first lets "RUNDLL32" and "rundll32" match alike; both kinds of quote are
    // removed wherever they appear.
    std::string text = LCase(Trim(commandLine));
    std::erase(text, '"');
    std::erase(text, '\'');
    // Texts under five characters, or without any dot, give the empty result.
    if (text.size() < 5 || text.find('.') == std::string::npos) return;
    // Example: "rundll32.exe c:\windows\x.dll,entry" becomes "c:\windows\x.dll,entry" after the
    // first space and "c:\windows\x.dll" after the comma cut.
    if (text.find(kRundll) != std::string::npos) {
      // The program is rundll32 itself: the library is its first argument, before the entry.
      if (std::size_t space = text.find(' '); space != std::string::npos) {
        text.erase(0, space + 1);
      }
      if (std::size_t comma = text.find(','); comma != std::string::npos) text.erase(comma);
    }
    // Keeps a three-letter extension; what follows it is the argument list.
    if (std::size_t dot = text.find('.'); dot != std::string::npos) text = text.substr(0, dot + 4);
    // Trim removes the space kept when the extension is shorter than three letters: "c:\x.js -a"
    // is cut to "c:\x.js " and trimmed to "c:\x.js".
    result = Trim(text);
  });
  return result;
}

std::string GetTotalTimeDispaly(Date startDate, Date endDate) {
  std::string text;
  Trap(kModule, "GetTotalTimeDispaly", [&] {
    long long seconds = startDate.SecondsUntil(endDate);
    auto take = [&](long long unit, std::string_view label) {
      // The test is strictly greater, so exactly 3600 seconds is not taken as an hour and falls
      // through to "60 mins ". A negative span passes no test and yields "".
      if (seconds > unit) {
        text += std::to_string(seconds / unit);
        text += label;
        seconds %= unit;
      }
    };
    take(kSecondsPerDay, kDays);
    take(kSecondsPerHour, kHours);
    take(kSecondsPerMinute, kMinutes);
    if (seconds > 0) {
      text += std::to_string(seconds);
      text += kSeconds;
    }
  });
  return text;
}

}  // namespace vornex::modHelper
