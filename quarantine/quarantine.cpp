/*
 * Keeps quarantine records in the "Quarantine" collection of the loaded quarantine data, each
 * under its quarantine-threat ID. A record holds scalar fields, an optional threat summary and
 * five lists of location entries: cookies, files, folders, registry keys and specials. BuildRecord
 * turns a QuarantineThreat into such a record and ReadRecord reverses it, so their key names must
 * stay in step. Add, Delete and RemoveLocations change the collection and then save it through
 * Persist. Lookups by threat ID scan the records in order, and listings go through Filtered. Add
 * merges an already-stored record for the same threat into the new one.
 */
#include "quarantine/quarantine.h"

#include <functional>
#include <optional>
#include <utility>

#include "base/date.h"
#include "base/error.h"
#include "base/text.h"
#include "catalog/threat_lite.h"
#include "catalog/threat_summary.h"
#include "clean/cleaner.h"
#include "engine/logs.h"
#include "engine/state.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/os/platform.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

// Module name handed to Trap and to the error log, together with each method's name.
constexpr std::string_view kModule = "Quarantine";

// The "Quarantine" entry of the loaded quarantine data, loading the file when it is not loaded
// (another Quarantine object may have released it).
std::shared_ptr<KVCollection> Records() {
  if (!modDataManager::IsInitializedQuarantineData()) modDataManager::InitializeQuarantineData();
  const auto& data = CurrentEngineState().quarantineData;
  // A null data pointer and a missing root child both end in the EngineError below, so callers get
  // either a collection or an exception, never null.
  std::shared_ptr<KVCollection> records = data ? data->Child(kQuarantineRoot) : nullptr;
  if (!records) {
    throw EngineError(kErrNoObject, "Object variable not set: the quarantine data is not loaded");
  }
  return records;
}

void Persist() {
  // Every change ends here; a false return from the data manager is turned into a thrown
  // EngineError rather than being lost.
  if (!modDataManager::PersistQuarantineData()) {
    throw EngineError(kErrFileIo, "the quarantine data could not be saved");
  }
}

void AddEntry(KVCollection& to, std::string_view key, Variant value) {
  // KVCollection::Add takes the value first and the key second.
  to.Add(std::move(value), std::string(key));
}

// Appends one location entry under a fresh meaningless key.
void AddLocationEntry(KVCollection& list, std::shared_ptr<KVCollection> entry) {
  // The GUID keys keep entries distinct even when two locations have identical content; readers
  // walk the lists by position and ignore these keys.
  list.Add(Variant(std::move(entry)), modFolderPaths::NewGuidString());
}

// Serialises every field of q into a fresh collection. The five location lists are always written,
// empty or not, so a record built here has all of them for ReadRecord.
std::shared_ptr<KVCollection> BuildRecord(const QuarantineThreat& q) {
  auto record = std::make_shared<KVCollection>();
  AddEntry(*record, kQuarantineThreatIDKey, Variant(q.QuarantineThreatID()));
  AddEntry(*record, kQuarantineThreatIDThreatKey, Variant(q.ThreatID()));
  AddEntry(*record, kQuarantineThreatNameKey, Variant(q.ThreatName()));
  AddEntry(*record, kQuarantineScanIDKey, Variant(q.ScanID()));
  AddEntry(*record, kQuarantineDateKey, Variant(q.QuarantineDate()));
  AddEntry(*record, kQuarantinePathKey, Variant(q.QuarantinePath()));
  // A threat the catalog no longer holds is stored without its summary.
  if (auto summary = modThreats::CreateThreatLiteKVO(q.ThreatID())) {
    AddEntry(*record, kQuarantineThreatLiteKey, Variant(std::move(summary)));
  }

  auto cookies = std::make_shared<KVCollection>();
  for (const auto& c : *q.QThreatLocationCookies()) {
    auto e = std::make_shared<KVCollection>();
    AddEntry(*e, kOriginalFilePathKey, Variant(c->OriginalFilePath()));
    AddEntry(*e, kQuarantineFileNameKey, Variant(c->QuarantineFileName()));
    AddLocationEntry(*cookies, std::move(e));
  }
  auto files = std::make_shared<KVCollection>();
  for (const auto& f : *q.QThreatLocationFiles()) {
    auto e = std::make_shared<KVCollection>();
    AddEntry(*e, kActionRegisterFileKey, Variant(f->ActionRegisterFile()));
    AddEntry(*e, kOriginalFilePathKey, Variant(f->OriginalFilePath()));
    AddEntry(*e, kQuarantineFileNameKey, Variant(f->QuarantineFileName()));
    AddEntry(*e, kRestoreOrderKey, Variant(f->RestoreOrder()));
    // The enum is stored as its integer value and ReadRecord casts it back, so renumbering the
    // enum changes the meaning of records already saved.
    AddEntry(*e, kThreatFileTypeKey, Variant(static_cast<int32_t>(f->ThreatFileType())));
    AddLocationEntry(*files, std::move(e));
  }
  auto folders = std::make_shared<KVCollection>();
  for (const auto& f : *q.QThreatLocationFolders()) {
    auto e = std::make_shared<KVCollection>();
    AddEntry(*e, kOriginalFolderPathKey, Variant(f->OriginalFolderPath()));
    AddLocationEntry(*folders, std::move(e));
  }
  auto keys = std::make_shared<KVCollection>();
  for (const auto& k : *q.QThreatLocationRegKeys()) {
    auto e = std::make_shared<KVCollection>();
    AddEntry(*e, kRegHiveKey, Variant(k->RegHive()));
    AddEntry(*e, kRegKeyKey, Variant(k->Regkey()));
    AddEntry(*e, kRegValueNameKey, Variant(k->RegValueName()));
    AddEntry(*e, kRegValueDataKey, Variant(k->RegValueData()));
    AddEntry(*e, kRegValueDataTypeKey, Variant(k->RegValueDataType()));
    AddLocationEntry(*keys, std::move(e));
  }
  auto specials = std::make_shared<KVCollection>();
  for (const auto& s : *q.QThreatLocationSpecials()) {
    auto e = std::make_shared<KVCollection>();
    AddEntry(*e, kQSpecialTypeKey, Variant(static_cast<int32_t>(s->QSpecialType())));
    AddEntry(*e, kData1Key, Variant(s->Data1()));
    AddEntry(*e, kData2Key, Variant(s->Data2()));
    AddEntry(*e, kData3Key, Variant(s->Data3()));
    AddEntry(*e, kData4Key, Variant(s->Data4()));
    AddLocationEntry(*specials, std::move(e));
  }
  // The lists are attached after the scalar fields and the optional summary, in this fixed order.
  AddEntry(*record, kQThreatLocationCookiesKey, Variant(std::move(cookies)));
  AddEntry(*record, kQThreatLocationFilesKey, Variant(std::move(files)));
  AddEntry(*record, kQThreatLocationFoldersKey, Variant(std::move(folders)));
  AddEntry(*record, kQThreatLocationRegKeysKey, Variant(std::move(keys)));
  AddEntry(*record, kQThreatLocationSpecialsKey, Variant(std::move(specials)));
  return record;
}

// The text or number under key; a missing entry raises EngineError 5 (the record is then not
// completely readable).
std::string Text(const KVCollection& c, std::string_view key) {
  return c.Item(Variant(key)).AsString();
}
int32_t Number(const KVCollection& c, std::string_view key) {
  // Used for the threat ID, hive, data types, restore order and enum fields; like Text, it throws
  // when the key is missing.
  return c.Item(Variant(key)).AsLong();
}
// For the lists whose entries fill only what is present.
std::string TextIfPresent(const KVCollection& c, std::string_view key) {
  // Find returns null instead of throwing, so a missing key yields an empty string; cookie and
  // special entries are read this way.
  const Variant* v = c.Find(key);
  return v ? v->AsString() : std::string();
}

// Calls read(entry) for each location entry of the list under key, when the list is present.
template <class F>
void ForEachEntry(const KVCollection& record, std::string_view key, F&& read) {
  std::shared_ptr<KVCollection> list = record.Child(key);
  // A record lacking the list simply contributes no locations of that kind.
  if (!list) return;
  for (const auto& entry : *list) {
    auto e = entry.value.As<KVCollection>();
    // An entry that is not itself a collection aborts the whole record; in Filtered that drops the
    // record from the listing.
    if (!e) throw EngineError(kErrTypeMismatch, "Type mismatch: a location entry of " + entry.key);
    read(*e);
  }
}

// Rebuilds a QuarantineThreat from a stored record. The ID comes from the collection key; the
// record's own ID field is never read. Scalar fields and file, folder and registry entries use
// throwing reads, while cookies and specials tolerate missing keys.
std::shared_ptr<QuarantineThreat> ReadRecord(std::string_view id, const KVCollection& record) {
  auto q = std::make_shared<QuarantineThreat>();
  q->QuarantineThreatID(std::string(id));
  q->ThreatID(Number(record, kQuarantineThreatIDThreatKey));
  q->ScanID(Text(record, kQuarantineScanIDKey));
  q->QuarantineDate(Text(record, kQuarantineDateKey));
  q->QuarantinePath(Text(record, kQuarantinePathKey));
  q->ThreatName(Text(record, kQuarantineThreatNameKey));
  // The summary is optional, matching BuildRecord, which omits it when the catalog no longer knows
  // the threat.
  if (auto summary = record.Child(kQuarantineThreatLiteKey)) {
    q->Threat(modThreats::GetThreatLiteFromKVO(summary));
  }
  ForEachEntry(record, kQThreatLocationCookiesKey, [&](const KVCollection& e) {
    auto c = std::make_shared<QThreatLocationCookie>();
    c->OriginalFilePath(TextIfPresent(e, kOriginalFilePathKey));
    c->QuarantineFileName(TextIfPresent(e, kQuarantineFileNameKey));
    q->QThreatLocationCookies()->Add(std::move(c));
  });
  ForEachEntry(record, kQThreatLocationFilesKey, [&](const KVCollection& e) {
    auto f = std::make_shared<QThreatLocationFile>();
    // Item throws on a missing key, just as Text and Number do.
    f->ActionRegisterFile(e.Item(Variant(kActionRegisterFileKey)).AsBool());
    f->OriginalFilePath(Text(e, kOriginalFilePathKey));
    f->QuarantineFileName(Text(e, kQuarantineFileNameKey));
    f->RestoreOrder(Number(e, kRestoreOrderKey));
    f->ThreatFileType(static_cast<enThreatFileTypes>(Number(e, kThreatFileTypeKey)));
    q->QThreatLocationFiles()->Add(std::move(f));
  });
  ForEachEntry(record, kQThreatLocationFoldersKey, [&](const KVCollection& e) {
    auto f = std::make_shared<QThreatLocationFolder>();
    f->OriginalFolderPath(Text(e, kOriginalFolderPathKey));
    q->QThreatLocationFolders()->Add(std::move(f));
  });
  ForEachEntry(record, kQThreatLocationRegKeysKey, [&](const KVCollection& e) {
    auto k = std::make_shared<QThreatLocationRegKey>();
    k->RegHive(Number(e, kRegHiveKey));
    k->Regkey(Text(e, kRegKeyKey));
    k->RegValueName(Text(e, kRegValueNameKey));
    k->RegValueData(Text(e, kRegValueDataKey));
    k->RegValueDataType(Number(e, kRegValueDataTypeKey));
    q->QThreatLocationRegKeys()->Add(std::move(k));
  });
  ForEachEntry(record, kQThreatLocationSpecialsKey, [&](const KVCollection& e) {
    auto s = std::make_shared<QThreatLocationSpecial>();
    // A special with no stored type keeps the type a new QThreatLocationSpecial starts with.
    if (const Variant* type = e.Find(kQSpecialTypeKey)) {
      s->QSpecialType(static_cast<enQSpecialType>(type->AsLong()));
    }
    s->Data1(TextIfPresent(e, kData1Key));
    s->Data2(TextIfPresent(e, kData2Key));
    s->Data3(TextIfPresent(e, kData3Key));
    s->Data4(TextIfPresent(e, kData4Key));
    q->QThreatLocationSpecials()->Add(std::move(s));
  });
  return q;
}

// Equality of location records by content, for the merge of a record into itself.
bool Same(const QThreatLocationFile& a, const QThreatLocationFile& b) {
  // Only the copy name and original path decide equality. Two entries that differ only in restore
  // order, file type or ActionRegisterFile count as one.
  return a.QuarantineFileName() == b.QuarantineFileName() &&
         a.OriginalFilePath() == b.OriginalFilePath();
}
bool Same(const QThreatLocationCookie& a, const QThreatLocationCookie& b) {
  return a.QuarantineFileName() == b.QuarantineFileName() &&
         a.OriginalFilePath() == b.OriginalFilePath();
}
bool Same(const QThreatLocationFolder& a, const QThreatLocationFolder& b) {
  return a.OriginalFolderPath() == b.OriginalFolderPath();
}
bool Same(const QThreatLocationRegKey& a, const QThreatLocationRegKey& b) {
  return a.RegHive() == b.RegHive() && a.Regkey() == b.Regkey() &&
         a.RegValueName() == b.RegValueName() && a.RegValueData() == b.RegValueData() &&
         a.RegValueDataType() == b.RegValueDataType();
}
bool Same(const QThreatLocationSpecial& a, const QThreatLocationSpecial& b) {
  return a.QSpecialType() == b.QSpecialType() && a.Data1() == b.Data1() && a.Data2() == b.Data2() &&
         a.Data3() == b.Data3() && a.Data4() == b.Data4();
}

// Appends each location of from to to; with skipKnown, one that to already holds is left out.
template <class List>
void AppendLocations(const List& from, List& to, bool skipKnown) {
  // Only entries that to held before this call are compared, so duplicates within from itself are
  // all appended. Example: to holds A,B (known 2) and from holds B,C with skipKnown. B matches
  // to[1] and is skipped, and C is appended, giving A,B,C. Without skipKnown the result is
  // A,B,B,C.
  std::size_t known = static_cast<std::size_t>(to.Count());
  for (const auto& location : from) {
    bool held = false;
    for (std::size_t i = 0; skipKnown && !held && i < known; ++i) {
      held = Same(*to.Items()[i], *location);
    }
    if (!held) to.Add(location);
  }
}

// Moves the quarantined copies of a list into the new folder; false when a copy that exists
// could not be moved.
template <class List>
bool MoveCopies(const List& list, const std::string& fromFolder, const std::string& toFolder) {
  bool allMoved = true;
  for (const auto& location : list) {
    std::string from = fromFolder + location->QuarantineFileName();
    // A failed move counts only while the source still exists, so a copy that is already gone does
    // not block removing the old folder. Paths are plain concatenations of folder and copy name.
    if (modKVFileExplorer::FileMove(from, toFolder + location->QuarantineFileName()) !=
            kFileMoveDone &&
        modKVFileExplorer::FileExists(from)) {
      allMoved = false;
    }
  }
  return allMoved;
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// A name that stays inside the folder it is joined to.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Separators, a drive colon and NUL are rejected, so names such as ..\x or C:x fail, while a.b
    // passes.
    if (IsPathSeparator(c) || c == ':' || c == '\0') return false;
  }
  return true;
}

// Walks records by 1-based position in stored order and skips entries that are not collections. A
// null keep keeps every readable record.
std::shared_ptr<QuarantineThreatList> Filtered(
    const std::function<bool(const QuarantineThreat&)>& keep) {
  auto list = std::make_shared<QuarantineThreatList>();
  std::shared_ptr<KVCollection> records = Records();
  for (int32_t i = 1; i <= records->Count(); ++i) {
    const std::string& id = records->Keys(i);
    auto record = records->Child(id);
    if (!record) continue;
    std::shared_ptr<QuarantineThreat> q;
    // A record that cannot be read completely is left out of every listing.
    if (!IgnoreErrors([&] { q = ReadRecord(id, *record); })) continue;
    if (!keep || keep(*q)) list->Add(std::move(q));
  }
  return list;
}

}  // namespace

// Returns an empty string when q's folder is a direct subfolder of the engine's quarantine folder,
// ends with a separator, and every file and cookie copy name is plain. Otherwise it returns text
// naming the first problem found, checking the folder first, then files, then cookies.
std::string UnsafeQuarantineRecordReason(const QuarantineThreat& q) {
  const std::string root = modKVFileExplorer::CanonicalPath(
      os::CurrentPlatform().Sh().EngineFolder() + "\\" + std::string(kQuarantineFolderName));
  const std::string& path = q.QuarantinePath();
  // A NUL would end the path early for the file system but not for the comparison.
  const std::string folder =
      path.find('\0') == std::string::npos ? modKVFileExplorer::CanonicalPath(path) : std::string();
  const bool inRoot = !root.empty() && folder.size() > root.size() + 1 &&
                      folder.starts_with(root) && folder[root.size()] == '\\' &&
                      folder.find('\\', root.size() + 1) == std::string::npos;
  // The copies' paths are the folder followed by their names: without its final separator the
  // folder would name a neighbour.
  if (!inRoot || path.empty() || !IsPathSeparator(path.back())) {
    return "its quarantine folder \"" + path + "\" is not a folder of the quarantine";
  }
  for (const auto& file : *q.QThreatLocationFiles()) {
    if (!IsPlainFileName(file->QuarantineFileName())) {
      return "the copy name \"" + file->QuarantineFileName() + "\" of " + file->OriginalFilePath() +
             " is not a plain file name";
    }
  }
  for (const auto& cookie : *q.QThreatLocationCookies()) {
    if (!IsPlainFileName(cookie->QuarantineFileName())) {
      return "the copy name \"" + cookie->QuarantineFileName() + "\" of " +
             cookie->OriginalFilePath() + " is not a plain file name";
    }
  }
  return {};
}

Quarantine::Quarantine() {
  // Records repeats this load check because any Quarantine's destructor releases the shared data.
  Trap(kModule, "Class_Initialize", [] {
    if (!modDataManager::IsInitializedQuarantineData()) modDataManager::InitializeQuarantineData();
  });
}

// Errors while unloading are ignored. The data is released even while other Quarantine objects
// remain, which is why Records reloads it on demand.
Quarantine::~Quarantine() { IgnoreErrors(modDataManager::UninitializeQuarantineData); }

// A null argument throws inside Trap. A threat ID of 0 returns errInvalidThreatID and stores
// nothing. Otherwise any stored record for the same threat ID is merged in first, then q is stored
// under its QuarantineThreatID and saved.
enQuarantineErrors Quarantine::Add(const std::shared_ptr<QuarantineThreat>& oQuarantineThreat) {
  enQuarantineErrors result = errNone;
  Trap(kModule, "Add", [&] {
    if (!oQuarantineThreat) throw EngineError(kErrNoObject, "Object variable not set");
    QuarantineThreat& q = *oQuarantineThreat;
    if (q.ThreatID() == 0) {
      result = errInvalidThreatID;
      return;
    }
    if (QuarantineThreatExists(q.ThreatID())) {
      // Only the first record with this threat ID is merged, because the lookup stops at its first
      // match.
      std::shared_ptr<QuarantineThreat> old = GetQuarantineThreatByThreatID(q.ThreatID());
      // A record whose paths lead outside its quarantine folder is not merged: moving its copies
      // or removing its folder would act on whatever it names. It stays as it is.
      std::string unsafe = old ? UnsafeQuarantineRecordReason(*old) : std::string();
      if (!unsafe.empty()) {
        modCommon::WriteErrorLog(
            "ln 0:Quarantine record " + old->QuarantineThreatID() + " not merged: " + unsafe, "0",
            kModule, "Add");
      } else if (old) {
        // The record handed in may be the stored one, fetched and extended: its lists already
        // hold the stored entries, and its folder may be the stored folder itself.
        bool itself = old->QuarantineThreatID() == q.QuarantineThreatID();
        bool sameFolder = EqualsNoCase(old->QuarantinePath(), q.QuarantinePath());
        bool allMoved = true;
        // When the folders differ, cookie and file copies are moved into q's folder; folder,
        // registry and special entries have no copies to move.
        if (!sameFolder) {
          allMoved &=
              MoveCopies(*old->QThreatLocationCookies(), old->QuarantinePath(), q.QuarantinePath());
          allMoved &=
              MoveCopies(*old->QThreatLocationFiles(), old->QuarantinePath(), q.QuarantinePath());
        }
        // The old record's locations go to the end of q's lists. Known ones are skipped only when
        // itself is true, which avoids doubling entries of a fetched record. With different IDs,
        // every old location is appended, duplicates included.
        AppendLocations(*old->QThreatLocationCookies(), *q.QThreatLocationCookies(), itself);
        AppendLocations(*old->QThreatLocationFiles(), *q.QThreatLocationFiles(), itself);
        AppendLocations(*old->QThreatLocationFolders(), *q.QThreatLocationFolders(), itself);
        AppendLocations(*old->QThreatLocationRegKeys(), *q.QThreatLocationRegKeys(), itself);
        AppendLocations(*old->QThreatLocationSpecials(), *q.QThreatLocationSpecials(), itself);
        // A copy that could not be moved keeps its old folder, so that it is not lost.
        if (!sameFolder && allMoved) modKVFileExplorer::FolderRemove(old->QuarantinePath(), true);
        // Deletes under the old ID, which equals q's ID when itself is true. Delete saves at once,
        // before the rebuilt record is added and saved again.
        Delete(old->QuarantineThreatID());
      }
    }
    // The record is rebuilt in full from q, merged lists included, rather than patched.
    std::shared_ptr<KVCollection> record = BuildRecord(q);
    Records()->Add(Variant(std::move(record)), q.QuarantineThreatID());
    Persist();
  });
  return result;
}

enQuarantineErrors Quarantine::Delete(std::string_view QuarantineThreatID) {
  // An unknown ID saves nothing. The method returns errNone whatever happens inside Trap.
  Trap(kModule, "Delete", [&] {
    std::shared_ptr<KVCollection> records = Records();
    if (!records->Exists(QuarantineThreatID)) return;
    records->Remove(records->Index(QuarantineThreatID));
    Persist();
  });
  return errNone;
}

std::shared_ptr<QuarantineThreat> Quarantine::GetQuarantineThreat(
    std::string_view QuarantineThreatID) {
  std::shared_ptr<QuarantineThreat> result;
  // Returns null when the ID is not stored. Unlike Filtered, a partly unreadable record is not
  // skipped here: ReadRecord's error goes to Trap.
  Trap(kModule, "GetQuarantineThreat", [&] {
    std::shared_ptr<KVCollection> record = Records()->Child(QuarantineThreatID);
    if (!record) return;
    result = ReadRecord(QuarantineThreatID, *record);
  });
  return result;
}

std::shared_ptr<QuarantineThreat> Quarantine::GetQuarantineThreatByThreatID(int32_t ThreatID) {
  std::shared_ptr<QuarantineThreat> result;
  // Works in two steps: a linear scan for the first record carrying this threat ID, then a keyed
  // read. An empty ID means no match and leaves the result null.
  Trap(kModule, "GetQuarantineThreatByThreatID", [&] {
    std::string id = GetQuarantineThreatIDFromThreatID(ThreatID);
    if (!id.empty()) result = GetQuarantineThreat(id);
  });
  return result;
}

std::shared_ptr<QuarantineThreatList> Quarantine::GetQuarantineThreats() {
  std::shared_ptr<QuarantineThreatList> result;
  Trap(kModule, "GetQuarantineThreats", [&] { result = Filtered(nullptr); });
  return result;
}

std::shared_ptr<QuarantineThreatList> Quarantine::GetQuarantineThreatsByScanID(
    std::string_view ScanID) {
  std::shared_ptr<QuarantineThreatList> result;
  Trap(kModule, "GetQuarantineThreatsByScanID", [&] {
    // Scan IDs are compared without regard to case.
    result = Filtered([&](const QuarantineThreat& q) { return EqualsNoCase(q.ScanID(), ScanID); });
  });
  return result;
}

std::shared_ptr<QuarantineThreatList> Quarantine::GetQuarantineThreatsByCategory(std::string_view) {
  return nullptr;
}

std::shared_ptr<QuarantineThreatList> Quarantine::GetQuarantineThreatsByDate(int16_t intYear,
                                                                             int16_t intMonth,
                                                                             int16_t intDay) {
  std::shared_ptr<QuarantineThreatList> result;
  Trap(kModule, "GetQuarantineThreatsByDate", [&] {
    // A non-positive year, month or day acts as a wildcard. Example: year 0, month 3, day 0 keeps
    // every record dated in March of any year. A date that Date::Parse rejects is never kept.
    result = Filtered([&](const QuarantineThreat& q) {
      std::optional<Date> date = Date::Parse(q.QuarantineDate());
      if (!date) return false;
      Date::Parts parts = date->Split();
      return (intYear <= 0 || parts.year == intYear) &&
             (intMonth <= 0 || parts.month == intMonth) && (intDay <= 0 || parts.day == intDay);
    });
  });
  return result;
}

bool Quarantine::QuarantineThreatIDExists(std::string_view QuarantineThreatID) {
  bool exists = false;
  Trap(kModule, "QuarantineThreatIDExists",
       [&] { exists = Records()->Exists(QuarantineThreatID); });
  return exists;
}

bool Quarantine::QuarantineThreatExists(int32_t ThreatID) {
  bool exists = false;
  Trap(kModule, "QuarantineThreatExists",
       [&] { exists = !GetQuarantineThreatIDFromThreatID(ThreatID).empty(); });
  return exists;
}

std::string Quarantine::GetQuarantineThreatIDFromThreatID(int32_t ThreatID) {
  std::string id;
  // Walks records in stored order and returns the key of the first whose stored threat ID equals
  // ThreatID. Entries that are not collections, or lack that field, are passed over. Returns empty
  // when none match; the rest of the record is not read.
  Trap(kModule, "GetQuarantineThreatIDFromThreatID", [&] {
    for (const auto& entry : *Records()) {
      auto record = entry.value.As<KVCollection>();
      const Variant* threat = record ? record->Find(kQuarantineThreatIDThreatKey) : nullptr;
      if (threat != nullptr && threat->AsLong() == ThreatID) {
        id = entry.key;
        return;
      }
    }
  });
  return id;
}

std::vector<std::string> Quarantine::GetQuarantineThreatIDs() {
  std::vector<std::string> ids;
  Trap(kModule, "GetQuarantineThreatIDs", [&] {
    // Returns keys in stored order, including those of records that Filtered skips as unreadable
    // or not collections.
    for (const auto& entry : *Records()) ids.push_back(entry.key);
  });
  return ids;
}

// Removes already-handled location entries by their 0-based positions in each list. It runs
// without Trap, so errors from Records or Persist reach the caller. A missing record returns
// without saving.
void Quarantine::RemoveLocations(std::string_view QuarantineThreatID,
                                 const LocationPositions& done) {
  std::shared_ptr<KVCollection> record = Records()->Child(QuarantineThreatID);
  if (!record) return;
  auto drop = [&](std::string_view list, const std::vector<std::size_t>& positions) {
    std::shared_ptr<KVCollection> entries = record->Child(list);
    if (!entries) return;
    // From the last to the first, so that the positions still hold.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
      // Positions are 0-based and the collection is 1-based, so position 2 removes the third
      // entry. The reverse walk needs ascending positions, and out-of-range ones are skipped.
      // Example: positions 0,2 on A,B,C remove C, then A, leaving B.
      const auto index = static_cast<int32_t>(*it) + 1;
      if (index <= entries->Count()) entries->Remove(index);
    }
  };
  drop(kQThreatLocationCookiesKey, done.cookies);
  drop(kQThreatLocationFilesKey, done.files);
  drop(kQThreatLocationFoldersKey, done.folders);
  drop(kQThreatLocationRegKeysKey, done.regKeys);
  drop(kQThreatLocationSpecialsKey, done.specials);
  Persist();
}

int32_t Quarantine::Count() {
  int32_t count = 0;
  // Counts every stored entry, including those Filtered skips, so it can exceed the size of
  // GetQuarantineThreats.
  Trap(kModule, "Count", [&] { count = Records()->Count(); });
  return count;
}

}  // namespace vornex
