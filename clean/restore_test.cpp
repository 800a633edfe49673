// Round trips through the quarantine: what a clean removes, a restore puts back exactly, and the
// restart-time lists no longer name it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "clean/clean_test_fixture.h"
#include "clean/reboot_handoff.h"
#include "clean/restart_cleaner.h"
#include "engine/product.h"
#include "engine/resource_files.h"
#include "platform/emulated/file_system.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/registry.h"
#include "platform/file_explorer.h"
#include "platform/registry.h"
#include "quarantine/quarantine.h"
#include "store/kv_array.h"

namespace vornex::testing {
namespace {

// Relative to HKEY_CURRENT_USER, where PlantThreat puts the autostart value.
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kBhoKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\"
    "{11111111-2222-3333-4444-555555555555}";

// Compares whole-drive and whole-registry snapshots before a clean and after a restore, so
// anything not put back exactly shows up as a difference.
class RestoreTest : public CleanTest {
 protected:
  // Every file (bytes and read-only attribute) and folder of drive C outside the engine folder.
  std::map<std::string, std::string> DriveTree() {
    std::map<std::string, std::string> tree;
    // Keys are lower case, so this map ignores name case;
    // RestoredFoldersAndFilesKeepTheirOriginalNameCase checks case separately.
    auto all = modKVFileExplorer::FilesListDeep("C:\\", true, false);
    for (const Variant& item : all->Items()) {
      std::string path = item.AsString();
      // The engine folder gains files during a clean, such as the installed cleaner program, and
      // would spoil the before/after comparison.
      if (StartsWithNoCase(path, kTestEngineFolder)) continue;
      uint32_t attributes = 0;
      machine_->Files().GetAttributes(path, attributes);
      if (attributes & os::kAttrDirectory) {
        tree[LCase(path)] = "<folder>";
      } else {
        // A read-only file gets the " <ro>" suffix, so a restore that loses the attribute changes
        // the snapshot. Folders map to a marker, so an empty folder still counts.
        tree[LCase(path)] = ReadFile(path) + ((attributes & os::kAttrReadOnly) ? " <ro>" : "");
      }
    }
    return tree;
  }
  // The registry export without the product's own key, which holds the engine's settings.
  std::string RegistryExport() {
    // The skip flag is set at each "[" section header. It then holds for the header and every line
    // up to the next header, so the product key and all its subkeys drop out.
    std::string out;
    bool skip = false;
    for (const auto& line : Split(machine_->Registry().ExportAll(), "\r\n")) {
      if (!line.empty() && line[0] == '[') {
        skip = Contains(line, kProductRegistryKey, Compare::Text);
      }
      if (!skip) out += line + "\n";
    }
    return out;
  }

  // One threat covering every registry value type. The folder holds a read-only binary with
  // embedded NULs, a nested file and an empty folder. The values include binary with NUL and 0xff
  // bytes, a multi-string with an empty element, a DWORD above 16 bits and a QWORD of 2^40 in a
  // deeper key.
  void PlantThreat() {
    auto builder = BaselineBuilder();
    // The explicit length 8 keeps the embedded NUL, which a plain literal would cut off.
    builder.File("C:\\evil\\evil.exe", std::string("MZ\0\1evil", 8), true)
        .File("C:\\evil\\sub\\data.bin", "payload")
        .Folder("C:\\evil\\empty")
        .String(std::string("HKEY_CURRENT_USER\\") + kRunKey, "Evil", "c:\\evil\\evil.exe")
        .String(std::string("HKEY_LOCAL_MACHINE\\") + kBhoKey, "", "Evil BHO")
        .String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co", "", "default text")
        .ExpandString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co", "Image", "%SystemRoot%\\evil.exe")
        .Binary("HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co", "Blob", std::string("\x01\0\xff", 3))
        .MultiString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co", "List", {"a", "", "b c"})
        .Dword("HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co", "Count", 70000)
        .Qword("HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co\\Deep", "Big", 1ull << 40);
    Open(builder);
    WriteDefinitions();
    auto d = Detect(10);
    AddFolder(*d, "C:\\evil");
    AddKey(*d, kHiveCurrentUser, kRunKey, "Evil");
    AddKey(*d, kHiveLocalMachine, kBhoKey);
    AddKey(*d, kHiveLocalMachine, "SOFTWARE\\Evil Co");
  }

  // True while the RunOnce value that starts the restart-time cleaner exists.
  bool Armed() {
    return modRegistry::RegistryValueExists(kHiveLocalMachine, modCleanerHelper::kRunOnceKey,
                                            modCleanerHelper::kRunOnceValue);
  }
};

TEST_F(RestoreTest, CleanThenRestoreGivesBackFilesFoldersAndEveryValueType) {
  PlantThreat();
  const auto treeBefore = DriveTree();
  const std::string registryBefore = RegistryExport();
  // Expected length 13 is the 8 bytes of content plus the 5 of " <ro>", so both the NUL and the
  // attribute must survive.
  ASSERT_EQ(treeBefore.at("c:\\evil\\evil.exe"), std::string("MZ\0\1evil <ro>", 13));
  // The export shows multi-strings as hex(7) and expandable strings as hex(2). A restore that
  // wrote them back as plain strings would change the export.
  ASSERT_TRUE(Contains(registryBefore, "\"List\"=hex(7)"));
  ASSERT_TRUE(Contains(registryBefore, "\"Image\"=hex(2)"));

  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  EXPECT_FALSE(FolderExists("C:\\evil"));
  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Evil Co"));
  // The Run value and the browser helper are listed for the restart as well.
  EXPECT_TRUE(Armed());
  const std::string lists = modCleanerHelper::CleanerListKey(modCleanerHelper::kCleanerExeKey);
  EXPECT_TRUE(modRegistry::RegistryKeyExists(kHiveLocalMachine, lists));

  Quarantine quarantine;
  std::string id = quarantine.GetQuarantineThreatIDFromThreatID(10);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(quarantine.RestoreThreat(id), errNone);

  // Both comparisons are exact, covering bytes, attributes, empty folders and every value type.
  EXPECT_EQ(DriveTree(), treeBefore);
  EXPECT_EQ(RegistryExport(), registryBefore);
  // A full restore removes its quarantine record.
  EXPECT_FALSE(quarantine.QuarantineThreatIDExists(id));
  // Nothing restored is left for the restart-time cleaner, which is no longer armed.
  EXPECT_FALSE(Armed());
  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, lists));
  EXPECT_TRUE(ErrorLogLines().empty());
}

// An entry that belongs to no threat keeps the lists non-empty. The restore must remove only its
// own entries and leave RunOnce armed.
TEST_F(RestoreTest, RestoreKeepsListEntriesOfOtherThreatsAndStaysArmed) {
  PlantThreat();
  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  modCleanerHelper::AddCleanerRequiredFile("C:\\other\\locked.dll");

  Quarantine quarantine;
  EXPECT_EQ(quarantine.RestoreThreat(quarantine.GetQuarantineThreatIDFromThreatID(10)), errNone);
  const std::string files = modCleanerHelper::CleanerListKey(modCleanerHelper::kDelFilesKey);
  EXPECT_TRUE(modRegistry::RegistryValueExists(kHiveLocalMachine, files, "C:\\other\\locked.dll"));
  // A count of 1 shows that the restored threat's files left the list while the other entry
  // stayed.
  EXPECT_EQ(modRegistry::RegistryCountValues(kHiveLocalMachine, files), 1);
  EXPECT_EQ(
      modRegistry::RegistryCountValues(
          kHiveLocalMachine, modCleanerHelper::CleanerListKey(modCleanerHelper::kDelRegValuesKey)),
      0);
  EXPECT_TRUE(Armed());
}

TEST_F(RestoreTest, UnknownRecordIsRefusedAndDestroyLeavesNothingRestorable) {
  PlantThreat();
  Quarantine quarantine;
  EXPECT_EQ(quarantine.RestoreThreat("no such record"), errInvalidThreatID);
  // An unknown record gives 100 from DestoryThreat; a known one gives 0 below.
  EXPECT_EQ(quarantine.DestoryThreat("no such record").AsLong(), 100);

  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  std::string id = quarantine.GetQuarantineThreatIDFromThreatID(10);
  std::string folder = quarantine.GetQuarantineThreat(id)->QuarantinePath();
  EXPECT_TRUE(FolderExists(folder));
  // Destroying removes the record's quarantine folder, after which the ID is refused like any
  // unknown one. The cleaned folder stays gone.
  EXPECT_EQ(quarantine.DestoryThreat(id).AsLong(), 0);
  EXPECT_FALSE(FolderExists(folder));
  EXPECT_EQ(quarantine.RestoreThreat(id), errInvalidThreatID);
  EXPECT_FALSE(FolderExists("C:\\evil"));
}

}  // namespace
}  // namespace vornex::testing

namespace vornex::testing {
namespace {

// Adds a simulated reboot to the restore fixture.
class RestartTest : public RestoreTest {
 protected:
  // The restart as the machine carries it out: processes that do not start with Windows end,
  // pending delete-at-restart requests run, then the RunOnce programs.
  std::vector<std::string> Restart() {
    std::vector<uint32_t> ending;
    // Processes are collected first and ended afterwards, so the loop never walks a list that
    // EndProcess changes. Ending them releases their file locks before the pending renames run.
    for (const auto& p : machine_->State().processes) {
      if (!p.system) ending.push_back(p.pid);
    }
    for (uint32_t pid : ending) machine_->EndProcess(pid, 0, "ended by restart");
    machine_->FileSystem().RunPendingRenames();
    return modCleanerHelper::RunOnceAtLogon();
  }
};

// The protected keeper cannot be stopped, so the locked file survives the clean and is handed
// over. After restart exactly one RunOnce program runs, the cleaner, and afterwards the file, the
// RunOnce value and the list key are gone.
TEST_F(RestartTest, LockedFileIsHandedOverAndGoneAfterRestartWithTheListsDeleted) {
  auto builder = BaselineBuilder();
  auto keeper = Running(1500, "C:\\WINDOWS\\keeper.exe", {"C:\\evil\\locked.dll"});
  keeper.isProtected = true;
  builder.File("C:\\WINDOWS\\keeper.exe", "MZ")
      .File("C:\\evil\\locked.dll", "locked bytes")
      .Process(keeper);
  Open(builder);
  WriteDefinitions();
  AddFile(*Detect(10), "C:\\evil\\locked.dll");
  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  EXPECT_TRUE(FileExists("C:\\evil\\locked.dll"));
  EXPECT_TRUE(Armed());
  const std::string files = modCleanerHelper::CleanerListKey(modCleanerHelper::kDelFilesKey);
  EXPECT_TRUE(modRegistry::RegistryValueExists(kHiveLocalMachine, files, "C:\\evil\\locked.dll"));

  std::vector<std::string> ran = Restart();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_TRUE(EndsWithNoCase(ran[0], "\\zelASCleaner.exe"));
  EXPECT_FALSE(FileExists("C:\\evil\\locked.dll"));
  EXPECT_FALSE(Armed());
  EXPECT_FALSE(modRegistry::RegistryKeyExists(
      kHiveLocalMachine, modCleanerHelper::CleanerListKey(modCleanerHelper::kCleanerExeKey)));
}

// The restore disarmed RunOnce, so the restart runs nothing and leaves the restored files and
// values as they were before the clean.
TEST_F(RestartTest, RestartAfterRestoreKeepsWhatWasRestored) {
  PlantThreat();
  const auto treeBefore = DriveTree();
  const std::string registryBefore = RegistryExport();
  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  Quarantine quarantine;
  ASSERT_EQ(quarantine.RestoreThreat(quarantine.GetQuarantineThreatIDFromThreatID(10)), errNone);
  EXPECT_TRUE(Restart().empty());
  EXPECT_EQ(DriveTree(), treeBefore);
  EXPECT_EQ(RegistryExport(), registryBefore);
}

// Calls RunRestartCleaner directly on lists filled by hand, without any clean.
TEST_F(RestartTest, RunOperationsWorkOffEachListAndLogWhatTheyDeleted) {
  auto builder = BaselineBuilder();
  builder.File("C:\\gone\\a.txt", "a")
      .File("C:\\gone.txt", "b")
      .String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone Co\\Sub", "x", "1")
      .String("HKEY_CURRENT_USER\\Software\\Keep Co", "v1", "1")
      .String("HKEY_CURRENT_USER\\Software\\Keep Co", "v2", "2")
      .String("HKEY_CURRENT_USER\\Software\\Keep Co", "v3", "3");
  Open(builder);
  modCleanerHelper::AddCleanerRequiredFolder("C:\\gone");
  // The listed folder does not exist, so no completion line is logged for it.
  modCleanerHelper::AddCleanerRequiredFolder("C:\\never there");
  modCleanerHelper::AddCleanerRequiredFile("C:\\gone.txt");
  modCleanerHelper::AddCleanerRequiredRegKey(kHiveLocalMachine, "SOFTWARE\\Gone Co");
  modCleanerHelper::AddCleanerRequiredRegValue(kHiveCurrentUser, "Software\\Keep Co", "v1");
  modCleanerHelper::AddCleanerRequiredRegValue(kHiveCurrentUser, "Software\\Keep Co", "v3");
  modCleanerHelper::RunRestartCleaner();

  EXPECT_FALSE(FolderExists("C:\\gone"));
  EXPECT_FALSE(FileExists("C:\\gone.txt"));
  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Gone Co"));
  // Three values minus the two listed leaves 1, and it must be v2.
  EXPECT_EQ(modRegistry::RegistryListAllValueNames(kHiveCurrentUser, "Software\\Keep Co").Count(),
            1);
  EXPECT_TRUE(modRegistry::RegistryValueExists(kHiveCurrentUser, "Software\\Keep Co", "v2"));
  EXPECT_TRUE(Logged("Folder delete complete for C:\\gone"));
  EXPECT_FALSE(LoggedStartingWith("Folder delete complete for C:\\never"));
  EXPECT_TRUE(Logged("File delete complete for C:\\gone.txt"));
  EXPECT_TRUE(Logged("Registry key delete complete for HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone Co"));
  EXPECT_TRUE(
      Logged("Registry value delete complete for HKEY_CURRENT_USER\\Software\\Keep Co[v3]"));
  // After the lists are worked off, the whole list key is gone.
  EXPECT_FALSE(modRegistry::RegistryKeyExists(
      kHiveLocalMachine, modCleanerHelper::CleanerListKey(modCleanerHelper::kCleanerExeKey)));
}

}  // namespace
}  // namespace vornex::testing

namespace vornex::testing {
namespace {

// A detected service program together with its service key, an Enum subkey, a legacy enumeration
// key and a running process. Cleaning removes the keys and the program without any "Could not"
// line. Restoring must reproduce both snapshots exactly, including the Start value of 2.
TEST_F(RestoreTest, ServiceRegistrationComesBackAsItWasBeforeItWasDisabled) {
  auto builder = BaselineBuilder();
  const std::string service = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EvilSvc";
  // The service record's pid 1500 matches the process below, so the clean finds the service's
  // process running.
  emulated::ServiceRecord record;
  record.name = "EvilSvc";
  record.pid = 1500;
  record.state = "running";
  builder.File("C:\\WINDOWS\\evilsvc.exe", "MZ service")
      .ExpandString(service, "ImagePath", "%SystemRoot%\\evilsvc.exe")
      .Dword(service, "Start", 2)
      .Dword(service + "\\Enum", "Count", 1)
      .String("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_EvilSvc", "x", "y")
      .Process(Running(1500, "C:\\WINDOWS\\evilsvc.exe"))
      .Service(record);
  Open(builder);
  WriteDefinitions();
  AddFile(*Detect(10), "C:\\WINDOWS\\evilsvc.exe", ThreatFileTypeExe);
  const auto treeBefore = DriveTree();
  const std::string registryBefore = RegistryExport();

  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine,
                                              "SYSTEM\\CurrentControlSet\\Services\\EvilSvc"));
  EXPECT_FALSE(modRegistry::RegistryKeyExists(
      kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_EvilSvc"));
  EXPECT_FALSE(FileExists("C:\\WINDOWS\\evilsvc.exe"));
  EXPECT_FALSE(LoggedStartingWith("Could not"));

  Quarantine quarantine;
  ASSERT_EQ(quarantine.RestoreThreat(quarantine.GetQuarantineThreatIDFromThreatID(10)), errNone);
  EXPECT_EQ(DriveTree(), treeBefore);
  EXPECT_EQ(RegistryExport(), registryBefore);
}

}  // namespace
}  // namespace vornex::testing

namespace vornex::testing {
namespace {

// The names of a folder's entries as the folder listing gives them, case as stored.
std::vector<std::string> EntryNames(os::FileSystem& files, const std::string& folder) {
  std::vector<std::string> names;
  // The callback returns true to keep listing. "." and ".." are dropped, and sorting makes
  // comparisons independent of listing order.
  files.Find(folder + "\\*", [&](const os::FindData& entry) {
    if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
    return true;
  });
  std::sort(names.begin(), names.end());
  return names;
}

// The detection path is lower case, but the restore must recreate every folder and file under its
// stored name.
TEST_F(RestoreTest, RestoredFoldersAndFilesKeepTheirOriginalNameCase) {
  auto builder = BaselineBuilder();
  builder.File("C:\\Evil Co\\Sub Dir\\Payload.DLL", "payload")
      .File("C:\\Evil Co\\ReadMe.txt", "text")
      .Folder("C:\\Evil Co\\Empty Dir");
  Open(builder);
  WriteDefinitions();
  // Detection hands the cleaner its paths in lower case.
  AddFolder(*Detect(10), "c:\\evil co");
  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  ASSERT_FALSE(FolderExists("C:\\Evil Co"));

  Quarantine quarantine;
  ASSERT_EQ(quarantine.RestoreThreat(quarantine.GetQuarantineThreatIDFromThreatID(10)), errNone);
  auto& files = machine_->Files();
  std::vector<std::string> root = EntryNames(files, "C:");
  EXPECT_NE(std::find(root.begin(), root.end(), "Evil Co"), root.end());
  // A lower-case entry would show that the restore took its names from the detection path.
  EXPECT_EQ(std::find(root.begin(), root.end(), "evil co"), root.end());
  EXPECT_EQ(EntryNames(files, "C:\\Evil Co"),
            (std::vector<std::string>{"Empty Dir", "ReadMe.txt", "Sub Dir"}));
  EXPECT_EQ(EntryNames(files, "C:\\Evil Co\\Sub Dir"), std::vector<std::string>{"Payload.DLL"});
}

}  // namespace
}  // namespace vornex::testing

namespace vornex::testing {
namespace {

// Sets up a file that stays locked through a clean, so the cleaner must hand it over to the
// restart.
class HandOverTest : public RestartTest {
 protected:
  // C:\evil\locked.dll kept in use by a program that cannot be stopped, detected as threat 10.
  void PlantLockedFile() {
    auto builder = BaselineBuilder();
    auto keeper = Running(1500, "C:\\WINDOWS\\keeper.exe", {"C:\\evil\\locked.dll"});
    keeper.isProtected = true;
    builder.File("C:\\WINDOWS\\keeper.exe", "MZ")
        .File("C:\\evil\\locked.dll", "locked bytes")
        .File("C:\\other.tmp", "other")
        .Process(keeper);
    Open(builder);
    WriteDefinitions();
    AddFile(*Detect(10), "C:\\evil\\locked.dll");
  }
  // The pending delete-at-restart requests as a list of strings; an empty list when the value does
  // not exist.
  std::vector<std::string> PendingRequests() {
    os::RegValue value;
    if (machine_->Reg().QueryValue(os::kHkeyLocalMachine, os::kSessionManagerKey,
                                   os::kPendingFileRenameOperations, value) != os::kErrorSuccess) {
      return {};
    }
    return os::DecodeMultiString(value.data);
  }
  // Where the hand-over installs the cleaner program: the test engine folder plus the program's
  // file name.
  static std::string CleanerProgram() {
    return std::string(kTestEngineFolder) + "\\" + std::string(modResourceFiles::kCleanerFileName);
  }
};

// The program file is absent before the clean. Afterwards it holds exactly the carried resource,
// and the RunOnce value names that same path.
TEST_F(HandOverTest, CleanerProgramIsInstalledBeforeRunOnceNamesIt) {
  PlantLockedFile();
  ASSERT_FALSE(FileExists(CleanerProgram()));
  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  ASSERT_TRUE(Armed());
  std::string_view carried;
  ASSERT_TRUE(modResourceFiles::FindResource(modResourceFiles::kCleanerResource, carried));
  EXPECT_EQ(ReadFile(CleanerProgram()), carried);
  EXPECT_EQ(modRegistry::RegistryGetValueText(kHiveLocalMachine, modCleanerHelper::kRunOnceKey,
                                              modCleanerHelper::kRunOnceValue),
            CleanerProgram());
}

// Where the program cannot be installed, RunOnce would start nothing: it is left alone, while
// the lists keep what is to be removed, for the next hand-over to arm.
TEST_F(HandOverTest, NoRunOnceWhenTheCleanerProgramCannotBeInstalled) {
  PlantLockedFile();
  // A folder at the program's path keeps the program file from being written.
  ASSERT_EQ(machine_->Files().CreateDirectory(CleanerProgram()), os::kErrorSuccess);
  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  EXPECT_FALSE(Armed());
  EXPECT_TRUE(modRegistry::RegistryValueExists(
      kHiveLocalMachine, modCleanerHelper::CleanerListKey(modCleanerHelper::kDelFilesKey),
      "C:\\evil\\locked.dll"));
  // RunOnce is not armed, so the restart starts nothing, while the list entry waits for a later
  // hand-over.
  EXPECT_TRUE(Restart().empty());
  EXPECT_TRUE(modRegistry::RegistryKeyExists(
      kHiveLocalMachine, modCleanerHelper::CleanerListKey(modCleanerHelper::kCleanerExeKey)));
}

// A RunOnce value naming a cleaner that is not installed starts nothing; the lists stay.
TEST_F(HandOverTest, RestartRunsOnlyTheInstalledCleaner) {
  PlantLockedFile();
  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  // The program is removed after arming, and the keeper is ended so that only the missing cleaner
  // stops the deletion.
  ASSERT_EQ(machine_->Files().DeleteFile(CleanerProgram()), os::kErrorSuccess);
  machine_->EndProcess(1500, 0, "test");
  // The command line is still reported. RunOnceAtLogon is called without Restart, so no pending
  // renames run, and the file and the lists stay.
  EXPECT_EQ(modCleanerHelper::RunOnceAtLogon().size(), 1u);
  EXPECT_TRUE(FileExists("C:\\evil\\locked.dll"));
  EXPECT_TRUE(modRegistry::RegistryKeyExists(
      kHiveLocalMachine, modCleanerHelper::CleanerListKey(modCleanerHelper::kCleanerExeKey)));
}

TEST_F(HandOverTest, RestoreTakesBackTheDeleteAtRestartRequestsOfWhatItRestored) {
  PlantLockedFile();
  // Another file's request is queued first, so the test can check that the restore removes only
  // its own.
  ASSERT_EQ(machine_->Files().DeleteAtRestart("C:\\other.tmp"), os::kErrorSuccess);
  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  std::vector<std::string> pending = PendingRequests();
  ASSERT_NE(std::find(pending.begin(), pending.end(), "\\??\\C:\\evil\\locked.dll"), pending.end());

  Quarantine quarantine;
  ASSERT_EQ(quarantine.RestoreThreat(quarantine.GetQuarantineThreatIDFromThreatID(10)), errNone);
  // Only the request of the other file is left.
  EXPECT_EQ(PendingRequests(), (std::vector<std::string>{"\\??\\C:\\other.tmp", ""}));
  Restart();
  EXPECT_EQ(ReadFile("C:\\evil\\locked.dll"), "locked bytes");
  EXPECT_FALSE(FileExists("C:\\other.tmp"));
}

}  // namespace
}  // namespace vornex::testing

namespace vornex::testing {
namespace {

// Items a restore cannot put back keep their copies and their entries in the record; what went
// back leaves it; a later restore finishes the job once the way is clear.
class PartialRestoreTest : public RestoreTest {
 protected:
  // Three files and one value are quarantined as threat 10, and the record holds all three files.
  // Then each file is given a different obstacle to its restore.
  void PlantThreeFiles() {
    auto builder = BaselineBuilder();
    builder.File("C:\\evil\\taken.exe", "taken bytes")
        .File("C:\\blocked\\sub\\lib.dll", "lib bytes")
        .File("C:\\gone\\note.txt", "note bytes")
        .String("HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co", "Mode", "on");
    Open(builder);
    WriteDefinitions();
    auto d = Detect(10);
    AddFile(*d, "C:\\evil\\taken.exe", ThreatFileTypeExe);
    AddFile(*d, "C:\\blocked\\sub\\lib.dll", ThreatFileTypeDll);
    AddFile(*d, "C:\\gone\\note.txt");
    AddKey(*d, kHiveLocalMachine, "SOFTWARE\\Evil Co", "Mode");
    auto cleaner = StartClean("", detections_);
    ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
    id_ = quarantine_.GetQuarantineThreatIDFromThreatID(10);
    ASSERT_FALSE(id_.empty());
    record_ = quarantine_.GetQuarantineThreat(id_);
    ASSERT_EQ(record_->QThreatLocationFiles()->Count(), 3);
    // The place of one file is taken, the folder of another cannot be made (a file stands where
    // it should be), and the copy of the third has vanished.
    machine_->Files().WriteFile("C:\\evil\\taken.exe", "squatter", false);
    // A file stands at C:\blocked, so creating C:\blocked\sub fails.
    modKVFileExplorer::FolderRemove("C:\\blocked", true);
    machine_->Files().WriteFile("C:\\blocked", "a file, not a folder", false);
    // Removes the quarantine copy itself, not the original.
    machine_->Files().DeleteFile(CopyOf("C:\\gone\\note.txt"));
  }
  // Matches the original path case-insensitively; "" when the record has no such file.
  std::string CopyOf(std::string_view original) {
    for (const auto& f : *record_->QThreatLocationFiles()) {
      if (EqualsNoCase(f->OriginalFilePath(), original)) {
        return record_->QuarantinePath() + f->QuarantineFileName();
      }
    }
    return {};
  }
  // Empty once the record no longer exists.
  std::vector<std::string> RecordedFiles() {
    std::vector<std::string> files;
    auto q = quarantine_.GetQuarantineThreat(id_);
    if (!q) return files;
    for (const auto& f : *q->QThreatLocationFiles()) files.push_back(f->OriginalFilePath());
    return files;
  }

  Quarantine quarantine_;
  std::string id_;
  std::shared_ptr<QuarantineThreat> record_;
};

TEST_F(PartialRestoreTest, WhatCouldNotGoBackStaysInQuarantineUntilALaterRestore) {
  PlantThreeFiles();
  // The number of error lines so far, so that only lines logged by the restore are examined.
  const std::size_t logged = ErrorLogLines().size();
  // Items left behind make the restore report errRestoreRebootRequired instead of errNone.
  EXPECT_EQ(quarantine_.RestoreThreat(id_), errRestoreRebootRequired);

  // The registry value went back; the missing copy is nothing to keep.
  EXPECT_EQ(modRegistry::RegistryGetValueText(kHiveLocalMachine, "SOFTWARE\\Evil Co", "Mode"),
            "on");
  EXPECT_FALSE(FileExists("C:\\gone\\note.txt"));
  // note.txt has no copy left, so it leaves the record; the two files that could not go back stay.
  EXPECT_EQ(RecordedFiles(),
            (std::vector<std::string>{"C:\\evil\\taken.exe", "C:\\blocked\\sub\\lib.dll"}));
  // The value went back, so no registry entries remain in the record.
  EXPECT_EQ(quarantine_.GetQuarantineThreat(id_)->QThreatLocationRegKeys()->Count(), 0);
  EXPECT_EQ(ReadFile(CopyOf("C:\\evil\\taken.exe")), "taken bytes");
  EXPECT_EQ(ReadFile(CopyOf("C:\\blocked\\sub\\lib.dll")), "lib bytes");
  // The squatter is not overwritten; the copy waits in quarantine instead.
  EXPECT_EQ(ReadFile("C:\\evil\\taken.exe"), "squatter");
  std::vector<std::string> errors = ErrorLogLines();
  errors.erase(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(logged));
  std::string text;
  for (const auto& line : errors) text += line + "\n";
  EXPECT_TRUE(Contains(text, "Could not move file for threat restore (" +
                                 CopyOf("C:\\evil\\taken.exe") + " To C:\\evil\\taken.exe)"))
      << text;
  EXPECT_TRUE(Contains(text, "Could not create folder for threat restore (C:\\blocked\\sub"))
      << text;
  EXPECT_FALSE(Contains(text, "note.txt")) << text;

  // Once the way is clear, the next restore puts back the rest and the record goes.
  machine_->Files().DeleteFile("C:\\evil\\taken.exe");
  machine_->Files().DeleteFile("C:\\blocked");
  EXPECT_EQ(quarantine_.RestoreThreat(id_), errNone);
  EXPECT_EQ(ReadFile("C:\\evil\\taken.exe"), "taken bytes");
  EXPECT_EQ(ReadFile("C:\\blocked\\sub\\lib.dll"), "lib bytes");
  EXPECT_FALSE(quarantine_.QuarantineThreatIDExists(id_));
  EXPECT_FALSE(FolderExists(record_->QuarantinePath()));
}

// Destroying after a partial restore removes the record and its folder. The file at the original
// place, the squatter, is left untouched.
TEST_F(PartialRestoreTest, DestroyFinishesAPartialRestore) {
  PlantThreeFiles();
  ASSERT_EQ(quarantine_.RestoreThreat(id_), errRestoreRebootRequired);
  EXPECT_EQ(quarantine_.DestoryThreat(id_).AsLong(), 0);
  EXPECT_FALSE(quarantine_.QuarantineThreatIDExists(id_));
  EXPECT_FALSE(FolderExists(record_->QuarantinePath()));
  EXPECT_EQ(ReadFile("C:\\evil\\taken.exe"), "squatter");
}

TEST_F(RestoreTest, RestoredComServerIsRegisteredAgain) {
  // True when any line of the command journal contains the text.
  auto journaled = [&](std::string_view text) {
    for (const auto& line : JournalLines()) {
      if (Contains(line, text)) return true;
    }
    return false;
  };
  auto builder = BaselineBuilder();
  builder.File("C:\\evil\\server.dll", "MZ server")
      .String(
          "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{0BAD0BAD-1111-2222-3333-444455556666}"
          "\\InprocServer32",
          "", "C:\\evil\\server.dll");
  Open(builder);
  WriteDefinitions();
  AddFile(*Detect(10), "C:\\evil\\server.dll", ThreatFileTypeDll);
  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  // The clean unregisters the server silently ("-u -s") and never registers it. The restore then
  // registers the restored file again with "-s".
  ASSERT_TRUE(journaled("regsvr32.exe\" -u -s \"C:\\evil\\server.dll\""));
  ASSERT_FALSE(journaled("regsvr32.exe\" -s \"C:\\evil\\server.dll\""));

  Quarantine quarantine;
  ASSERT_EQ(quarantine.RestoreThreat(quarantine.GetQuarantineThreatIDFromThreatID(10)), errNone);
  EXPECT_EQ(ReadFile("C:\\evil\\server.dll"), "MZ server");
  EXPECT_TRUE(journaled("regsvr32.exe\" -s \"C:\\evil\\server.dll\""));
}

}  // namespace
}  // namespace vornex::testing

namespace vornex::testing {
namespace {

// Clean A and B, restore A, clean C: C's restart-time value entry takes a number of its own and
// B's entry stays.
TEST_F(RestoreTest, RestartValueEntriesKeepApartAfterARestore) {
  // A, B and C are clean of one Run value each, as threats 10, 20 and 30.
  auto builder = BaselineBuilder();
  const std::string run = std::string("HKEY_CURRENT_USER\\") + kRunKey;
  builder.String(run, "A", "c:\\a.exe").String(run, "B", "c:\\b.exe").String(run, "C", "c:\\c.exe");
  Open(builder);
  WriteDefinitions();
  AddKey(*Detect(10), kHiveCurrentUser, kRunKey, "A");
  AddKey(*Detect(20), kHiveCurrentUser, kRunKey, "B");
  AddKey(*Detect(30), kHiveCurrentUser, kRunKey, "C");
  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  ASSERT_EQ(cleaner->QuarantineThreat(20), errNone);
  Quarantine quarantine;
  ASSERT_EQ(quarantine.RestoreThreat(quarantine.GetQuarantineThreatIDFromThreatID(10)), errNone);
  // Restoring A removes A's entry. C is cleaned only after that, so its entry must not take B's
  // number.
  ASSERT_EQ(cleaner->QuarantineThreat(30), errNone);

  const std::string list = modCleanerHelper::CleanerListKey(modCleanerHelper::kDelRegValuesKey);
  std::map<std::string, std::string> entries;
  for (const std::string& name : modRegistry::RegistryListAllValueNames(kHiveLocalMachine, list)) {
    entries[name] = modRegistry::RegistryGetValueText(kHiveLocalMachine, list, name);
  }
  // Entry names are a number, a space and the full key path; each entry's data is the value name.
  // With only B's entry left, a number taken from the entry count would be 2 and overwrite B's; C
  // gets 3.
  const std::string key = std::string(" HKEY_CURRENT_USER\\") + kRunKey;
  EXPECT_EQ(entries, (std::map<std::string, std::string>{{"2" + key, "B"}, {"3" + key, "C"}}));
}

}  // namespace
}  // namespace vornex::testing
