/*
 * Converts a threat's catalog fields to and from a KVCollection summary, and builds a ThreatLite
 * either from such a summary or straight from the catalog entry. FillThreatRecord is the one
 * reader of keyed fields, so a summary made by CreateThreatLiteKVO reads back through it into the
 * same values. Each public function runs its body inside Trap and returns the pointer only if the
 * body reaches its final assignment; otherwise the pointer stays empty.
 */
#include "catalog/threat_summary.h"

#include "base/error.h"
#include "catalog/threat_lite.h"
#include "catalog/threats.h"
#include "store/kv_collection.h"

namespace vornex::modThreats {
namespace {

constexpr std::string_view kModule = "modThreats";

// Copies the entry under key, converted, when the fields hold it.
template <class Set>
void Read(const KVCollection& fields, std::string_view key, Set&& set) {
  // A missing key leaves the record's field as it was, so reading into a fresh record keeps the
  // default empty text or 0.
  if (const Variant* value = fields.Find(key)) set(*value);
}

void AddText(KVCollection& summary, std::string_view key, const std::string& text) {
  // Empty texts are skipped, and FillThreatRecord leaves absent texts at their empty default, so a
  // round trip still gives the same value.
  if (!text.empty()) summary.Add(Variant(text), std::string(key));
}

}  // namespace

void FillThreatRecord(ThreatRecord& record, const KVCollection& fields) {
  Read(fields, kThreatNameKey, [&](const Variant& v) { record.ThreatName(v.AsString()); });
  Read(fields, kCategoryKey, [&](const Variant& v) { record.Category(v.AsString()); });
  Read(fields, kThreatTypeKey, [&](const Variant& v) { record.ThreatType(v.AsLong()); });
  Read(fields, kDescriptionShortKey,
       [&](const Variant& v) { record.DescriptionShort(v.AsString()); });
  Read(fields, kAuthorKey, [&](const Variant& v) { record.Author(v.AsString()); });
  Read(fields, kAuthorURLKey, [&](const Variant& v) { record.AuthorURL(v.AsString()); });
  Read(fields, kThreatLevelKey, [&](const Variant& v) { record.ThreatLevel(v.AsLong()); });
  Read(fields, kAdviseTypeKey, [&](const Variant& v) { record.AdviseType(v.AsLong()); });
  Read(fields, kAdviseDetailsKey, [&](const Variant& v) { record.AdviseDetails(v.AsString()); });
  // Unlike the plain reads, these three fields are always written: a missing "CQ" gives true, a
  // missing "CRT" gives 0 and a missing "CD" clears CustomData even if it held text. Fields
  // holding only "TN" give a record with that name, CanQuarantine true, CustomRemovalType 0 and
  // empty CustomData.
  const Variant* canQuarantine = fields.Find(kCanQuarantineKey);
  record.CanQuarantine(canQuarantine == nullptr || canQuarantine->AsBool());
  const Variant* removal = fields.Find(kCustomRemovalTypeKey);
  record.CustomRemovalType(
      static_cast<enCustomRemovalType>(removal == nullptr ? 0 : removal->AsLong()));
  const Variant* customData = fields.Find(kCustomDataKey);
  record.CustomData(customData == nullptr ? std::string() : customData->AsString());
}

std::shared_ptr<KVCollection> CreateThreatLiteKVO(int32_t ThreatID) {
  std::shared_ptr<KVCollection> summary;
  Trap(kModule, "CreateThreatLiteKVO", [&] {
    auto threat = Threats().GetThreatByThreatID(ThreatID);
    if (!threat) return;
    auto s = std::make_shared<KVCollection>();
    AddText(*s, kThreatNameKey, threat->ThreatName());
    AddText(*s, kCategoryKey, threat->Category());
    // Numbers are always stored, even when 0, so the summary carries an explicit value rather than
    // depending on the reader's defaults.
    s->Add(Variant(threat->ThreatType()), std::string(kThreatTypeKey));
    AddText(*s, kDescriptionShortKey, threat->DescriptionShort());
    AddText(*s, kAuthorKey, threat->Author());
    AddText(*s, kAuthorURLKey, threat->AuthorURL());
    s->Add(Variant(threat->ThreatLevel()), std::string(kThreatLevelKey));
    s->Add(Variant(threat->AdviseType()), std::string(kAdviseTypeKey));
    AddText(*s, kAdviseDetailsKey, threat->AdviseDetails());
    // A false CanQuarantine has to be stored: read back from an absent "CQ" it would become true.
    s->Add(Variant(threat->CanQuarantine()), std::string(kCanQuarantineKey));
    // The enum goes in as a 32-bit integer, which FillThreatRecord reads back with AsLong and
    // casts to enCustomRemovalType.
    s->Add(Variant(static_cast<int32_t>(threat->CustomRemovalType())),
           std::string(kCustomRemovalTypeKey));
    AddText(*s, kCustomDataKey, threat->CustomData());
    summary = std::move(s);
  });
  return summary;
}

std::shared_ptr<ThreatLite> GetThreatLiteFromKVO(const std::shared_ptr<KVCollection>& Summary) {
  std::shared_ptr<ThreatLite> lite;
  Trap(kModule, "GetThreatLiteFromKVO", [&] {
    // A null summary leaves lite empty, the same result a failure inside Trap gives.
    if (!Summary) return;
    auto made = std::make_shared<ThreatLite>();
    FillThreatRecord(*made, *Summary);
    lite = std::move(made);
  });
  return lite;
}

std::shared_ptr<ThreatLite> GetThreatLiteByThreatID(int32_t ThreatID) {
  std::shared_ptr<ThreatLite> lite;
  Trap(kModule, "GetThreatLiteByThreatID", [&] {
    auto threat = Threats().GetThreatByThreatID(ThreatID);
    if (!threat) return;
    auto made = std::make_shared<ThreatLite>();
    // Copies the same fields the summary carries, so a ThreatLite built this way matches one built
    // from CreateThreatLiteKVO's summary through GetThreatLiteFromKVO.
    made->ThreatName(threat->ThreatName());
    made->Category(threat->Category());
    made->ThreatType(threat->ThreatType());
    made->DescriptionShort(threat->DescriptionShort());
    made->Author(threat->Author());
    made->AuthorURL(threat->AuthorURL());
    made->ThreatLevel(threat->ThreatLevel());
    made->AdviseType(threat->AdviseType());
    made->AdviseDetails(threat->AdviseDetails());
    made->CanQuarantine(threat->CanQuarantine());
    made->CustomRemovalType(threat->CustomRemovalType());
    made->CustomData(threat->CustomData());
    lite = std::move(made);
  });
  return lite;
}

}  // namespace vornex::modThreats
