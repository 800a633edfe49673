/*
 * Reads each entry of the "Registry" scan-locations list, announces it on the current scan and
 * checks it against the registry. ScanRegistry handles one entry at a time: ParseLocation splits
 * the entry into hive, key, value name and data, and CheckLocation files the location only if it
 * is present and not protected. A key hit brings in more through
 * AddDetectedThreatRegistrySubItems, which walks every subkey before the key's own values. It also
 * calls AddDetectedThreatRegistryRelations, which files the file the location refers to and, for a
 * download-unit key, the file named by its INF value.
 */
#include "scan/scanner_registry.h"

#include <memory>
#include <string>

#include "base/error.h"
#include "base/pump.h"
#include "base/text.h"
#include "clean/protection.h"
#include "clean/registry_locations.h"
#include "history/ignored_threats.h"
#include "platform/file_explorer.h"
#include "platform/md5.h"
#include "platform/registry.h"
#include "scan/current_scan.h"
#include "scan/scan.h"
#include "scan/scanner_files.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex::modScannerRegistry {
namespace {

constexpr std::string_view kModule = "modScannerRegistry";

// A listed location: hive name, key path, value name and value data joined by this separator.
constexpr std::string_view kFieldSeparator = "|";
constexpr std::string_view kKeySeparator = "\\";

constexpr std::string_view kDistributionUnitsMark =
    "software\\microsoft\\code store database\\distribution units";
constexpr std::string_view kDownloadInformationSubkey = "\\DownloadInformation";
constexpr std::string_view kDownloadInfValue = "INF";

// One entry of the "Registry" list, taken apart.
struct ListedLocation {
  // Kept untrimmed because ScanRegistry builds the announcement text from it. Only the lookup in
  // ParseLocation uses the trimmed form.
  std::string hiveName;  // as listed, untrimmed: the progress text shows it so
  int32_t hive = 0;
  std::string key;
  std::string valueName;
  std::string valueData;
};

// False for an entry that names no location: fewer than four fields, an unknown hive or an
// empty key path. The data is everything after the third separator, so that listed data may
// itself hold the separator.
bool ParseLocation(std::string_view entry, ListedLocation& location) {
  // Worked example: for "a|b|c|d", first=1, second=3 and third=5, so the data is substr(6), which
  // is "d". For "a|b|c|x|y" the data is "x|y".
  std::size_t first = entry.find(kFieldSeparator);
  // A missing separator is passed on as npos instead of searching from npos+1. That sum wraps to
  // zero, so the search would restart at the front and find the first separator again.
  std::size_t second =
      first == std::string_view::npos ? first : entry.find(kFieldSeparator, first + 1);
  std::size_t third =
      second == std::string_view::npos ? second : entry.find(kFieldSeparator, second + 1);
  if (third == std::string_view::npos) return false;
  location.hiveName = entry.substr(0, first);
  // A hive number of 0 means the name is not recognised, and the entry is rejected.
  location.hive = modHelper::GetRegistryHiveFromHiveName(Trim(location.hiveName));
  if (location.hive == 0) return false;
  // The key lies between the first and second separators, so its length is second-first-1.
  std::string key = Trim(entry.substr(first + 1, second - first - 1));
  // Only one leading and one trailing backslash are removed. A key listed as just "\" becomes
  // empty here and is rejected below.
  if (key.starts_with(kKeySeparator)) key.erase(0, 1);
  if (key.ends_with(kKeySeparator)) key.pop_back();
  if (key.empty()) return false;
  location.key = std::move(key);
  // An empty value name makes the entry a key entry. Empty data makes it a value-exists entry.
  location.valueName = Trim(entry.substr(second + 1, third - second - 1));
  location.valueData = Trim(entry.substr(third + 1));
  return true;
}

void CheckLocation(int32_t ThreatID, const ListedLocation& location) {
  Scan& scan = *CurrentScan();
  if (location.valueName.empty()) {
    // A missing key and a protected key are treated the same: nothing is filed and nothing is
    // expanded.
    if (!modRegistry::RegistryKeyExists(location.hive, location.key) ||
        modCleanerHelper::RestrictRemoveRegistryKey(location.hive, location.key)) {
      return;
    }
    scan.AddDetectedThreatRegKey(ScanTypeRegistry, ThreatID, location.hive, location.key);
    AddDetectedThreatRegistrySubItems(ThreatID, location.hive, location.key);
    AddDetectedThreatRegistryRelations(ThreatID, location.hive, location.key, "", "");
    return;
  }
  // With no listed data, any data counts as present. Otherwise the value must equal the listed
  // data.
  bool present =
      location.valueData.empty()
          ? modRegistry::RegistryValueExists(location.hive, location.key, location.valueName)
          : modRegistry::RegistryValueEquals(location.hive, location.key, location.valueName,
                                             location.valueData);
  if (!present || modCleanerHelper::RestrictRemoveRegistryValue(location.hive, location.key,
                                                                location.valueName)) {
    return;
  }
  // The data filed is the listed data, not the data read from the registry.
  scan.AddDetectedThreatRegKey(ScanTypeRegistry, ThreatID, location.hive, location.key,
                               location.valueName, location.valueData);
  AddDetectedThreatRegistryRelations(ThreatID, location.hive, location.key, location.valueName,
                                     location.valueData);
}

// Files the path in lower case, and only if the file exists. A missing file is dropped without a
// trace.
void FileExistingFile(int32_t ThreatID, std::string_view file) {
  if (!modKVFileExplorer::FileExists(file)) return;
  std::string path = LCase(file);
  CurrentScan()->AddDetectedThreatFile(ScanTypeFiles, ThreatID, modMD5::MD5File(path), path);
}

}  // namespace

void ScanRegistry() {
  Trap(kModule, "ScanRegistry", [&] {
    std::shared_ptr<KVCollection> registry = ScanLocationsList(kRegistryKey);
    int32_t count = registry->Count();
    ListedLocation location;
    // The collection is indexed from 1 to Count, so an empty list never enters the loop.
    for (int32_t i = 1; i <= count; ++i) {
      // The flag is checked before each entry. An entry whose announcement sets the abort is still
      // checked, and the loop stops before the next one.
      if (ScanAbortRequested()) break;
      // A location listed without a threat names nothing to file.
      int32_t threatID = registry->Item(Variant(i)).AsLong();
      // An entry with threat ID 0, or one that does not parse, is neither announced nor checked.
      if (threatID != 0 && ParseLocation(registry->Keys(i), location)) {
        // The text reads hive name as listed, then "\", then the cleaned key, e.g. "
        // HKEY_LOCAL_MACHINE \SOFTWARE\...".
        CurrentScan()->EventStartingLocation(
            location.hiveName + std::string(kKeySeparator) + location.key, ScanTypeRegistry);
        CheckLocation(threatID, location);
      }
      PumpMessages();
    }
  });
}

void AddDetectedThreatRegistrySubItems(int32_t ThreatID, int32_t RegHive, std::string_view Regkey) {
  Trap(kModule, "AddDetectedThreatRegistrySubItems", [&] {
    if (modIgnoredThreats::IsIgnoredThreatID(ThreatID)) return;
    std::string key(Regkey);
    // The recursion runs before this key's own values are filed. Values of deeper subkeys
    // therefore come first, and a key's own values come last.
    for (const std::string& subkey : modRegistry::RegistryListSubKeys(RegHive, key)) {
      AddDetectedThreatRegistrySubItems(ThreatID, RegHive,
                                        key + std::string(kKeySeparator) + subkey);
    }
    Scan& scan = *CurrentScan();
    for (const std::string& name : modRegistry::RegistryListAllValueNames(RegHive, key)) {
      // Each value is filed with its current data, read as text from the registry.
      scan.AddDetectedThreatRegKey(ScanTypeRegistry, ThreatID, RegHive, key, name,
                                   modRegistry::RegistryGetValueText(RegHive, key, name));
    }
  });
}

void AddDetectedThreatRegistryRelations(int32_t ThreatID, int32_t RegHive, std::string_view Regkey,
                                        std::string_view RegValueName,
                                        std::string_view RegValueData) {
  Trap(kModule, "AddDetectedThreatRegistryRelations", [&] {
    if (modIgnoredThreats::IsIgnoredThreatID(ThreatID)) return;
    std::string path = modCleanerHelper::GetFilePathfromRegistryLocations(
        RegHive, Regkey, RegValueName, RegValueData);
    if (modKVFileExplorer::FileExists(path)) {
      // The file's own relations are filed before the file itself.
      modScannerFiles::AddDetectedThreatFileRelations(ThreatID, path);
      CurrentScan()->AddDetectedThreatFile(ScanTypeFiles, ThreatID, modMD5::MD5File(path), path);
    }
    // The mark is matched ignoring case anywhere in the key. The key must end in "}", as a
    // class-ID unit key does. The INF value under its DownloadInformation subkey names the setup
    // file.
    if (Contains(Regkey, kDistributionUnitsMark, Compare::Text) && Regkey.ends_with('}')) {
      std::string information = std::string(Regkey) + std::string(kDownloadInformationSubkey);
      FileExistingFile(
          ThreatID,
          modRegistry::RegistryGetValue(RegHive, information, kDownloadInfValue).AsString());
    }
  });
}

}  // namespace vornex::modScannerRegistry
