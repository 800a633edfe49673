// The quarantine store: records in their stored layout, the merge of a threat's earlier record,
// look-ups and listings, and destroy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalog/threat_lite.h"
#include "clean/clean_test_fixture.h"
#include "platform/file_explorer.h"
#include "platform/registry.h"
#include "quarantine/quarantine.h"

namespace vornex::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every record's QuarantinePath is built under this folder. The refusal test reaches the same
// folder as kTestEngineFolder plus "\\Quarantine\\".
constexpr char kRoot[] = "C:\\Program Files\\Tessaly Software\\Vornex\\Quarantine\\";

class QuarantineTest : public CleanTest {
 protected:
  // The first test expects threat 10's stored summary to be named "Evil Program" with category
  // "adware", not the record's own ThreatName; that summary relies on the definitions written here
  // after the base setup.
  void SetUp() override {
    CleanTest::SetUp();
    WriteDefinitions();
  }

  // A record of the threat with one location of each kind; its file and cookie copies are
  // planted in its folder.
  std::shared_ptr<QuarantineThreat> MakeRecord(int32_t threatID, const std::string& folder,
                                               const std::string& tag) {
    // make_shared runs the constructor, so each record gets a new QuarantineThreatID; two records
    // of the same threat therefore differ in ID.
    auto q = std::make_shared<QuarantineThreat>();
    q->ThreatID(threatID);
    q->ThreatName("Threat " + std::to_string(threatID));
    q->ScanID("SCAN-" + tag);
    q->QuarantineDate("3/14/2026 9:26:53 AM");
    // The path ends in a backslash so copy names can be appended directly, as in the writes below.
    q->QuarantinePath(kRoot + folder + "\\");
    auto file = std::make_shared<QThreatLocationFile>();
    file->OriginalFilePath("c:\\evil\\" + tag + ".exe");
    file->QuarantineFileName("F-" + tag);
    file->ThreatFileType(ThreatFileTypeExe);
    file->ActionRegisterFile(true);
    // A non-default order, so the round trip shows RestoreOrder is really stored rather than
    // defaulted to zero.
    file->RestoreOrder(2);
    q->QThreatLocationFiles()->Add(file);
    auto cookie = std::make_shared<QThreatLocationCookie>();
    cookie->OriginalFilePath("c:\\cookies\\user@" + tag + "[1].txt");
    cookie->QuarantineFileName("C-" + tag);
    q->QThreatLocationCookies()->Add(cookie);
    auto folderRecord = std::make_shared<QThreatLocationFolder>();
    folderRecord->OriginalFolderPath("c:\\evil\\" + tag);
    q->QThreatLocationFolders()->Add(folderRecord);
    auto key = std::make_shared<QThreatLocationRegKey>();
    key->RegHive(kHiveLocalMachine);
    key->Regkey("SOFTWARE\\" + tag);
    key->RegValueName("Value");
    key->RegValueData("data " + tag);
    key->RegValueDataType(1);
    q->QThreatLocationRegKeys()->Add(key);
    auto special = std::make_shared<QThreatLocationSpecial>();
    special->QSpecialType(QSpecialTypeWinIniLine);
    special->Data1("run=c:\\evil\\" + tag + ".exe");
    q->QThreatLocationSpecials()->Add(special);
    // Only the file and cookie entries have copies on disk; the folder, key and special entries
    // exist only in the record. The folder is made first so the copies have somewhere to go.
    modKVFileExplorer::FolderCreatePath(std::string(kRoot) + folder);
    machine_->Files().WriteFile(q->QuarantinePath() + "F-" + tag, "file " + tag, false);
    machine_->Files().WriteFile(q->QuarantinePath() + "C-" + tag, "cookie " + tag, false);
    return q;
  }

  // Copy names in list order, which shows the order a merge leaves the entries in.
  static std::vector<std::string> Files(const QuarantineThreat& q) {
    std::vector<std::string> names;
    for (const auto& f : *q.QThreatLocationFiles()) names.push_back(f->QuarantineFileName());
    return names;
  }
  // Field names in stored order, which shows the on-disk layout of one entry.
  static std::vector<std::string> Keys(const KVCollection& c) {
    std::vector<std::string> keys;
    for (const auto& e : c) keys.push_back(e.key);
    return keys;
  }
};

TEST_F(QuarantineTest, ARecordIsStoredInItsLayoutAndReadBackWhole) {
  Quarantine store;
  auto q = MakeRecord(10, "A", "a");
  // The constructor's ID is 30 characters long.
  EXPECT_EQ(q->QuarantineThreatID().size(), 30u);
  EXPECT_EQ(store.Add(q), errNone);
  EXPECT_EQ(store.Count(), 1);
  EXPECT_TRUE(store.QuarantineThreatIDExists(q->QuarantineThreatID()));
  EXPECT_TRUE(store.QuarantineThreatExists(10));
  EXPECT_EQ(store.GetQuarantineThreatIDFromThreatID(10), q->QuarantineThreatID());

  // Reads the data file directly rather than through the store, to check the layout: records sit
  // under kQuarantineRoot, keyed by their QuarantineThreatID.
  auto record =
      ReadDataFile(kQuarantineDataFileName)->Child(kQuarantineRoot)->Child(q->QuarantineThreatID());
  ASSERT_NE(record, nullptr);
  // ThreatID is kept as a Long, not as text.
  EXPECT_EQ(record->Item(Variant("ThreatID")).Kind(), VariantKind::Long);
  // The summary under "ThreatLite" comes from the definitions ("Evil Program"), not from the
  // record's ThreatName ("Threat 10").
  EXPECT_EQ(record->Child("ThreatLite")->Item(Variant("TN")).AsString(), "Evil Program");
  // Each list is a child whose entries are children of their own; Keys(1) is the first entry's
  // key, since the indices start at 1.
  auto entry = [&](std::string_view list) {
    auto l = record->Child(list);
    return l->Child(l->Keys(1));
  };
  // Each kind has a fixed field order. Specials store all four Data fields even though only Data1
  // was set, and the key field is spelt "RegKey" while the accessor is Regkey.
  EXPECT_THAT(Keys(*entry("QThreatLocationCookies")),
              ElementsAre("OriginalFilePath", "QuarantineFileName"));
  EXPECT_THAT(Keys(*entry("QThreatLocationFolders")), ElementsAre("OriginalFolderPath"));
  EXPECT_THAT(Keys(*entry("QThreatLocationRegKeys")),
              ElementsAre("RegHive", "RegKey", "RegValueName", "RegValueData", "RegValueDataType"));
  EXPECT_THAT(Keys(*entry("QThreatLocationSpecials")),
              ElementsAre("QSpecialType", "Data1", "Data2", "Data3", "Data4"));
  EXPECT_EQ(entry("QThreatLocationFiles")->Item(Variant("ActionRegisterFile")).Kind(),
            VariantKind::Boolean);

  // The store builds a new object from the stored data, so the pointer differs from the one added,
  // yet every field matches.
  auto back = store.GetQuarantineThreat(q->QuarantineThreatID());
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back, q);
  EXPECT_EQ(back->ThreatName(), "Threat 10");
  EXPECT_EQ(back->ScanID(), "SCAN-a");
  EXPECT_EQ(back->QuarantineDate(), "3/14/2026 9:26:53 AM");
  EXPECT_EQ(back->QuarantinePath(), std::string(kRoot) + "A\\");
  // Threat() is rebuilt from the stored summary, so its category comes from the definitions.
  ASSERT_NE(back->Threat(), nullptr);
  EXPECT_EQ(back->Threat()->Category(), "adware");
  const auto& file = back->QThreatLocationFiles()->Item(1);
  EXPECT_EQ(file->OriginalFilePath(), "c:\\evil\\a.exe");
  EXPECT_EQ(file->ThreatFileType(), ThreatFileTypeExe);
  EXPECT_TRUE(file->ActionRegisterFile());
  EXPECT_EQ(file->RestoreOrder(), 2);
  const auto& key = back->QThreatLocationRegKeys()->Item(1);
  EXPECT_EQ(key->RegHive(), kHiveLocalMachine);
  EXPECT_EQ(key->Regkey(), "SOFTWARE\\a");
  EXPECT_EQ(key->RegValueData(), "data a");
  EXPECT_EQ(key->RegValueDataType(), 1);
  EXPECT_EQ(back->QThreatLocationSpecials()->Item(1)->QSpecialType(), QSpecialTypeWinIniLine);
  EXPECT_EQ(back->QThreatLocationCookies()->Item(1)->QuarantineFileName(), "C-a");
  EXPECT_EQ(back->QThreatLocationFolders()->Item(1)->OriginalFolderPath(), "c:\\evil\\a");
}

TEST_F(QuarantineTest, ARecordWithoutAThreatIsRefused) {
  Quarantine store;
  // Threat ID 0 means no threat, so Add refuses the record with errInvalidThreatID and stores
  // nothing.
  auto q = MakeRecord(0, "A", "a");
  EXPECT_EQ(store.Add(q), errInvalidThreatID);
  EXPECT_EQ(store.Count(), 0);
  // Add(nullptr) reports errNone; the two calls together leave exactly one line in the error log.
  EXPECT_EQ(store.Add(nullptr), errNone);
  EXPECT_EQ(ErrorLogLines().size(), 1u);
}

TEST_F(QuarantineTest, ASecondRecordOfAThreatTakesOverTheFirst) {
  Quarantine store;
  auto first = MakeRecord(10, "OLD", "old");
  store.Add(first);
  // A new record of the same threat with a new ID and folder, as a second clean would make.
  auto second = MakeRecord(10, "NEW", "new");
  EXPECT_EQ(store.Add(second), errNone);

  // The threat still has one record; the merged record keeps the second ID, and the first ID is
  // gone.
  EXPECT_EQ(store.Count(), 1);
  EXPECT_FALSE(store.QuarantineThreatIDExists(first->QuarantineThreatID()));
  auto q = store.GetQuarantineThreatByThreatID(10);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->QuarantineThreatID(), second->QuarantineThreatID());
  // The new record's entries come first and the old ones follow, so "F-new" then "F-old", and the
  // old key is Item(2).
  EXPECT_THAT(Files(*q), ElementsAre("F-new", "F-old"));
  EXPECT_EQ(q->QThreatLocationCookies()->Count(), 2);
  EXPECT_EQ(q->QThreatLocationFolders()->Count(), 2);
  EXPECT_EQ(q->QThreatLocationRegKeys()->Item(2)->Regkey(), "SOFTWARE\\old");
  EXPECT_EQ(q->QThreatLocationSpecials()->Count(), 2);
  // The old copies now lie in the new folder; the old folder is gone.
  EXPECT_EQ(ReadFile(std::string(kRoot) + "NEW\\F-old"), "file old");
  EXPECT_EQ(ReadFile(std::string(kRoot) + "NEW\\C-old"), "cookie old");
  // The merge moves the old copies into the new folder and then removes the old folder.
  EXPECT_FALSE(FolderExists(std::string(kRoot) + "OLD"));
}

TEST_F(QuarantineTest, ARecordMergedIntoItselfListsEachEntryOnce) {
  Quarantine store;
  // The record read back below is a separate object with the same ID as the stored one, so adding
  // it again merges the record into itself.
  store.Add(MakeRecord(10, "A", "a"));
  auto q = store.GetQuarantineThreatByThreatID(10);
  // Extended in place, as the cleaner does, in the same folder and then in a new one.
  auto extra = std::make_shared<QThreatLocationFile>();
  extra->OriginalFilePath("c:\\evil\\b.exe");
  extra->QuarantineFileName("F-b");
  q->QThreatLocationFiles()->Add(extra);
  machine_->Files().WriteFile(std::string(kRoot) + "A\\F-b", "file b", false);
  // Entries already stored are not added twice: only "F-b" is new, and "F-a" stays in place.
  EXPECT_EQ(store.Add(q), errNone);
  EXPECT_THAT(Files(*store.GetQuarantineThreatByThreatID(10)), ElementsAre("F-a", "F-b"));
  EXPECT_EQ(ReadFile(std::string(kRoot) + "A\\F-a"), "file a");

  q = store.GetQuarantineThreatByThreatID(10);
  // Same ID, new folder: the copies move to B and A is removed, while the single key entry is
  // still not doubled.
  q->QuarantinePath(std::string(kRoot) + "B\\");
  modKVFileExplorer::FolderCreatePath(std::string(kRoot) + "B");
  EXPECT_EQ(store.Add(q), errNone);
  auto back = store.GetQuarantineThreatByThreatID(10);
  EXPECT_THAT(Files(*back), ElementsAre("F-a", "F-b"));
  EXPECT_EQ(back->QThreatLocationRegKeys()->Count(), 1);
  EXPECT_EQ(store.Count(), 1);
  EXPECT_EQ(ReadFile(std::string(kRoot) + "B\\F-a"), "file a");
  EXPECT_EQ(ReadFile(std::string(kRoot) + "B\\F-b"), "file b");
  EXPECT_FALSE(FolderExists(std::string(kRoot) + "A"));
}

TEST_F(QuarantineTest, RecordsAreReadOnlyWhenComplete) {
  // BARE has no lists and a date that does not parse; BROKEN has a file entry that lacks the other
  // file fields.
  WriteDataFile(kQuarantineDataFileName, *Tree(R"({"Quarantine": {
    "BARE": {"QuarantineThreatID": "BARE", "ThreatID": 10, "ThreatName": "n", "ScanID": "s",
             "QuarantineDate": "not a date", "QuarantinePath": "c:\\q\\"},
    "BROKEN": {"QuarantineThreatID": "BROKEN", "ThreatID": 20, "ThreatName": "n", "ScanID": "s",
               "QuarantineDate": "1/2/2026", "QuarantinePath": "c:\\q\\",
               "QThreatLocationFiles": {"k": {"OriginalFilePath": "c:\\x",
                                              "QuarantineFileName": "y"}}}}})"));
  Quarantine store;
  // A record missing its lists and its summary still reads back, with Threat() null and empty
  // lists; the date text is not checked on reading.
  auto bare = store.GetQuarantineThreat("BARE");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Threat(), nullptr);
  EXPECT_EQ(bare->QThreatLocationFiles()->Count(), 0);
  // An entry missing fields makes the whole record unreadable, so look-up gives null and the
  // listing leaves it out (one record, not two).
  EXPECT_EQ(store.GetQuarantineThreat("BROKEN"), nullptr);
  EXPECT_EQ(store.GetQuarantineThreat("NONE"), nullptr);
  EXPECT_EQ(store.GetQuarantineThreats()->Count(), 1);
}

TEST_F(QuarantineTest, ListingsFilterByScanAndDate) {
  Quarantine store;
  auto a = MakeRecord(10, "A", "a");
  auto b = MakeRecord(20, "B", "b");
  // b gets a date with a different year, month and day, and c gets text that is not a date.
  b->QuarantineDate("12/31/2025 11:00:00 PM");
  auto c = MakeRecord(30, "C", "c");
  c->QuarantineDate("yesterday");
  for (const auto& q : {a, b, c}) store.Add(q);

  EXPECT_EQ(store.GetQuarantineThreats()->Count(), 3);
  auto ids = [](const std::shared_ptr<QuarantineThreatList>& list) {
    std::vector<int32_t> threats;
    for (const auto& q : *list) threats.push_back(q->ThreatID());
    return threats;
  };
  // "scan-B" finds "SCAN-b", so the scan ID is compared without regard to case.
  EXPECT_THAT(ids(store.GetQuarantineThreatsByScanID("scan-B")), ElementsAre(20));
  // With no arguments, every record whose date parses is listed in insertion order; c's text date
  // keeps it out.
  EXPECT_THAT(ids(store.GetQuarantineThreatsByDate()), ElementsAre(10, 20));
  EXPECT_THAT(ids(store.GetQuarantineThreatsByDate(2026)), ElementsAre(10));
  // A zero year matches any year; b's month and day match.
  EXPECT_THAT(ids(store.GetQuarantineThreatsByDate(0, 12, 31)), ElementsAre(20));
  // All given parts must match; a's year and month match but not its day, so nothing is listed.
  EXPECT_THAT(ids(store.GetQuarantineThreatsByDate(2026, 3, 15)), IsEmpty());
  // The category listing gives null, not a list, even though a matching record exists.
  EXPECT_EQ(store.GetQuarantineThreatsByCategory("adware"), nullptr);
}

TEST_F(QuarantineTest, DeletingAnUnknownRecordChangesNothing) {
  Quarantine store;
  store.Add(MakeRecord(10, "A", "a"));
  // Deleting an ID that is not stored still reports errNone and leaves the count unchanged.
  EXPECT_EQ(store.Delete("NONE"), errNone);
  EXPECT_EQ(store.Count(), 1);
  EXPECT_EQ(store.Delete(store.GetQuarantineThreatIDFromThreatID(10)), errNone);
  EXPECT_EQ(store.Count(), 0);
  // Delete drops only the record; the copies' folder stays on disk.
  EXPECT_TRUE(FolderExists(std::string(kRoot) + "A"));
}

TEST_F(QuarantineTest, DestroyDeletesTheFolderAndTheRecord) {
  Quarantine store;
  auto q = MakeRecord(10, "A", "a");
  store.Add(q);
  // An unknown ID gives 100 as a Long, while success below gives 0 as an Integer, so callers
  // should compare the value rather than the kind.
  Variant unknown = store.DestoryThreat("NONE");
  EXPECT_EQ(unknown.Kind(), VariantKind::Long);
  EXPECT_EQ(unknown.AsLong(), 100);
  Variant done = store.DestoryThreat(q->QuarantineThreatID());
  EXPECT_EQ(done.Kind(), VariantKind::Integer);
  EXPECT_EQ(done.AsLong(), 0);
  EXPECT_EQ(store.Count(), 0);
  EXPECT_FALSE(FolderExists(std::string(kRoot) + "A"));
  // Once destroyed, the record is gone, so restore reports errInvalidThreatID.
  EXPECT_EQ(store.RestoreThreat(q->QuarantineThreatID()), errInvalidThreatID);
}

TEST_F(QuarantineTest, ALockedFolderIsLoggedAndTheRecordStillGoes) {
  Quarantine store;
  auto q = MakeRecord(10, "A", "a");
  store.Add(q);
  // A running process whose image lies in the folder keeps the folder from being removed.
  machine_->State().processes.push_back(Running(1500, std::string(kRoot) + "A\\F-a"));
  // Destroy still reports 0 and drops the record, even though the folder remains.
  EXPECT_EQ(store.DestoryThreat(q->QuarantineThreatID()).AsLong(), 0);
  EXPECT_EQ(store.Count(), 0);
  // The failure is written to Events.log, in a line that starts with 32, then the threat ID, the
  // folder and a closing "::".
  std::string events = ReadEngineFile("Events.log");
  EXPECT_THAT(events, ::testing::StartsWith("32::ThreatID 10: failed to remove the quarantine "
                                            "folder " +
                                            std::string(kRoot) + "A\\.::"));
}

// A record whose folder lies outside the engine's Quarantine folder, or whose copy names climb out
// of its folder, is refused by restore and destroy (and left out of a merge): nothing it names is
// touched.
TEST_F(QuarantineTest, RecordsThatLeadOutOfTheirFolderAreRefused) {
  const std::string profile = "C:\\Documents and Settings\\Victim\\";
  machine_->Files().CreateDirectory("C:\\Documents and Settings");
  modKVFileExplorer::FolderCreatePath(profile);
  // Files outside the quarantine folder whose contents must survive every case unchanged.
  machine_->Files().WriteFile(profile + "letter.txt", "mine", false);
  modKVFileExplorer::FolderCreatePath("C:\\WINDOWS\\system32");
  machine_->Files().WriteFile("C:\\WINDOWS\\system32\\hal.dll", "system", false);
  const std::string root(kRoot);
  struct Case {
    const char* what;
    std::string path;
    std::string fileName;
    std::string cookieName;
  };
  // Each case changes one thing in an otherwise normal record: its folder, its file copy name or
  // its cookie copy name.
  const Case cases[] = {
      {"a user profile", profile, "letter.txt", "C-a"},
      {"the Quarantine folder itself", root, "F-a", "C-a"},
      {"climbs out with ..", root + "A\\..\\..\\", "F-a", "C-a"},
      {"the engine folder, spelt with / and case", "c:/program files/tessaly software/VORNEX/",
       "F-a", "C-a"},
      {"a neighbour without its final separator", root + "A", "F-a", "C-a"},
      {"two levels down", root + "A\\B\\", "F-a", "C-a"},
      {"a file name with ..\\", root + "A\\", "..\\..\\..\\..\\WINDOWS\\system32\\hal.dll", "C-a"},
      {"a file name that is ..", root + "A\\", "..", "C-a"},
      {"a file name with /", root + "A\\", "sub/F-a", "C-a"},
      {"an empty file name", root + "A\\", "", "C-a"},
      {"a drive-relative file name", root + "A\\", "C:hal.dll", "C-a"},
      {"a cookie name with ..\\", root + "A\\", "F-a", "..\\F-a"},
      {"a NUL that hides .. from the file system", root + "A" + std::string(1, '\0') + "\\..\\..\\",
       "F-a", "C-a"},
  };
  // A fresh store per case; Add accepts each record as it is, so the refusal happens only at
  // restore, destroy and merge.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Quarantine store;
    auto q = MakeRecord(10, "A", "a");
    q->QuarantinePath(c.path);
    q->QThreatLocationFiles()->Items()[0]->QuarantineFileName(c.fileName);
    q->QThreatLocationCookies()->Items()[0]->QuarantineFileName(c.cookieName);
    ASSERT_EQ(store.Add(q), errNone);
    const std::string id = q->QuarantineThreatID();
    // Counts the lines already logged, so only this case's lines are checked below.
    const std::size_t logged = ErrorLogLines().size();

    EXPECT_EQ(store.RestoreThreat(id), errInvalidThreatID);
    // Destroy refuses with 100, the same value as for an unknown ID.
    EXPECT_EQ(store.DestoryThreat(id).AsLong(), 100);
    // A second clean of the threat leaves the refused record where it is.
    auto next = MakeRecord(10, "N", "n");
    ASSERT_EQ(store.Add(next), errNone);

    EXPECT_TRUE(store.QuarantineThreatIDExists(id));
    EXPECT_EQ(ReadFile(profile + "letter.txt"), "mine");
    EXPECT_EQ(ReadFile("C:\\WINDOWS\\system32\\hal.dll"), "system");
    EXPECT_TRUE(FolderExists(std::string(kTestEngineFolder) + "\\Quarantine\\A"));
    // Restore was refused, so the original file and registry key were not recreated.
    EXPECT_FALSE(FileExists("C:\\evil\\a.exe"));
    EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\a"));
    std::vector<std::string> errors = ErrorLogLines();
    errors.erase(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(logged));
    // Exactly three refusals in call order: restore, destroy, then the merge.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_THAT(errors[0], ::testing::HasSubstr("Refused quarantine record " + id));
    EXPECT_THAT(errors[0], ::testing::HasSubstr("RestoreThreat"));
    EXPECT_THAT(errors[1], ::testing::HasSubstr("Refused quarantine record " + id));
    EXPECT_THAT(errors[1], ::testing::HasSubstr("DestoryThreat"));
    EXPECT_THAT(errors[2], ::testing::HasSubstr(id + " not merged"));

    // Records persist in the data file, so each case removes its refused record without touching
    // disk and destroys the other one before the next case.
    store.Delete(id);
    store.DestoryThreat(next->QuarantineThreatID());
  }
}

// Records as the cleaner writes them pass the check, whatever the case and separators.
TEST_F(QuarantineTest, RecordsInsideTheQuarantineFolderPassInAnySpelling) {
  // The plain form, forward slashes in mixed case, and a path whose ".\\X\\..\\" resolves back to
  // A all name the same folder.
  for (std::string path : {std::string(kRoot) + "A\\",
                           std::string("c:/PROGRAM FILES/tessaly software/vornex/quarantine/A/"),
                           std::string(kRoot) + ".\\X\\..\\A\\"}) {
    SCOPED_TRACE(path);
    auto q = MakeRecord(10, "A", "a");
    q->QuarantinePath(path);
    // An empty reason means the record passes the check.
    EXPECT_EQ(UnsafeQuarantineRecordReason(*q), "");
  }
}

}  // namespace
}  // namespace vornex::testing
