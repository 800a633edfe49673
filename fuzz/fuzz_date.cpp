// Fuzz target of the general date parser: any text either is no date or parses to a date whose
// general date text parses back to the same value, and that text is stable.
#include "base/date.h"
#include "fuzz/fuzz_check.h"

using vornex::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::optional<vornex::Date> date = vornex::Date::Parse(vornex::fuzz::AsText(data, size));
  if (!date) return 0;
  std::string text = date->ToString();
  std::optional<vornex::Date> again = vornex::Date::Parse(text);
  Require(again.has_value(), "the text of a parsed date parses");
  Require(*again == *date, "a parsed date reads back from its text exactly");
  Require(again->ToString() == text, "the text of a date is stable");
  return 0;
}
