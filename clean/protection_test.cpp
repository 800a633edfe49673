// The protection of system places and of the engine's own files: every protected folder and key
// in every spelling, and definitions and detections naming them taken through scan and clean, on
// machine images.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "clean/autorun_removal.h"
#include "clean/clean_test_fixture.h"
#include "clean/protection.h"
#include "clean/reboot_handoff.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/md5.h"
#include "platform/registry.h"
#include "quarantine/quarantine.h"
#include "scan/scan.h"
#include "scan/scanner.h"

namespace vornex::testing {
namespace {

using ::testing::IsEmpty;

// A Microsoft-published library placed under Program Files, in a folder no definition lists as a
// threat folder, so RestrictRemoveFile must keep it.
constexpr char kMicrosoftFile[] = "C:\\Program Files\\Other\\msvcfoo.dll";
// An engine data file. It is protected because it lies in the engine folder, not because of its
// name.
constexpr char kEngineDataFile[] = "kvThreatAuditScanData.kvd";
// A copy inside an older quarantine record, below the engine's Quarantine folder. Its bytes are
// checked after each clean to show it was neither moved nor deleted.
constexpr char kOldRecordCopy[] = "Quarantine\\OLDRECORD\\COPY0001";

std::string Fixture(std::string_view name) {
  // Read in binary so the library's bytes arrive unchanged. A missing fixture yields an empty
  // string, which the caller asserts against.
  std::ifstream in(std::string(VORNEX_CLEAN_TESTDATA) + "/" + std::string(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Stops at three characters so a drive root keeps its separator. "C:\WINDOWS\\" becomes
// "C:\WINDOWS", and a drive root keeps its own backslash.
std::string WithoutTrailingBackslash(std::string path) {
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

// The other spellings of an existing folder that Windows opens as the same folder.
std::vector<std::string> Spellings(const std::string& folder, const clsFolderPaths& table) {
  const std::string bare = WithoutTrailingBackslash(folder);
  const std::string rest = bare.substr(3);  // after "c:\"
  // Traced for "C:\WINDOWS\system32": the dotted spelling is "C:\.\WINDOWS\.\system32\." and the
  // detour is "C:\WINDOWS\..\WINDOWS\system32". These are followed by the short name and the
  // folder table's variable form.
  std::vector<std::string> spellings = {
      folder,
      bare,
      bare + "\\",
      bare + "\\\\",
      UCase(bare),
      Replace(bare, "\\", "/") + "/",
      Replace(bare, "\\", "\\\\"),
      bare.substr(0, 3) + ".\\" + Replace(rest, "\\", "\\.\\") + "\\.",
      bare.substr(0, 3) + "WINDOWS\\..\\" + rest,
      bare + "\\Sub\\..",
      modKVFileExplorer::GetShortFileName(bare),
      table.TranslateToVariablePath(bare),
  };
  return spellings;
}

class ProtectionTest : public CleanTest {
 protected:
  // The sixteen protected folders as the folder sources deliver them (the composed ones made).
  std::vector<std::string> ProtectedFolders() {
    // Composed by plain concatenation, as RestrictRemoveFolder composes them, so the folder
    // sources are taken to end with a backslash.
    const std::string profile = modFolderPaths::GetPathProfile();
    const std::string windows = modFolderPaths::GetPathWindows();
    const std::string programFiles = modFolderPaths::GetPathProgramFiles();
    std::vector<std::string> folders = {
        modFolderPaths::GetPathSystem(),
        windows,
        modFolderPaths::GetPathDesktop(),
        profile,
        modFolderPaths::GetPathLocalAppData(),
        programFiles,
        modFolderPaths::GetPathStartUpFilesAllUsers(),
        modFolderPaths::GetPathStartUpFilesUser(),
        modFolderPaths::GetPathUserApplicationData(),
        profile + "Local Settings",
        profile + "Local Settings\\Temp",
        profile + "Local Settings\\Temporary Internet Files",
        profile + "Local Settings\\History\\History.IE5",
        windows + "Prefetch",
        programFiles + "InstallShield Installation Information",
        programFiles + "Common Files\\InstallShield",
    };
    for (const auto& folder : folders) {
      EXPECT_FALSE(folder.empty());
      // Each folder is created first, because the short names in Spellings and the existence check
      // need a real folder.
      modKVFileExplorer::FolderCreatePath(folder);
      EXPECT_TRUE(FolderExists(folder)) << folder;
    }
    return folders;
  }

  // Nothing was handed to the restart-time cleaner.
  void ExpectNothingHandedOver() {
    // The three hand-over lists the restart-time cleaner reads; each must hold no value names.
    for (const char* list :
         {"\\CleanerExe\\DelFolders", "\\CleanerExe\\DelFiles", "\\CleanerExe\\DelRegKeys"}) {
      EXPECT_THAT(modRegistry::RegistryListAllValueNames(kHiveLocalMachine,
                                                         modCleanerHelper::CleanerListKey(list))
                      .Items(),
                  IsEmpty())
          << list;
    }
  }
};

// ----- The protection tests ---------------------------------------------------------------------

TEST_F(ProtectionTest, EveryProtectedFolderIsProtectedInEverySpelling) {
  auto builder = BaselineBuilder();
  Open(builder);
  clsFolderPaths table;
  table.LoadFolderPaths();
  // Each of the sixteen folders is tried in each of its twelve spellings.
  for (const std::string& folder : ProtectedFolders()) {
    for (const std::string& spelling : Spellings(folder, table)) {
      EXPECT_TRUE(modCleanerHelper::RestrictRemoveFolder(spelling)) << folder << " as " << spelling;
    }
    // Only the folder itself: what lies in it is not protected by this test.
    EXPECT_FALSE(modCleanerHelper::RestrictRemoveFolder(folder + "\\Evil Co")) << folder;
  }
  // Two variable forms: the folder table's "%system%" with a ".." step, and the environment's
  // "%SystemRoot%" with a trailing separator. Both reach the system folder.
  EXPECT_TRUE(modCleanerHelper::RestrictRemoveFolder("%system%\\drivers\\.."));
  EXPECT_TRUE(modCleanerHelper::RestrictRemoveFolder("%SystemRoot%\\System32\\"));
  // A subfolder of the system folder is not protected by the folder test.
  EXPECT_FALSE(modCleanerHelper::RestrictRemoveFolder("C:\\WINDOWS\\system32\\drivers"));
  // The empty path is not restricted.
  EXPECT_FALSE(modCleanerHelper::RestrictRemoveFolder(""));
}

TEST_F(ProtectionTest, EveryProtectedKeyIsProtectedInEverySpelling) {
  // The same 25 keys as kProtectedKeys in protection.cpp; the two lists must change together.
  const char* keys[] = {
      "SOFTWARE",
      "SOFTWARE\\Classes\\Component Categories",
      "SOFTWARE\\Classes\\Interface",
      "SOFTWARE\\Classes\\TypeLib",
      "SOFTWARE\\Microsoft\\Cryptography",
      "SOFTWARE\\Microsoft\\Cryptography\\services",
      "Software\\Microsoft\\Internet Explorer\\International",
      "Software\\Microsoft\\Internet Explorer\\TypedURLs",
      "Software\\Microsoft\\Search Assistant",
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32",
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist",
      "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\5.0\\Cache",
      "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
      "Software\\Microsoft\\Windows\\ShellNoRoam",
      "Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache",
      "SYSTEM",
      "SYSTEM\\ControlSet001",
      "SYSTEM\\ControlSet002",
      "SYSTEM\\ControlSet003",
      "SYSTEM\\CurrentControlSet",
      "SYSTEM\\LastKnownGoodRecovery\\LastGood",
      "Software\\Microsoft\\MediaPlayer\\Control\\PlayBar",
      "Software\\Microsoft\\Multimedia\\ActiveMovie\\Filter Cache",
      "SOFTWARE\\Classes",
      "SOFTWARE\\Classes\\.key",
  };
  using modCleanerHelper::RestrictRemoveRegistryKey;
  for (const std::string key : keys) {
    // Case changes and leading, trailing and doubled separators; each must be seen as the listed
    // key.
    const std::string spellings[] = {key,
                                     LCase(key),
                                     UCase(key),
                                     key + "\\",
                                     "\\" + key,
                                     "\\" + key + "\\",
                                     Replace(key, "\\", "\\\\"),
                                     "\\\\" + key + "\\\\"};
    // Every hive, HKEY_CLASSES_ROOT included, since the key list applies whatever hive is named.
    for (int32_t hive : {kHiveLocalMachine, kHiveCurrentUser, kHiveUsers, kHiveClassesRoot}) {
      for (const std::string& spelling : spellings) {
        EXPECT_TRUE(RestrictRemoveRegistryKey(hive, spelling)) << hive << " " << spelling;
      }
      // A subkey is not protected.
      EXPECT_FALSE(RestrictRemoveRegistryKey(hive, key + "\\Evil Co")) << key;
      // Nor is a key whose last name only begins with a protected name, such as "SYSTEM Evil".
      EXPECT_FALSE(RestrictRemoveRegistryKey(hive, key + " Evil")) << key;
    }
  }
  // HKEY_CLASSES_ROOT shows the machine's classes key: its own names for them are protected too.
  for (const char* key : {"", "\\", "Interface", "TypeLib\\", "\\Component Categories", ".key"}) {
    // Under HKEY_CLASSES_ROOT, "" and "\" name the root, which stands for "SOFTWARE\Classes", and
    // "Interface" stands for "SOFTWARE\Classes\Interface".
    EXPECT_TRUE(RestrictRemoveRegistryKey(kHiveClassesRoot, key)) << key;
  }
  // Only HKEY_CLASSES_ROOT gets the classes-key reading: under HKEY_LOCAL_MACHINE, "Interface" is
  // a top-level key that is not listed.
  EXPECT_FALSE(RestrictRemoveRegistryKey(kHiveLocalMachine, "Interface"));
  // A classes key that is not in the list stays removable.
  EXPECT_FALSE(RestrictRemoveRegistryKey(kHiveClassesRoot, "CLSID"));

  using modCleanerHelper::RestrictRemoveRegistryValue;
  // The browser's settings key in three spellings, checked under two hives.
  for (const char* key : {"Software\\Microsoft\\Internet Explorer\\Main\\",
                          "\\software\\microsoft\\internet explorer\\main",
                          "Software\\\\Microsoft\\Internet Explorer\\\\Main"}) {
    EXPECT_TRUE(RestrictRemoveRegistryValue(kHiveCurrentUser, key, "Use FormSuggest")) << key;
    EXPECT_TRUE(RestrictRemoveRegistryValue(kHiveLocalMachine, key, "AutoSearch")) << key;
    // Another value under the same key is not protected.
    EXPECT_FALSE(RestrictRemoveRegistryValue(kHiveCurrentUser, key, "Start Page")) << key;
  }
}

TEST_F(ProtectionTest, TheEngineOwnFilesAndFoldersAreProtectedInEverySpelling) {
  auto builder = BaselineBuilder();
  // Adds a sibling folder beside the engine's vendor folder's product and a folder whose name
  // begins with the vendor folder's name. Neither may count as the engine's own.
  builder.File(EnginePath(kOldRecordCopy), "quarantined bytes")
      .File(EnginePath(kEngineDataFile), "data")
      .Folder("C:\\Program Files\\Tessaly Software\\Other Product")
      .Folder("C:\\Program Files\\Tessaly Software Tools");
  Open(builder);
  modKVFileExplorer::TextFileWrite("line", EnginePath("cleaner.log"));
  // The MD5 library at the place this test expects MD5LibraryPath to give, written so that it
  // exists.
  const std::string library = modFolderPaths::GetPathSystem() + "kvmd5query.dll";
  modKVFileExplorer::TextFileWrite("MZ", library);
  const std::string shortEngine = modKVFileExplorer::GetShortFileName(kTestEngineFolder);
  // Without a '~', the short name would equal the long one and the short spellings would test
  // nothing new.
  ASSERT_NE(shortEngine.find('~'), std::string::npos) << shortEngine;

  // The engine folder, folders below it, and folders that hold it ("C:\Program Files", "C:"), in
  // short, slash, variable and dotted spellings.
  const std::string folders[] = {
      std::string(kTestEngineFolder),
      EnginePath("Quarantine"),
      EnginePath("Quarantine\\OLDRECORD\\"),
      "C:\\Program Files\\Tessaly Software",
      "c:/program files/tessaly software/",
      "C:\\PROGRA~1\\TESSAL~1",
      "%program_files%\\tessaly software",
      shortEngine + "\\.\\Quarantine\\..",
      "C:\\Program Files\\",
      "C:\\",
  };
  for (const auto& folder : folders) {
    EXPECT_TRUE(modCleanerHelper::IsEngineOwnPath(folder)) << folder;
    // RestrictRemoveFolder refuses these through its engine-own test, which runs before the folder
    // list.
    EXPECT_TRUE(modCleanerHelper::RestrictRemoveFolder(folder)) << folder;
  }
  // Files below the engine folder in long, short and variable spellings, and the MD5 library again
  // under "%SystemRoot%" in upper case.
  const std::string files[] = {
      EnginePath(kEngineDataFile),
      EnginePath("cleaner.log"),
      EnginePath(kOldRecordCopy),
      shortEngine + "\\QUARAN~1\\OLDREC~1\\COPY0001",
      EnginePath("zelASCleaner.exe"),
      "%PROGRAM_FILES%\\Tessaly Software\\Vornex\\kvThreatAuditScanData.kvd",
      library,
      "%SystemRoot%\\system32\\KVMD5QUERY.DLL",
  };
  for (const auto& file : files) {
    EXPECT_TRUE(modCleanerHelper::IsEngineOwnPath(file)) << file;
    EXPECT_TRUE(modCleanerHelper::RestrictRemoveFile(file)) << file;
  }
  // Near misses: a sibling of the engine folder, a folder that shares the vendor name as a prefix,
  // and a file in "Vornex Tools". That folder's name begins with the engine folder's name but does
  // not lie below it.
  for (const char* other : {"C:\\Program Files\\Tessaly Software\\Other Product",
                            "C:\\Program Files\\Tessaly Software Tools",
                            "C:\\Program Files\\Tessaly Software\\Vornex Tools\\x.exe"}) {
    EXPECT_FALSE(modCleanerHelper::IsEngineOwnPath(other)) << other;
  }
}

// ----- Scan and clean end to end ---------------------------------------------------------------

// Definitions that name the Windows, system and program files folders, the desktop, a file
// published by Microsoft and the engine's own files, each in a spelling of its own: the scan finds
// none of them, and quarantining the threat (from its definitions, then from hand-made
// detections) removes and hands over nothing and logs each refusal.
TEST_F(ProtectionTest, DefinitionsNamingProtectedPlacesDetectAndRemoveNothing) {
  // The real library bytes, so the publisher read from the file is Microsoft Corporation.
  const std::string library = Fixture("microsoft.dll");
  ASSERT_FALSE(library.empty());
  auto builder = BaselineBuilder();
  builder.File(kMicrosoftFile, library)
      .File(EnginePath(kOldRecordCopy), "quarantined bytes")
      .File(EnginePath("Quarantine\\OLDRECORD\\evil.exe"), "MZ quarantined program");
  Open(builder);
  const std::string desktop = modFolderPaths::GetPathDesktop();
  ASSERT_FALSE(desktop.empty());
  modKVFileExplorer::TextFileWrite("notes", desktop + "notes.txt");
  // Lower-cased like the other definitions. The assert checks that the desktop has an 8.3 name.
  const std::string shortDesktop = LCase(modKVFileExplorer::GetShortFileName(desktop));
  ASSERT_NE(shortDesktop.find('~'), std::string::npos) << shortDesktop;
  // The Microsoft file's digest is listed too, so a digest match alone must not remove the file.
  const std::string msDigest = LCase(modMD5::MD5File(kMicrosoftFile));

  // Folder definitions: dot and ".." forms of the Windows, system and program files folders, the
  // desktop by variable and by short name, and two places in or holding the engine's own tree.
  const std::string folders[] = {
      "%windows%\\.",
      "%system%\\drivers\\..",
      "%program_files%\\common files\\..\\",
      "%desktopdirectory%\\.",
      shortDesktop,
      "%program_files%\\tessaly software",
      "%program_files%\\tessaly software\\vornex\\quarantine\\oldrecord",
  };
  // Every folder is listed for threat 10, the threat cleaned below.
  for (const auto& folder : folders) Listed(kFoldersKey, folder, 10);
  const std::string files[] = {
      "%program_files%\\other\\.\\msvcfoo.dll",
      "%program_files%\\tessaly software\\vornex\\kvthreatauditscandata.kvd",
      "%program_files%\\tessaly software\\vornex\\quarantine\\oldrecord\\evil.exe",
  };
  // Files listed by path, by digest and by name: the Microsoft library, an engine data file and a
  // program stored inside an older quarantine record.
  for (const auto& file : files) Listed(kFilesPathKey, file, 10);
  Listed(kFilesMD5Key, msDigest, 10);
  Listed(kFilesNameKey, "msvcfoo.dll", 10);
  Listed(kFilesMD5Key, LCase(modMD5::MD5File(EnginePath("Quarantine\\OLDRECORD\\evil.exe"))), 10);
  Listed(kFilesNameKey, "evil.exe", 10);
  // Protected keys with doubled separators, in the definitions' own entry format.
  Listed(kRegistryKey, "HKEY_LOCAL_MACHINE|\\\\SOFTWARE\\Classes||", 10);
  Listed(kRegistryKey, "HKEY_LOCAL_MACHINE|SYSTEM\\CurrentControlSet\\\\||", 10);
  WriteDefinitions();

  Scanner scanner;
  ASSERT_TRUE(scanner.InitializeScan());
  scanner.ScanKnownFolders();
  scanner.ScanKnownLocations();
  scanner.ScanFolder("C:\\Program Files", true, true, false);
  scanner.ScanRegistry();
  scanner.SetScanComplete();
  std::shared_ptr<vornex::Scan> scan = scanner.Scan();
  // The scan must detect nothing, because every listed place is protected.
  EXPECT_EQ(scan->DetectedThreats()->Count(), 0);

  // The threat is quarantined from its definitions, as no detection names it.
  auto cleaner = StartClean(scan->ScanID(), scan->DetectedThreats());
  // Quarantining still reports errNone, because refusing a protected place is not an error.
  EXPECT_EQ(cleaner->QuarantineThreat(10), errNone);

  // Then from hand-made detections in yet other spellings.
  auto detection = Detect(10);
  const std::string shortDesktopAsGiven = modKVFileExplorer::GetShortFileName(desktop);
  // Detection folders in slash, doubled-separator, upper-case with "..", and short-name spellings.
  // The last two are a folder holding the engine folder and the engine's Quarantine folder.
  for (const std::string& folder :
       {std::string("C:/WINDOWS/system32"), std::string("C:\\WINDOWS\\\\system32"),
        std::string("C:\\WINDOWS\\SYSTEM32\\DRIVERS\\.."), shortDesktopAsGiven,
        std::string("C:\\PROGRA~1"),
        std::string("C:\\Program Files\\Tessaly Software\\Vornex\\Quarantine\\")}) {
    AddFolder(*detection, folder);
  }
  // The Microsoft file under its short folder name in upper case, typed as a library.
  AddFile(*detection, "C:\\PROGRA~1\\Other\\MSVCFOO.DLL", ThreatFileTypeDll);
  AddFile(*detection, EnginePath(kEngineDataFile));
  AddFile(*detection, EnginePath(kOldRecordCopy));
  AddKey(*detection, kHiveLocalMachine, "SOFTWARE\\Classes\\");
  AddKey(*detection, kHiveLocalMachine, "\\SOFTWARE\\Classes");
  AddKey(*detection, kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\");
  // The root of HKEY_CLASSES_ROOT, which stands for the machine's classes key.
  AddKey(*detection, kHiveClassesRoot, "\\");
  auto handMade = StartClean("", detections_);
  EXPECT_EQ(handMade->QuarantineThreat(10), errNone);

  // Nothing is gone: the system folder and its running programs, the desktop, the Microsoft
  // file, the engine's files and its older quarantine records, the keys.
  for (const char* path : {"C:\\WINDOWS\\system32\\smss.exe", "C:\\WINDOWS\\system32\\lsass.exe",
                           "C:\\WINDOWS\\system32\\winlogon.exe", "C:\\WINDOWS\\explorer.exe",
                           "C:\\Program Files\\Internet Explorer\\iexplore.exe", kMicrosoftFile}) {
    EXPECT_TRUE(FileExists(path)) << path;
  }
  // These process IDs still run, so no refused program had its process ended.
  for (uint32_t pid : {380u, 644u, 700u, 1400u}) EXPECT_TRUE(ProcessRuns(pid)) << pid;
  EXPECT_TRUE(FileExists(desktop + "notes.txt"));
  EXPECT_TRUE(FileExists(EnginePath(kEngineDataFile)));
  EXPECT_EQ(ReadFile(EnginePath(kOldRecordCopy)), "quarantined bytes");
  EXPECT_TRUE(FileExists(EnginePath("Quarantine\\OLDRECORD\\evil.exe")));
  // Subkeys of the protected keys remain, so neither key was deleted as a tree.
  EXPECT_TRUE(modRegistry::RegistryKeyExists(kHiveLocalMachine,
                                             "SOFTWARE\\Classes\\htmlfile\\shell\\open\\command"));
  EXPECT_TRUE(modRegistry::RegistryKeyExists(
      kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager"));
  // No refused place was passed on to the restart-time cleaner either.
  ExpectNothingHandedOver();

  // Each refusal is logged.
  EXPECT_TRUE(Logged("Restrict Remove Folder c:\\windows\\."));
  EXPECT_TRUE(Logged("Restrict Remove Folder c:\\windows\\system32\\drivers\\.."));
  EXPECT_TRUE(Logged("Restrict Remove Folder C:/WINDOWS/system32"));
  EXPECT_TRUE(Logged("Restrict Remove Folder C:\\WINDOWS\\\\system32"));
  EXPECT_TRUE(Logged("Restrict Remove Folder " + shortDesktopAsGiven));
  EXPECT_TRUE(Logged("Restrict Remove Folder " + desktop));  // the definition's short name, long
  EXPECT_TRUE(Logged("Restrict Remove Folder c:\\documents and settings\\user\\desktop\\."));
  // Program Files is both a protected folder and a holder of the engine folder. It is logged as an
  // engine path because the engine test comes first.
  EXPECT_TRUE(Logged("Restrict Remove Engine Path C:\\PROGRA~1"));
  EXPECT_TRUE(Logged("Restrict Remove Engine Path c:\\program files\\common files\\..\\"));
  // File log lines carry the path as the definition or detection gave it, with variables expanded.
  EXPECT_TRUE(Logged("Restrict Remove File c:\\program files\\other\\.\\msvcfoo.dll"));
  EXPECT_TRUE(Logged("Restrict Remove File C:\\PROGRA~1\\Other\\MSVCFOO.DLL"));
  EXPECT_TRUE(Logged("Restrict Remove Engine Path c:\\program files\\tessaly software"));
  EXPECT_TRUE(Logged("Restrict Remove Engine Path " + EnginePath(kEngineDataFile)));
  EXPECT_TRUE(Logged("Restrict Remove Engine Path " + EnginePath(kOldRecordCopy)));
  EXPECT_TRUE(Logged(
      "Restrict Remove Engine Path C:\\Program Files\\Tessaly Software\\Vornex\\Quarantine\\"));
  // Key log lines give the hive name, a backslash and the key as given.
  EXPECT_TRUE(Logged("Restrict Remove Registry Key HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\"));
  EXPECT_TRUE(
      Logged("Restrict Remove Registry Key HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\"));
  // For example, "\SOFTWARE\Classes" yields "HKEY_LOCAL_MACHINE\\SOFTWARE\Classes".
  EXPECT_TRUE(Logged("Restrict Remove Registry Key HKEY_LOCAL_MACHINE\\\\SOFTWARE\\Classes"));
  // The classes root's key "\" likewise yields a doubled separator after the hive name.
  EXPECT_TRUE(Logged("Restrict Remove Registry Key HKEY_CLASSES_ROOT\\\\"));
}

// The hand-over lists take no protected place, and the restart-time run deletes none that an
// older or foreign writer put there.
TEST_F(ProtectionTest, TheRestartTimeCleanerGetsNoProtectedPlace) {
  auto builder = BaselineBuilder();
  builder.File(EnginePath(kOldRecordCopy), "quarantined bytes");
  Open(builder);
  WriteDefinitions();
  auto cleaner = StartClean();
  // Each Add call must refuse a protected folder, file or key at hand-over time, so the lists stay
  // empty.
  for (const char* folder :
       {"C:\\Program Files\\Tessaly Software", "C:\\PROGRA~1\\TESSAL~1\\VORNEX", "C:/WINDOWS/",
        "%system%\\drivers\\.."}) {
    modCleanerHelper::AddCleanerRequiredFolder(folder);
  }
  modCleanerHelper::AddCleanerRequiredFile(EnginePath(kOldRecordCopy));
  modCleanerHelper::AddCleanerRequiredRegKey(kHiveLocalMachine, "\\SOFTWARE\\Classes\\");
  ExpectNothingHandedOver();

  const std::string folders = modCleanerHelper::CleanerListKey("\\CleanerExe\\DelFolders");
  const std::string files = modCleanerHelper::CleanerListKey("\\CleanerExe\\DelFiles");
  const std::string keys = modCleanerHelper::CleanerListKey("\\CleanerExe\\DelRegKeys");
  // Entries written straight into the lists, as another writer might leave them. The restart-time
  // run must still refuse each one.
  for (const char* folder : {"C:\\PROGRA~1\\TESSAL~1", "C:\\WINDOWS\\system32\\drivers\\.."}) {
    modRegistry::RegistrySetValue(kHiveLocalMachine, folders, folder, Variant("1"), kRegTypeString);
  }
  modRegistry::RegistrySetValue(kHiveLocalMachine, files, EnginePath(kOldRecordCopy), Variant("1"),
                                kRegTypeString);
  modRegistry::RegistrySetValue(kHiveLocalMachine, keys, "HKEY_LOCAL_MACHINE\\SYSTEM\\\\",
                                Variant("HKEY_LOCAL_MACHINE"), kRegTypeString);
  cleaner->RunAllCleanerFolders();
  cleaner->RunAllCleanerFiles();
  cleaner->RunAllCleanerRegistryKeys();
  // The engine folder, the system folder's programs, the record copy and the control set all
  // survive the three runs.
  EXPECT_TRUE(FolderExists(kTestEngineFolder));
  EXPECT_TRUE(FileExists("C:\\WINDOWS\\system32\\lsass.exe"));
  EXPECT_EQ(ReadFile(EnginePath(kOldRecordCopy)), "quarantined bytes");
  EXPECT_TRUE(modRegistry::RegistryKeyExists(kHiveLocalMachine, "SYSTEM\\CurrentControlSet"));
  EXPECT_TRUE(Logged("Restrict Remove Engine Path C:\\PROGRA~1\\TESSAL~1"));
  EXPECT_TRUE(Logged("Restrict Remove Folder C:\\WINDOWS\\system32\\drivers\\.."));
  EXPECT_TRUE(Logged("Restrict Remove Engine Path " + EnginePath(kOldRecordCopy)));
}

// The clean deletes key trees in one place; no spelling of a protected key is deleted there.
TEST_F(ProtectionTest, NoSpellingOfAProtectedKeyIsDeletedAsATree) {
  auto builder = BaselineBuilder();
  // A key below a protected key, and a threat's own key that is not protected.
  builder.Key("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Interface\\{X}")
      .Key("HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil Co\\Settings");
  Open(builder);
  WriteDefinitions();
  auto cleaner = StartClean();
  struct Case {
    int32_t hive;
    const char* key;
  } cases[] = {{kHiveLocalMachine, "\\SOFTWARE\\Classes\\"},
               {kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\"},
               {kHiveClassesRoot, "Interface\\"},
               {kHiveClassesRoot, "\\"}};
  for (const auto& c : cases) {
    // A protected key gives an empty set in any spelling, so nothing is collected for deletion.
    EXPECT_EQ(modCleanerHelper::CreateQuarantineRegKeySet(c.hive, c.key, false)->Count(), 0)
        << c.key;
  }
  // The subkey under the protected classes key is still there.
  EXPECT_TRUE(
      modRegistry::RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Classes\\Interface\\{X}"));
  EXPECT_TRUE(modRegistry::RegistryKeyExists(
      kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager"));
  EXPECT_TRUE(Logged("Restrict Remove Registry Key HKEY_CLASSES_ROOT\\Interface\\"));
  // A threat's own key still goes.
  EXPECT_GT(
      modCleanerHelper::CreateQuarantineRegKeySet(kHiveLocalMachine, "SOFTWARE\\Evil Co\\", false)
          ->Count(),
      0);
  // The threat's key tree is gone.
  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Evil Co"));
}

// What the engine itself writes, moves and deletes in its Quarantine folder still works.
TEST_F(ProtectionTest, TheQuarantineItselfStillFillsRestoresAndDestroys) {
  auto builder = BaselineBuilder();
  builder.File("C:\\Evil\\evil.txt", "evil bytes");
  Open(builder);
  WriteDefinitions();
  auto detection = Detect(10);
  // A folder outside every protected place.
  AddFolder(*detection, "C:\\Evil");
  auto cleaner = StartClean("", detections_);
  std::string quarantineThreatID;
  // quarantineThreatID receives the new record's ID.
  ASSERT_EQ(cleaner->QuarantineThreat(10, false, quarantineThreatID), errNone);
  EXPECT_FALSE(FolderExists("C:\\Evil"));
  Quarantine quarantine;
  auto record = quarantine.GetQuarantineThreat(quarantineThreatID);
  ASSERT_NE(record, nullptr);
  // The folder's one file is held by the quarantine record.
  ASSERT_EQ(record->QThreatLocationFiles()->Count(), 1);
  // Restoring writes the file back to where it was taken from, even though the copy lies in the
  // engine-owned Quarantine folder.
  EXPECT_EQ(quarantine.RestoreThreat(quarantineThreatID), errNone);
  EXPECT_EQ(ReadFile("C:\\Evil\\evil.txt"), "evil bytes");

  // Quarantined a second time, so there is a record to destroy.
  ASSERT_EQ(cleaner->QuarantineThreat(10, false, quarantineThreatID), errNone);
  record = quarantine.GetQuarantineThreat(quarantineThreatID);
  ASSERT_NE(record, nullptr);
  // The record's own folder, inside the engine's Quarantine folder.
  const std::string folder = record->QuarantinePath();
  EXPECT_TRUE(FolderExists(folder));
  quarantine.DestoryThreat(quarantineThreatID);
  // DestoryThreat may delete inside the engine's own Quarantine folder, although the cleaner
  // refuses to.
  EXPECT_FALSE(FolderExists(folder));
}

}  // namespace
}  // namespace vornex::testing
