// The fixed English texts shown for threats: a description per category, a name and a
// description per threat level, and the advice chosen from advise type, category and level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex::modThreats {

// The description of a category (compared in lower case); "" for a name not in the table.
std::string LookupCategoryDescription(std::string_view Category);

// The level a category implies when the catalog sets none: 5 for cookies and enablers, 1 for
// the dangerous kinds, 3 for remote control and low-risk adware, 2 for everything else.
int32_t GetThreatLevelFromCategory(std::string_view Category);

// "Severe", "High", "Elevated", "Moderate", "Low" for 1..5; "" otherwise.
std::string_view GetThreatLevelName(int32_t ThreatLevel);
// The long text of a level 1..5; "" otherwise.
std::string_view GetThreatLevelDescription(int32_t ThreatLevel);

// The advice text; ThreatLevel is the stored level, not the one derived from the category.
std::string GetAdviseTypeDescription(int32_t AdviseType, std::string_view Category,
                                     int32_t ThreatLevel);

}  // namespace vornex::modThreats
