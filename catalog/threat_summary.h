// The threat summary: a threat's catalog fields under the catalog's keys, kept with history and
// quarantine records so a threat can be shown after the catalog changes; ThreatLite from both.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vornex {

class KVCollection;
class ThreatLite;
class ThreatRecord;

// Keys of a threat record in the catalog and in a summary.
inline constexpr std::string_view kThreatNameKey = "TN";
inline constexpr std::string_view kCategoryKey = "C";
inline constexpr std::string_view kThreatTypeKey = "TT";
inline constexpr std::string_view kDescriptionShortKey = "D";
inline constexpr std::string_view kAuthorKey = "A";
inline constexpr std::string_view kAuthorURLKey = "AU";
inline constexpr std::string_view kThreatLevelKey = "TL";
inline constexpr std::string_view kAdviseTypeKey = "AT";
inline constexpr std::string_view kAdviseDetailsKey = "AD";
inline constexpr std::string_view kCanQuarantineKey = "CQ";
inline constexpr std::string_view kCustomRemovalTypeKey = "CRT";
inline constexpr std::string_view kCustomDataKey = "CD";

// Errors are logged under module "modThreats" and give no object.
namespace modThreats {

// Copies a catalog record or summary into record: texts as text, the numbers as 32-bit
// integers, "CQ" True and "CRT" 0 when absent. ThreatID is left alone.
void FillThreatRecord(ThreatRecord& record, const KVCollection& fields);

// The summary of a catalog threat (empty texts left out), or no object.
std::shared_ptr<KVCollection> CreateThreatLiteKVO(int32_t ThreatID);
// A ThreatLite from a summary (ThreatID left for the caller), or no object for no summary.
std::shared_ptr<ThreatLite> GetThreatLiteFromKVO(const std::shared_ptr<KVCollection>& Summary);
// A ThreatLite from the catalog (ThreatID left for the caller), or no object.
std::shared_ptr<ThreatLite> GetThreatLiteByThreatID(int32_t ThreatID);

}  // namespace modThreats
}  // namespace vornex
