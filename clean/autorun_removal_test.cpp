// The clean-up of what keeps a threat file alive: autostart values and shortcuts, ini lines and
// open commands, browser registrations of its classes, services and Winsock providers, and the
// round trip of those removals through the quarantine.
#include "clean/autorun_removal.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "clean/clean_test_fixture.h"
#include "clean/reboot_handoff.h"
#include "engine/product.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/registry.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/registry.h"
#include "platform/shell_link_fixture.h"
#include "quarantine/quarantine.h"
#include "store/kv_array.h"

namespace vornex::testing {
namespace {

constexpr char kProgram[] = "C:\\Program Files\\Evil\\evil.exe";
constexpr char kLibrary[] = "C:\\evil\\evil.dll";
constexpr char kClassId[] = "{11111111-2222-3333-4444-555555555555}";
// The hive prefixes are only for the builder, which takes full key paths; the registry calls under
// test take the hive separately and a key relative to it.
constexpr char kHklm[] = "HKEY_LOCAL_MACHINE\\";
constexpr char kHkcu[] = "HKEY_CURRENT_USER\\";
// The machine key and the user key differ in case ("SOFTWARE" against "Software"), so matching on
// key names cannot rely on one spelling.
constexpr char kMachineRun[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kUserRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The helper's own key is named by the class id, so removing it is found only through the
// library's class registration.
constexpr char kBhoKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\"
    "{11111111-2222-3333-4444-555555555555}";
constexpr char kToolbarKey[] = "SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar";
constexpr char kCatalog[] =
    "SYSTEM\\CurrentControlSet\\Services\\WinSock2\\Parameters\\Protocol_Catalog9";
constexpr char kEntries[] =
    "SYSTEM\\CurrentControlSet\\Services\\WinSock2\\Parameters\\Protocol_Catalog9\\"
    "Catalog_Entries";

// Builds the bytes of a shortcut file whose only set field is its ANSI target path, so removal
// must read the target out of the link itself.
std::string Link(std::string target) {
  LinkShape shape;
  shape.ansiPath = std::move(target);
  return MakeLink(shape);
}

// Zero-pads to the twelve-digit form of catalog entry names: 7 gives "000000000007", 12 gives
// "000000000012".
std::string EntryName(int position) {
  std::string digits = std::to_string(position);
  return std::string(12 - digits.size(), '0') + digits;
}

class AutorunRemovalTest : public CleanTest {
 protected:
  // Every helper below reads and writes through the registry of the current platform, which is the
  // machine opened by Open.
  os::Registry& Reg() { return os::CurrentPlatform().Reg(); }
  // The shared hive constants are signed while the os::Registry calls take an unsigned hive, so
  // each call converts here.
  static uint32_t Hive(int32_t hive) { return static_cast<uint32_t>(hive); }

  // The type is preset to kRegNone and the query's result is ignored, so a value that does not
  // exist comes back with the none type and empty data.
  os::RegValue Value(int32_t hive, const std::string& key, const std::string& name) {
    os::RegValue value;
    value.type = os::kRegNone;
    Reg().QueryValue(Hive(hive), key, name, value);
    return value;
  }

  // The restart-time value list as "hive name\key [value name]", without sequence numbers.
  std::vector<std::string> ListedValues() {
    std::vector<os::RegValue> values;
    // The cleaner keeps its list of values to delete at restart under one key of
    // HKEY_LOCAL_MACHINE; each entry's name holds a sequence number, a space and the full key, and
    // its data holds the value name.
    Reg().EnumValues(Hive(kHiveLocalMachine),
                     modCleanerHelper::CleanerListKey(modCleanerHelper::kDelRegValuesKey), values);
    std::vector<std::string> listed;
    for (const auto& v : values) {
      // Everything up to and including the first space is cut off. Without a space, find gives
      // npos, npos + 1 wraps to 0, and the whole name is kept.
      listed.push_back(v.name.substr(v.name.find(' ') + 1) + " [" + v.data.c_str() + "]");
    }
    return listed;
  }
  // A key listed for deletion at restart shows up as a value named by its full path under the
  // cleaner's key list.
  bool ListedKey(const std::string& fullKey) {
    return modRegistry::RegistryValueExists(
        kHiveLocalMachine, modCleanerHelper::CleanerListKey(modCleanerHelper::kDelRegKeysKey),
        fullKey);
  }

  // Keeps only the registry records and drops files and special records, in the order the cleaner
  // made them, so a test can index them directly.
  static std::vector<std::shared_ptr<QThreatLocationRegKey>> RegRecords(
      const QuarantineLocationList& records) {
    std::vector<std::shared_ptr<QThreatLocationRegKey>> out;
    for (const auto& r : records) {
      if (auto k = std::dynamic_pointer_cast<QThreatLocationRegKey>(r)) out.push_back(k);
    }
    return out;
  }

  // A catalog of providers, one entry per given path, numbered as given.
  static void Catalog(MachineBuilder& builder, const std::vector<std::pair<int, std::string>>& at) {
    // The "[-key]" line of the registry text deletes the baseline's catalog entries first, so the
    // catalog holds only the entries given here.
    builder.RegText(std::string("[-") + kHklm + kEntries + "]\r\n");
    for (const auto& [number, provider] : at) {
      // Each packed item starts with the provider path, ended by a NUL, then "TCP/IP" and a NUL.
      // The explicit length of 8 is needed because the literal holds NUL bytes.
      builder.Binary(std::string(kHklm) + kEntries + "\\" + EntryName(number), "PackedCatalogItem",
                     provider + std::string("\0TCP/IP\0", 8));
    }
    // The count is the number of entries, not the highest entry number: entries 1, 3, 4, 9 and 10
    // give 5.
    builder.Dword(std::string(kHklm) + kCatalog, "Num_Catalog_Entries", uint32_t(at.size()));
  }
  // The provider paths of the catalog in entry order, each "name:path".
  std::vector<std::string> CatalogProviders() {
    std::vector<std::string> out;
    // Entries are reported in the order the registry lists the subkeys, so a renumbered catalog
    // shows as shifted names.
    for (const auto& name : modRegistry::RegistryListSubKeys(kHiveLocalMachine, kEntries)) {
      std::string item =
          Value(kHiveLocalMachine, std::string(kEntries) + "\\" + name, "PackedCatalogItem").data;
      // Only the part of the item before its first NUL is kept, which is the provider path.
      out.push_back(name + ":" + item.substr(0, item.find('\0')));
    }
    return out;
  }
};

TEST_F(AutorunRemovalTest, AutostartValuesRunningTheProgramAreRemovedAndListedForRestart) {
  auto builder = BaselineBuilder();
  // evil2.exe shares a prefix with the program, and the Editor value only passes the program as an
  // argument; only values whose command runs the program itself match.
  builder.File(kProgram, "MZ evil")
      .File("C:\\Program Files\\Evil\\evil2.exe", "MZ twin")
      .String(std::string(kHklm) + kMachineRun, "Quoted",
              "\"C:\\Program Files\\Evil\\EVIL.exe\" /silent -start")
      .ExpandString(std::string(kHkcu) + kUserRun + "Once", "Expanded",
                    "C:\\Program Files\\Evil\\evil.exe")
      .String(std::string(kHklm) + "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices",
              "Service", "c:\\program files\\evil\\evil.exe")
      // The file as an argument of another program, and a program beside it, stay.
      .String(std::string(kHklm) + kMachineRun, "Editor",
              "notepad.exe \"C:\\Program Files\\Evil\\evil.exe\"")
      .String(std::string(kHkcu) + kUserRun, "Twin", "C:\\Program Files\\Evil\\evil2.exe");
  Open(builder);

  // Three of the five values match: the quoted one with other case and arguments, the expand
  // string under RunOnce, and the lower-case RunServices one. They are recorded in that order.
  auto records = RegRecords(*modCleanerHelper::KillAutoRunLocationsRegistry(kProgram));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]->RegHive(), kHiveLocalMachine);
  EXPECT_EQ(records[0]->RegValueName(), "Quoted");
  EXPECT_EQ(records[0]->RegValueData(), "\"C:\\Program Files\\Evil\\EVIL.exe\" /silent -start");
  EXPECT_EQ(records[0]->RegValueDataType(), kRegTypeString);
  EXPECT_EQ(records[1]->RegHive(), kHiveCurrentUser);
  EXPECT_EQ(records[1]->RegValueName(), "Expanded");
  EXPECT_EQ(records[1]->RegValueDataType(), kRegTypeExpandString);
  EXPECT_EQ(records[2]->RegValueName(), "Service");

  EXPECT_FALSE(modRegistry::RegistryValueExists(kHiveLocalMachine, kMachineRun, "Quoted"));
  EXPECT_FALSE(modRegistry::RegistryValueExists(kHiveCurrentUser, std::string(kUserRun) + "Once",
                                                "Expanded"));
  EXPECT_TRUE(modRegistry::RegistryValueExists(kHiveLocalMachine, kMachineRun, "Editor"));
  EXPECT_TRUE(modRegistry::RegistryValueExists(kHiveCurrentUser, kUserRun, "Twin"));

  // The two log lines are worded differently. The second carries the key as the cleaner spells it
  // ("SOFTWARE"), not as it is stored ("Software").
  EXPECT_TRUE(Logged("Remove registry value HKEY_LOCAL_MACHINE\\" + std::string(kMachineRun) +
                     " [Quoted=\"C:\\Program Files\\Evil\\EVIL.exe\" /silent -start]"));
  EXPECT_TRUE(
      Logged("Removed registry auto start HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\"
             "Windows\\CurrentVersion\\RunOnce [Expanded=C:\\Program Files\\Evil\\evil.exe]"));
  // Every removed value is also listed for deletion at restart, in the order of the records.
  std::vector<std::string> listed = ListedValues();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], "HKEY_LOCAL_MACHINE\\" + std::string(kMachineRun) + " [Quoted]");
  EXPECT_TRUE(ErrorLogLines().empty());
}

TEST_F(AutorunRemovalTest, StartupShortcutsToTheProgramMoveIntoTheQuarantineFolder) {
  auto builder = BaselineBuilder();
  builder.File(kProgram, "MZ evil").Folder("C:\\q");
  Open(builder);
  // The startup folder paths end with a separator, since file names are appended to them directly.
  const std::string common = modFolderPaths::GetPathStartUpFilesAllUsers();
  const std::string user = modFolderPaths::GetPathStartUpFilesUser();
  ASSERT_FALSE(common.empty());
  ASSERT_FALSE(user.empty());
  // The target differs from the detected path only in case, and it must still match.
  const std::string evilLink = Link("c:\\program files\\evil\\EVIL.EXE");
  machine_->Files().WriteFile(common + "Evil.lnk", evilLink, false);
  machine_->Files().WriteFile(user + "Evil again.lnk", Link(kProgram), false);
  machine_->Files().WriteFile(user + "Notepad.lnk", Link("C:\\WINDOWS\\notepad.exe"), false);
  // A file that only contains the path as text is not a shortcut and stays where it is.
  machine_->Files().WriteFile(user + "readme.txt", kProgram, false);

  auto records = modCleanerHelper::KillAutoRunLocationsFiles(kProgram, "C:\\q\\");
  // The collection is indexed from 1, so Item(1) is the first record: the shortcut in the
  // all-users folder.
  ASSERT_EQ(records->Count(), 2);
  auto first = std::dynamic_pointer_cast<QThreatLocationFile>(records->Item(1));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->OriginalFilePath(), common + "Evil.lnk");
  // The quarantine copy keeps the shortcut's bytes unchanged, under the name the record carries.
  EXPECT_EQ(ReadFile("C:\\q\\" + first->QuarantineFileName()), evilLink);
  EXPECT_FALSE(FileExists(common + "Evil.lnk"));
  EXPECT_FALSE(FileExists(user + "Evil again.lnk"));
  EXPECT_TRUE(FileExists(user + "Notepad.lnk"));
  EXPECT_TRUE(FileExists(user + "readme.txt"));
  EXPECT_TRUE(Logged("Removed auto start file " + common + "Evil.lnk"));
}

TEST_F(AutorunRemovalTest, IniLinesAndHijackedOpenCommandAreTakenOutAndRecorded) {
  auto builder = BaselineBuilder();
  // Both [windows] lines name the program, one in other case and with an argument. Only these
  // lines may go; comments and section headers stay.
  builder.File(kProgram, "MZ evil")
      .File("C:\\WINDOWS\\win.ini",
            "; for 16-bit app support\r\n[windows]\r\nload=C:\\Program Files\\Evil\\evil.exe\r\n"
            "run=c:\\program files\\evil\\EVIL.exe /s\r\n[fonts]\r\n")
      .String(std::string(kHklm) + "SOFTWARE\\Classes\\exefile\\shell\\open\\command", "",
              "\"C:\\Program Files\\Evil\\evil.exe\" \"%1\" %*");
  Open(builder);

  auto records = modCleanerHelper::QuarantineSpecialFileExeParts(kProgram);
  EXPECT_EQ(ReadFile("C:\\WINDOWS\\win.ini"),
            "; for 16-bit app support\r\n[windows]\r\n[fonts]\r\n");
  // The baseline system.ini names no threat file and comes out unchanged.
  EXPECT_EQ(ReadFile("C:\\WINDOWS\\system.ini"),
            "; for 16-bit app support\r\n[boot]\r\nshell=Explorer.exe\r\n[drivers]\r\n");
  // Both lines are kept for restore, not only the last one dropped.
  std::vector<std::string> lines;
  // Ini lines come back as special records of the win.ini type, each carrying the whole removed
  // line in Data1.
  for (const auto& r : *records) {
    if (auto s = std::dynamic_pointer_cast<QThreatLocationSpecial>(r)) {
      EXPECT_EQ(s->QSpecialType(), QSpecialTypeWinIniLine);
      lines.push_back(s->Data1());
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"load=C:\\Program Files\\Evil\\evil.exe",
                                             "run=c:\\program files\\evil\\EVIL.exe /s"}));
  EXPECT_TRUE(Logged("Removed entry run=c:\\program files\\evil\\EVIL.exe /s from " +
                     modFolderPaths::GetWinIniPath()));

  auto open = RegRecords(*records);
  ASSERT_EQ(open.size(), 1u);
  // The open command is stored under HKEY_LOCAL_MACHINE\SOFTWARE\Classes but found through the
  // merged classes view, so it is recorded under HKEY_CLASSES_ROOT with the key relative to it.
  EXPECT_EQ(open[0]->RegHive(), kHiveClassesRoot);
  EXPECT_EQ(open[0]->Regkey(), "exefile\\shell\\open\\command");
  EXPECT_EQ(open[0]->RegValueData(), "\"C:\\Program Files\\Evil\\evil.exe\" \"%1\" %*");
  EXPECT_EQ(open[0]->RegValueDataType(), kRegTypeString);
  // The reset leaves the command without the program: just the "%1" %* arguments.
  EXPECT_EQ(modRegistry::RegistryGetValue(kHiveLocalMachine,
                                          "SOFTWARE\\Classes\\exefile\\shell\\open\\command", "")
                .AsString(),
            "\"%1\" %*");
  EXPECT_TRUE(Logged("Reset HKEY_CLASSES_ROOT\\exefile\\shell\\open\\command"));
  // The log names the classes view, never the machine key with the classes-relative path.
  EXPECT_FALSE(Logged("Reset HKEY_LOCAL_MACHINE\\exefile\\shell\\open\\command"));
}

TEST_F(AutorunRemovalTest, HelperAndToolbarOfTheLibraryGoAsKeySetAndValueAndAreListed) {
  const std::string clsid = std::string(kHklm) + "SOFTWARE\\Classes\\CLSID\\" + kClassId;
  auto builder = BaselineBuilder();
  // The InprocServer32 default value naming the library is what ties the class id to the file.
  // Every hook below is found only through that class id.
  builder.File(kLibrary, "MZ dll")
      .String(clsid + "\\InprocServer32", "", kLibrary)
      .String(std::string(kHklm) + kBhoKey, "", "Evil BHO")
      .Dword(std::string(kHklm) + kBhoKey + "\\Settings", "Flags", 7)
      .Binary(std::string(kHklm) + kToolbarKey, kClassId, std::string("\x01\0\x02", 3))
      .String(std::string(kHklm) + kToolbarKey, "{AAAAAAAA-0000-0000-0000-000000000000}", "")
      .String(std::string(kHkcu) + "Software\\Microsoft\\Internet Explorer\\URLSearchHooks",
              kClassId, "")
      .String(std::string(kHklm) +
                  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ShellServiceObjectDelayLoad",
              "EvilLoader", kClassId)
      .String(std::string(kHklm) + "SOFTWARE\\Classes\\PROTOCOLS\\Filter\\text/evil", "CLSID",
              kClassId);
  Open(builder);

  auto records = RegRecords(*modCleanerHelper::QuarantineCLSIDMods(kLibrary));
  // Filter key set (value, key), helper key set deepest first, then the values.
  std::vector<std::string> got;
  for (const auto& r : records) got.push_back(r->Regkey() + " [" + r->RegValueName() + "]");
  // The filter is found through the merged classes view and recorded there.
  const std::string filter = "PROTOCOLS\\Filter\\text/evil";
  const std::string bho = kBhoKey;
  // Two "[]" records follow each other for the helper key. The first is its default value, the
  // second the record of the key itself; the types checked below tell them apart.
  EXPECT_EQ(
      got,
      (std::vector<std::string>{
          filter + " [CLSID]", filter + " []", bho + "\\Settings [Flags]", bho + "\\Settings []",
          bho + " []", bho + " []", std::string(kToolbarKey) + " [" + kClassId + "]",
          "Software\\Microsoft\\Internet Explorer\\URLSearchHooks [" + std::string(kClassId) + "]",
          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ShellServiceObjectDelayLoad "
          "[EvilLoader]"}));
  // The helper's default value is a value (it has a type); the key record has none.
  EXPECT_EQ(records[4]->RegValueDataType(), kRegTypeString);
  // The default value keeps its string type and its data.
  EXPECT_EQ(records[4]->RegValueData(), "Evil BHO");
  // The record of the key itself has type 0.
  EXPECT_EQ(records[5]->RegValueDataType(), 0);
  EXPECT_EQ(records[6]->RegValueDataType(), kRegTypeBinary);
  // Binary data is recorded as hex text: the bytes 01 00 02 give "010002".
  EXPECT_EQ(records[6]->RegValueData(), "010002");

  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, kBhoKey));
  EXPECT_EQ(records[0]->RegHive(), kHiveClassesRoot);
  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Classes\\" + filter));
  EXPECT_FALSE(modRegistry::RegistryValueExists(kHiveLocalMachine, kToolbarKey, kClassId));
  EXPECT_TRUE(modRegistry::RegistryValueExists(kHiveLocalMachine, kToolbarKey,
                                               "{AAAAAAAA-0000-0000-0000-000000000000}"));
  // The helper key, deleted as a whole, is listed for deletion at restart as a key. The value list
  // holds three entries, the toolbar value first.
  EXPECT_TRUE(ListedKey("HKEY_LOCAL_MACHINE\\" + bho));
  std::vector<std::string> listed = ListedValues();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], "HKEY_LOCAL_MACHINE\\" + std::string(kToolbarKey) + " [" + kClassId + "]");

  const std::string forFile = std::string(" for file ") + kLibrary;
  std::vector<std::string> order;
  for (const auto& line : CleanerLogLines()) {
    // Only the "Removing" lines for this library are kept. There is one per hook, in the order the
    // hooks are processed: filter, helper, toolbar, search hook, delay-load object.
    if (line.rfind("Removing ", 0) == 0 && line.find(forFile) != std::string::npos) {
      order.push_back(line);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "Removing HKEY_CLASSES_ROOT PROTOCOLS\\Filter text/evil (" +
                           std::string(kClassId) + ")" + forFile,
                       "Removing BHO " + std::string(kClassId) + forFile,
                       "Removing IE Toolbar " + std::string(kClassId) + forFile,
                       "Removing IE URLSearchHook " + std::string(kClassId) + forFile,
                       "Removing Protocol ShellServiceObjectDelayLoad EvilLoader" + forFile}));
  EXPECT_TRUE(ErrorLogLines().empty());
}

TEST_F(AutorunRemovalTest, ServiceImagePathInEnvironmentFormMatchesTheFullPath) {
  const std::string service = std::string(kHklm) + "SYSTEM\\CurrentControlSet\\Services\\";
  struct Case {
    const char* imagePath;
    bool expand;
  };
  const Case cases[] = {{"%SystemRoot%\\system32\\evilsvc.exe", true},
                        {"\"%SystemRoot%\\System32\\EVILSVC.EXE\" -k netsvcs", true},
                        {"\\??\\C:\\WINDOWS\\system32\\evilsvc.exe", false},
                        {"C:\\WINDOWS\\system32\\evilsvc.exe /service", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imagePath);
    auto builder = BaselineBuilder();
    builder.File("C:\\WINDOWS\\system32\\evilsvc.exe", "MZ svc");
    // Only the environment forms are stored as expand strings; the others are plain strings.
    if (c.expand) {
      builder.ExpandString(service + "EvilSvc", "ImagePath", c.imagePath);
    } else {
      builder.String(service + "EvilSvc", "ImagePath", c.imagePath);
    }
    Open(builder);
    EXPECT_EQ(modCleanerHelper::IsFileRunningAsService("C:\\WINDOWS\\system32\\evilsvc.exe"),
              "EvilSvc");
    // The baseline machine's Eventlog service has services.exe as its image, so the lookup also
    // works for a registration it did not create.
    EXPECT_EQ(modCleanerHelper::IsFileRunningAsService("C:\\WINDOWS\\system32\\services.exe"),
              "Eventlog");
  }
}

// The service name and the detection may spell a key differently from the registry: the records
// carry the stored spelling, so that restore recreates the same names.
TEST_F(AutorunRemovalTest, RecordedKeysCarryTheirStoredSpelling) {
  auto builder = BaselineBuilder();
  // The service keys are created with mixed case, "RTSvc1" and "LEGACY_RTSVC1", while the lookup
  // below uses "rtsvc1".
  builder.String(std::string(kHklm) + "SYSTEM\\CurrentControlSet\\Services\\RTSvc1", "Start", "2")
      .String(std::string(kHklm) + "SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_RTSVC1\\0000",
              "Service", "RTSvc1")
      .String(std::string(kHklm) + "SOFTWARE\\Mixed Case Co\\Sub", "v", "1");
  Open(builder);
  // Consecutive records of one key collapse to a single entry, so the result is the order in which
  // keys were recorded.
  auto keysOf = [](const QuarantineLocationList& records) {
    std::vector<std::string> keys;
    for (const auto& r : RegRecords(records)) {
      if (keys.empty() || keys.back() != r->Regkey()) keys.push_back(r->Regkey());
    }
    return keys;
  };
  // The 0000 subkey comes before its parent because key sets are recorded deepest first. Every key
  // keeps its stored spelling rather than the spelling of the name passed in.
  EXPECT_EQ(keysOf(*modCleanerHelper::RecordServiceKeys("rtsvc1")),
            (std::vector<std::string>{"SYSTEM\\CurrentControlSet\\Services\\RTSvc1",
                                      "SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_RTSVC1\\0000",
                                      "SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_RTSVC1"}));
  // A top-level key set call records the stored spelling and then deletes the whole key, which the
  // next check confirms.
  EXPECT_EQ(keysOf(*modCleanerHelper::CreateQuarantineRegKeySet(kHiveLocalMachine,
                                                                "software\\MIXED case co", false)),
            (std::vector<std::string>{"SOFTWARE\\Mixed Case Co\\Sub", "SOFTWARE\\Mixed Case Co"}));
  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, "SOFTWARE\\Mixed Case Co"));
}

TEST_F(AutorunRemovalTest, UnregisteringStartsTheToolOnlyForLibraries) {
  auto builder = BaselineBuilder();
  builder.File(kLibrary, "MZ dll").File(kProgram, "MZ exe");
  Open(builder);
  // Counts journal lines that mention the registration tool, ignoring case. Each match adds the
  // bool result as 1.
  auto toolStarts = [&] {
    int n = 0;
    for (const auto& line : JournalLines()) n += Contains(line, "regsvr32", Compare::Text);
    return n;
  };
  // A program is not a library, so both calls return 0 without starting the tool.
  EXPECT_EQ(modCleanerHelper::UnRegisterCOM(kProgram), 0);
  EXPECT_EQ(modCleanerHelper::RegisterCOM(kProgram), 0);
  EXPECT_EQ(toolStarts(), 0);
  // A bare drive and a library that does not exist both return 1, and neither starts the tool.
  EXPECT_EQ(modCleanerHelper::UnRegisterCOM("c:"), 1);
  EXPECT_EQ(modCleanerHelper::UnRegisterCOM("C:\\evil\\missing.dll"), 1);
  EXPECT_EQ(toolStarts(), 0);
  // Only an existing library starts the tool, once.
  EXPECT_EQ(modCleanerHelper::UnRegisterCOM(kLibrary), 0);
  EXPECT_EQ(toolStarts(), 1);
}

// Winsock providers are removed when their library is cleaned.
class WinsockRemovalTest : public AutorunRemovalTest {
 protected:
  // The provider's real path. The catalog stores it in environment form (next line), so matching
  // must expand that form.
  static constexpr char kProvider[] = "C:\\WINDOWS\\system32\\evilsp.dll";
  static constexpr char kStoredProvider[] = "%SystemRoot%\\system32\\evilsp.dll";

  // Writes definitions, adds the provider as a library file of detection 20, starts a clean and
  // quarantines it. The cleaner is returned so its reboot flag can be checked.
  std::shared_ptr<Cleaner> CleanProvider() {
    WriteDefinitions();
    AddFile(*Detect(20), kProvider, ThreatFileTypeDll);
    auto cleaner = StartClean("", detections_);
    EXPECT_EQ(cleaner->QuarantineThreat(20), errNone);
    return cleaner;
  }
};

TEST_F(WinsockRemovalTest, RemovingEntryFiveOfTwelveRenumbersEveryValueAndCounts) {
  auto builder = BaselineBuilder();
  builder.File(kProvider, "MZ lsp");
  std::vector<std::pair<int, std::string>> entries;
  // Only entry 5 names the provider, in its stored environment form; every other entry has its own
  // provider.
  for (int i = 1; i <= 12; ++i) {
    entries.emplace_back(i, i == 5 ? kStoredProvider : "provider" + std::to_string(i) + ".dll");
  }
  Catalog(builder, entries);
  // Entry 7 gets extra values and a subkey, to show that renumbering moves an entry with
  // everything it holds.
  const std::string seventh = std::string(kHklm) + kEntries + "\\" + EntryName(7);
  // The binary value holds NUL bytes and the DWORD has its high bit set, so both must survive the
  // copy exactly.
  builder.Binary(seventh, "ProtocolInfo", std::string("\0\x01\0\xff", 4))
      .Dword(seventh, "Flags", 0x80000001u)
      .String(seventh + "\\Extra", "Note", "kept");
  Open(builder);
  const os::RegValue packedBefore =
      Value(kHiveLocalMachine, std::string(kEntries) + "\\" + EntryName(7), "PackedCatalogItem");

  auto cleaner = CleanProvider();
  std::vector<std::string> expected;
  // Entries 1 to 4 keep their numbers and entries 6 to 12 move down one: provider7.dll ends up as
  // 000000000006.
  for (int i = 1, n = 1; i <= 12; ++i) {
    if (i != 5) expected.push_back(EntryName(n++) + ":provider" + std::to_string(i) + ".dll");
  }
  EXPECT_EQ(CatalogProviders(), expected);
  // The count is written as a DWORD of 11, which is 0b 00 00 00 in little-endian bytes.
  EXPECT_EQ(Value(kHiveLocalMachine, kCatalog, "Num_Catalog_Entries").data,
            std::string("\x0b\0\0\0", 4));
  // The entry that was number 7 is number 6 now, with every value and subkey exact.
  const std::string sixth = std::string(kEntries) + "\\" + EntryName(6);
  os::RegValue packed = Value(kHiveLocalMachine, sixth, "PackedCatalogItem");
  EXPECT_EQ(packed.type, packedBefore.type);
  EXPECT_EQ(packed.data, packedBefore.data);
  os::RegValue info = Value(kHiveLocalMachine, sixth, "ProtocolInfo");
  EXPECT_EQ(info.type, os::kRegBinary);
  EXPECT_EQ(info.data, std::string("\0\x01\0\xff", 4));
  // A DWORD with its high bit set reads back through AsLong as a negative 32-bit value.
  EXPECT_EQ(modRegistry::RegistryGetValue(kHiveLocalMachine, sixth, "Flags").AsLong(),
            static_cast<int32_t>(0x80000001u));
  EXPECT_EQ(modRegistry::RegistryGetValue(kHiveLocalMachine, sixth + "\\Extra", "Note").AsString(),
            "kept");
  // Changing the Winsock catalog sets the cleaner's reboot flag.
  EXPECT_TRUE(cleaner->IsRebootRequired());
  EXPECT_TRUE(Logged(std::string("Removed all related Winsock LSP handler for ") + kProvider));
  EXPECT_TRUE(ErrorLogLines().empty());
}

TEST_F(WinsockRemovalTest, RenumberingClosesGapsAndLeavesOtherCatalogsAlone) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> before;
    std::vector<std::string> after;
    bool removed;
  };
  // In the first case, entries 3 and 10 both name the provider, one in environment form and one as
  // a full path. Both go, and a, b and c become 1, 2 and 3 with a count of 3. In the second case
  // the catalog is left as it was: the gap stays, the count stays 2 and no reboot is needed.
  const Case cases[] = {
      {"gaps before and after the provider",
       {{1, "a.dll"}, {3, kStoredProvider}, {4, "b.dll"}, {9, "c.dll"}, {10, kProvider}},
       {EntryName(1) + ":a.dll", EntryName(2) + ":b.dll", EntryName(3) + ":c.dll"},
       true},
      {"provider not in the catalog",
       {{1, "a.dll"}, {3, "b.dll"}},
       {EntryName(1) + ":a.dll", EntryName(3) + ":b.dll"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a fresh detection list, so detection 20 holds only this case's file.
    detections_ = std::make_shared<DetectedThreatCollection>();
    auto builder = BaselineBuilder();
    builder.File(kProvider, "MZ lsp");
    Catalog(builder, c.before);
    Open(builder);
    auto cleaner = CleanProvider();
    EXPECT_EQ(CatalogProviders(), c.after);
    int32_t count =
        modRegistry::RegistryGetValue(kHiveLocalMachine, kCatalog, "Num_Catalog_Entries").AsLong();
    EXPECT_EQ(count, static_cast<int32_t>(c.removed ? c.after.size() : c.before.size()));
    EXPECT_EQ(cleaner->IsRebootRequired(), c.removed);
  }
}

// What a clean takes from the autostart, startup folder, win.ini and browser, a restore gives
// back.
class AutorunRoundTripTest : public AutorunRemovalTest {
 protected:
  // Every file and folder of drive C outside the engine folder, with its bytes.
  std::map<std::string, std::string> DriveTree() {
    std::map<std::string, std::string> tree;
    // Files under the test engine folder are left out below, so only the machine's own files are
    // compared.
    auto all = modKVFileExplorer::FilesListDeep("C:\\", true, false);
    for (const Variant& item : all->Items()) {
      std::string path = item.AsString();
      if (StartsWithNoCase(path, kTestEngineFolder)) continue;
      // Paths are lower-cased so the comparison ignores case, and folders are marked "<folder>"
      // instead of holding bytes.
      tree[LCase(path)] = FolderExists(path) ? "<folder>" : ReadFile(path);
    }
    return tree;
  }
  // The registry export without the product's own key.
  std::string RegistryExport() {
    std::string out;
    bool skip = false;
    // Each section header line decides the skip state until the next header, so the values of the
    // product's key are dropped together with its header.
    for (const auto& line : Split(machine_->Registry().ExportAll(), "\r\n")) {
      if (!line.empty() && line[0] == '[')
        skip = Contains(line, kProductRegistryKey, Compare::Text);
      if (!skip) out += line + "\n";
    }
    return out;
  }
};

TEST_F(AutorunRoundTripTest, CleanThenRestoreGivesBackEveryHook) {
  const std::string exe = "C:\\evil\\evil.exe";
  auto builder = BaselineBuilder();
  // One hook of each kind: a Run value with arguments, a win.ini line, the class registration and
  // a helper key with two values. The startup shortcut is added after Open.
  builder.File(exe, "MZ evil")
      .File(kLibrary, "MZ dll")
      .String(std::string(kHkcu) + kUserRun, "Evil", "\"C:\\evil\\evil.exe\" -boot")
      .File("C:\\WINDOWS\\win.ini",
            "; for 16-bit app support\r\n[fonts]\r\n[extensions]\r\nrun=c:\\evil\\evil.exe\r\n")
      .String(std::string(kHklm) + "SOFTWARE\\Classes\\CLSID\\" + kClassId + "\\InprocServer32", "",
              kLibrary)
      .String(std::string(kHklm) + kBhoKey, "", "Evil BHO")
      .Dword(std::string(kHklm) + kBhoKey, "NoExplorer", 1);
  Open(builder);
  machine_->Files().WriteFile(modFolderPaths::GetPathStartUpFilesUser() + "evil.lnk", Link(exe),
                              false);
  // Both snapshots are taken before definitions are written and the clean starts, so they hold
  // only the machine's hooks.
  const auto treeBefore = DriveTree();
  const std::string registryBefore = RegistryExport();

  WriteDefinitions();
  // One detection holds both the program and the library, so one quarantine takes every hook and
  // one restore must give all of them back.
  auto d = Detect(10);
  AddFile(*d, exe);
  AddFile(*d, kLibrary);
  auto cleaner = StartClean("", detections_);
  ASSERT_EQ(cleaner->QuarantineThreat(10), errNone);
  EXPECT_FALSE(modRegistry::RegistryValueExists(kHiveCurrentUser, kUserRun, "Evil"));
  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, kBhoKey));
  EXPECT_FALSE(FileExists(modFolderPaths::GetPathStartUpFilesUser() + "evil.lnk"));
  EXPECT_FALSE(Contains(ReadFile("C:\\WINDOWS\\win.ini"), "evil", Compare::Text));
  EXPECT_NE(RegistryExport(), registryBefore);

  Quarantine quarantine;
  // Restore works on the quarantine's own id, looked up from threat id 10.
  ASSERT_EQ(quarantine.RestoreThreat(quarantine.GetQuarantineThreatIDFromThreatID(10)), errNone);
  // After restore the registry export matches exactly, the helper key's values and the Run value
  // with its arguments included.
  EXPECT_EQ(RegistryExport(), registryBefore);
  // Restore puts an ini line back at the end of the file, after an empty line.
  auto treeAfter = DriveTree();
  EXPECT_EQ(
      treeAfter.at("c:\\windows\\win.ini"),
      "; for 16-bit app support\r\n[fonts]\r\n[extensions]\r\n\r\nrun=c:\\evil\\evil.exe\r\n");
  // The one expected difference, in win.ini, is swapped for its old content, so every other file
  // must match byte for byte.
  treeAfter["c:\\windows\\win.ini"] = treeBefore.at("c:\\windows\\win.ini");
  EXPECT_EQ(treeAfter, treeBefore);
  EXPECT_TRUE(ErrorLogLines().empty());
}

}  // namespace
}  // namespace vornex::testing
