// Custom removal scripts: the phases and switches, the file-line, trusted-zone and registry
// commands, downloading a script (and the sources it may come from), a script run by the
// quarantine procedure, and the kept-class report.
#include "clean/custom_scripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clean/clean_test_fixture.h"
#include "clean/file_lines.h"
#include "history/settings.h"
#include "platform/md5.h"
#include "platform/os/host_io.h"
#include "platform/registry.h"
#include "quarantine/quarantine.h"
#include "store/data_manager.h"
#include "store/update_library.h"
#ifndef _WIN32
#include "tests/loopback_http_server.h"
#endif

namespace vornex::testing {
namespace {

using modCleanerHelper::RunCustomScript;
using modCleanerHelper::RunCustomScriptWithDownload;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The hosts file that the -HostFileRemove command edits; every test starts from kHostsContent in
// it.
constexpr char kHosts[] = "C:\\WINDOWS\\system32\\drivers\\etc\\hosts";
// The content holds a blank line, a padded line and a stray "x" line. The expected results show
// that a removal rewrites the file without the blank and "x" lines and with the padding trimmed,
// while an empty argument leaves the file byte for byte.
constexpr char kHostsContent[] =
    "127.0.0.1 localhost\r\n\r\n   127.0.0.1 ads.example   \r\n127.0.0.1 track.example\r\n"
    "x\r\n  127.0.0.1 keep.example\r\n";
constexpr char kSystemIni[] = "C:\\WINDOWS\\system.ini";
constexpr char kWinIni[] = "C:\\WINDOWS\\win.ini";
constexpr char kDomains[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains";
// The machine key that the -AddRegistrySetting lines of the tests write into, read back through
// Value.
constexpr char kEvilKey[] = "SOFTWARE\\Evil Co";

// Each test starts from the baseline machine of CleanTest plus the files and trusted-zone domains
// below, so expected results can be spelled out in full.
class CustomScriptTest : public CleanTest {
 protected:
  void SetUp() override {
    auto builder = BaselineBuilder();
    // system.ini carries a harmless shell line and a hijacked one, so a removal by value leaves
    // one. Of the three domains, two contain "evil.example" ignoring case, and one of those has a
    // subkey, so removing it must take the whole tree.
    builder.File(kHosts, kHostsContent)
        .File(kSystemIni, "[boot]\r\nshell=Explorer.exe\r\nshell=evil.exe\r\n")
        .File(kWinIni, "[windows]\r\nload=evil.exe\r\nrun=\r\n")
        .Dword(std::string("HKEY_CURRENT_USER\\") + kDomains + "\\evil.example", "http", 2)
        .Dword(std::string("HKEY_CURRENT_USER\\") + kDomains + "\\EVIL.example.net\\www", "*", 2)
        .Dword(std::string("HKEY_CURRENT_USER\\") + kDomains + "\\good.example", "http", 2);
    Open(builder);
  }
  // Subkey names of the trusted zone, in the registry layer's order; there are three while nothing
  // is removed.
  std::vector<std::string> Domains() {
    std::vector<std::string> names;
    for (const auto& name : modRegistry::RegistryListSubKeys(kHiveCurrentUser, kDomains)) {
      names.push_back(name);
    }
    return names;
  }
  // A value missing under kEvilKey reads as "", which the tests take as "not written".
  static std::string Value(std::string_view name) {
    return modRegistry::RegistryGetValueText(kHiveLocalMachine, kEvilKey, name);
  }
  // The engine folder's names that look like a temporary script (30-character identifiers).
  std::vector<std::string> TemporaryScripts() {
    std::vector<std::string> names;
    for (auto& name : EngineFolderNames("")) {
      // Only names of exactly 30 characters with no dot count, so ordinary engine files are left
      // out.
      if (name.size() == 30 && name.find('.') == std::string::npos) names.push_back(name);
    }
    return names;
  }
  // A host file of the test's own folder, as a file:// address. The folder is named "http" by
  // default, so that the address carries the text a script address must contain.
  std::string HostScript(std::string_view body, std::string_view folderName = "http") {
    // The file goes to the host's own file system through the host I/O, not to machine_. Only a
    // download that read the host file could act on it.
    std::filesystem::path folder = dir_.Path() / folderName;
    std::filesystem::create_directories(folder);
    std::error_code ec;
    EXPECT_TRUE(os::AtomicWriteHostFile(folder / "script.txt", body, ec)) << ec.message();
    return "file://" + (folder / "script.txt").string();
  }
};

// One script runs in each phase. A line runs only when it holds the phase and its switch together,
// compared ignoring case, so "post -hostfileremove" runs in POST and the last line, which has no
// phase, never runs.
TEST_F(CustomScriptTest, ALineRunsOnlyInItsOwnPhaseWhateverTheCase) {
  const std::string script =
      "PRE -HostFileRemove ads.example\r\n"
      "post -hostfileremove TRACK.example\r\n"
      "Pre -SystemIniRemove evil.exe\r\n"
      "POST -WinIniRemove evil.exe\r\n"
      "POST -RemoveTrustedZone evil.example\r\n"
      "PRE -AddRegistrySetting HKEY_LOCAL_MACHINE|SOFTWARE\\Evil Co|pre|1|REG_SZ\r\n"
      "POST -AddRegistrySetting HKEY_LOCAL_MACHINE|SOFTWARE\\Evil Co|post|2|REG_SZ\r\n"
      "-HostFileRemove keep.example\r\n";

  // In POST, TRACK.example leaves the hosts file, load=evil.exe leaves win.ini, both domains
  // containing evil.example go, and post=2 is written; the PRE lines leave system.ini and the
  // value pre untouched.
  EXPECT_EQ(RunCustomScript("POST", script), errNone);
  EXPECT_EQ(ReadFile(kHosts),
            "127.0.0.1 localhost\r\n127.0.0.1 ads.example\r\n127.0.0.1 keep.example\r\n");
  EXPECT_EQ(ReadFile(kSystemIni), "[boot]\r\nshell=Explorer.exe\r\nshell=evil.exe\r\n");
  EXPECT_EQ(ReadFile(kWinIni), "[windows]\r\nrun=\r\n");
  EXPECT_THAT(Domains(), ElementsAre("good.example"));
  EXPECT_EQ(Value("pre"), "");
  EXPECT_EQ(Value("post"), "2");

  // PRE then removes ads.example and the shell=evil.exe line and writes pre=1; keep.example stays
  // because its line never matches a marker.
  EXPECT_EQ(RunCustomScript("PRE", script), errNone);
  EXPECT_EQ(ReadFile(kHosts), "127.0.0.1 localhost\r\n127.0.0.1 keep.example\r\n");
  EXPECT_EQ(ReadFile(kSystemIni), "[boot]\r\nshell=Explorer.exe\r\n");
  EXPECT_EQ(Value("pre"), "1");
  // The logged host names keep the argument's own case.
  EXPECT_TRUE(Logged("Restore host file host ads.example"));
  EXPECT_TRUE(Logged("Restore host file host TRACK.example"));
  EXPECT_TRUE(Logged("Remove trusted zone evil.example"));
  // No command failed, so nothing reached the error log.
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

// The argument is the line without its own command: another command on the line stays in it.
TEST_F(CustomScriptTest, EveryOccurrenceOfTheCommandLeavesTheArgumentAndOneLineMayRunTwo) {
  // The first line holds its marker twice; Replace drops both, and trimming leaves "ads.example".
  // On the second line the commands run in table order: RestoreIEURLSettings first, then
  // RemoveTrustedZone with only its own marker removed.
  EXPECT_EQ(RunCustomScript("PRE",
                            "  PRE -HostFileRemove ads.example PRE -HostFileRemove  \r\n"
                            "PRE -RestoreIEURLSettings PRE -RemoveTrustedZone evil.example\r\n"),
            errNone);
  EXPECT_EQ(ReadFile(kHosts),
            "127.0.0.1 localhost\r\n127.0.0.1 track.example\r\n127.0.0.1 keep.example\r\n");
  EXPECT_TRUE(Logged("Restore IE URL settings"));
  // The zone argument still holds the other command and a double blank, so it matches no domain
  // and all three domains remain.
  EXPECT_TRUE(Logged("Remove trusted zone PRE -RestoreIEURLSettings  evil.example"));
  EXPECT_EQ(Domains().size(), 3u);
}

TEST_F(CustomScriptTest, BlankScriptsFailAndAnEmptyZoneNameRemovesNothing) {
  // Trimmed, these are 0, 0 and 1 characters long, all below the minimum of 2, so no line runs.
  for (const char* script : {"", "  ", " x "}) {
    EXPECT_EQ(RunCustomScript("PRE", script), errCustomScriptFailedScriptBlank) << script;
  }
  // Both arguments are empty: the zone command logs and returns before listing domains, and the
  // host command leaves the file as it was. The last line needs no trailing CR LF.
  EXPECT_EQ(RunCustomScript("PRE", "PRE -RemoveTrustedZone\r\nPRE -HostFileRemove  "), errNone);
  EXPECT_EQ(Domains().size(), 3u);
  EXPECT_EQ(ReadFile(kHosts), kHostsContent);
}

TEST_F(CustomScriptTest, ARegistrySettingNeedsFiveFieldsAKnownHiveAndAType) {
  // One argument per case; type 0 means no value may exist afterwards.
  struct Case {
    const char* argument;
    const char* name;
    int32_t type;  // 0: nothing written
    const char* text;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE|SOFTWARE\\Evil Co|sz|some text|REG_SZ", "sz", kRegTypeString,
       "some text"},
      {"hkey_local_machine|SOFTWARE\\Evil Co|dword|1000|reg_dword", "dword", kRegTypeDword, "1000"},
      {"HKEY_LOCAL_MACHINE|SOFTWARE\\Evil Co|expand|%windir%\\x|REG_SZ_EX", "expand",
       kRegTypeExpandString, "%windir%\\x"},
      {"HKEY_LOCAL_MACHINE|SOFTWARE\\Evil Co|binary|0AFF00|REG_BINARY", "binary", kRegTypeBinary,
       "0AFF00"},
      {"HKEY_LOCAL_MACHINE|SOFTWARE\\Evil Co|four|REG_SZ", "four", 0, ""},
      {"HKEY_LOCAL_MACHINE|SOFTWARE\\Evil Co|six|x|REG_SZ|extra", "six", 0, ""},
      {"HKEY_LOCAL_MACHINE SOFTWARE\\Evil Co none", "none", 0, ""},
      {"HKLM|SOFTWARE\\Evil Co|hive|x|REG_SZ", "hive", 0, ""},
      {"HKEY_LOCAL_MACHINE|SOFTWARE\\Evil Co|multi|x|REG_MULTI_SZ", "multi", 0, ""},
      {"HKEY_LOCAL_MACHINE|SOFTWARE\\Evil Co|nothex|xyz|REG_BINARY", "nothex", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    // Every case answers errNone: a rejected argument is dropped without an error.
    EXPECT_EQ(RunCustomScript("POST", std::string("POST -AddRegistrySetting ") + c.argument),
              errNone);
    EXPECT_EQ(modRegistry::RegistryValueExists(kHiveLocalMachine, kEvilKey, c.name), c.type != 0);
    if (c.type == 0) continue;
    os::RegValue value;
    // The stored type is read straight from machine_, since the text alone would not tell a string
    // from an expandable string.
    ASSERT_EQ(machine_->Reg().QueryValue(static_cast<uint32_t>(kHiveLocalMachine), kEvilKey, c.name,
                                         value),
              os::kErrorSuccess);
    EXPECT_EQ(static_cast<int32_t>(value.type), c.type);
    // The binary value reads back as the same hexadecimal pairs it was given.
    EXPECT_EQ(Value(c.name), c.text);
  }
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST_F(CustomScriptTest, MissingHostsAndIniFilesAreSkipped) {
  // With the three files gone, the commands must neither create them nor log an error.
  for (const char* path : {kHosts, kSystemIni, kWinIni}) {
    ASSERT_EQ(machine_->Files().DeleteFile(path), os::kErrorSuccess);
  }
  EXPECT_EQ(RunCustomScript(
                "PRE", "PRE -HostFileRemove a\r\nPRE -SystemIniRemove b\r\nPRE -WinIniRemove c"),
            errNone);
  for (const char* path : {kHosts, kSystemIni, kWinIni}) EXPECT_FALSE(FileExists(path)) << path;
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

// ----- Downloaded scripts ----------------------------------------------------------------------

TEST_F(CustomScriptTest, AnAddressWithoutHttpIsRefusedBeforeAnyDownload) {
  // The folder "plain" keeps "http" out of the address, so it fails the first test just as the
  // empty and blank addresses do.
  std::string withoutMark = HostScript("PRE -HostFileRemove ads.example", "plain");
  for (const std::string& address : {std::string(""), std::string("   "), withoutMark}) {
    EXPECT_EQ(RunCustomScriptWithDownload("PRE", address), errCustomScriptFailedDownloadURLBlank)
        << address;
  }
  EXPECT_EQ(ReadFile(kHosts), kHostsContent);
  // These addresses are refused before RequireTrustedScriptSource and the download, so no download
  // reaches the journal.
  for (const auto& line : JournalLines()) EXPECT_FALSE(line.starts_with("download")) << line;
}

TEST_F(CustomScriptTest, AFetchedScriptRunsAndItsTemporaryFileGoes) {
#ifdef _WIN32
  GTEST_SKIP() << "the loopback HTTP server of tests/ is POSIX sockets";
#else
  modSettings::Save(modCleanerHelper::kAllowInsecureScriptDownloadSetting, "1");
  LoopbackHttpServer server("PRE -HostFileRemove ads.example\r\nPOST -HostFileRemove keep\r\n");
  // The blanks around the address are trimmed. Only the PRE line runs, so keep.example stays.
  EXPECT_EQ(RunCustomScriptWithDownload("PRE", "  " + server.Url() + "  "), errNone);
  EXPECT_EQ(ReadFile(kHosts),
            "127.0.0.1 localhost\r\n127.0.0.1 track.example\r\n127.0.0.1 keep.example\r\n");
  // The temporary file is deleted after the run.
  EXPECT_THAT(TemporaryScripts(), IsEmpty());

  // Nothing fetched, and a fetched blank script: both fail, and leave nothing behind.
  EXPECT_EQ(RunCustomScriptWithDownload("PRE", server.Url() + ".gone"),
            errCustomScriptFailedDownloadDataBlank);
  // A fetched script of one blank passes the download and then fails as blank in RunCustomScript.
  // Its temporary file goes all the same, because the deletion comes after the trap.
  LoopbackHttpServer blank(" ");
  EXPECT_EQ(RunCustomScriptWithDownload("PRE", blank.Url()), errCustomScriptFailedScriptBlank);
  EXPECT_THAT(TemporaryScripts(), IsEmpty());
#endif
}

// Only https:// is fetched, plain http:// with the setting; a file:// address (even one that
// names an existing host file, and even with the setting) and any other scheme never are.
TEST_F(CustomScriptTest, PlainHttpIsFetchedOnlyWithTheSettingAndOtherSchemesNever) {
#ifdef _WIN32
  GTEST_SKIP() << "the loopback HTTP server of tests/ is POSIX sockets";
#else
  LoopbackHttpServer server("POST -HostFileRemove ads.example\r\n");
  std::string hostFile = HostScript("POST -HostFileRemove ads.example\r\n");
  // Only the exact text "1" enables plain http. The empty text, "0" and "yes" each throw a refusal
  // inside the trap, so the result stays DataBlank.
  for (const char* setting : {"", "0", "yes"}) {
    SCOPED_TRACE(setting);
    modSettings::Save(modCleanerHelper::kAllowInsecureScriptDownloadSetting, setting);
    EXPECT_EQ(RunCustomScriptWithDownload("POST", server.Url()),
              errCustomScriptFailedDownloadDataBlank);
  }
  modSettings::Save(modCleanerHelper::kAllowInsecureScriptDownloadSetting, "1");
  for (const std::string& address :
       {hostFile, "FILE" + hostFile.substr(4), std::string("ftp://http.example/script.txt")}) {
    EXPECT_EQ(RunCustomScriptWithDownload("POST", address), errCustomScriptFailedDownloadDataBlank)
        << address;
  }
  EXPECT_EQ(server.Requests(), 0);
  EXPECT_EQ(ReadFile(kHosts), kHostsContent);
  for (const auto& line : JournalLines()) EXPECT_FALSE(line.starts_with("download")) << line;
  auto refusals = ErrorLogLines();
  // Three refused settings and three refused schemes give six logged errors.
  ASSERT_EQ(refusals.size(), 6u);
  // Each refusal names neither the loopback host nor the test folder.
  for (const auto& line : refusals) {
    EXPECT_NE(line.find("refused"), std::string::npos) << line;
    EXPECT_EQ(line.find("127.0.0.1"), std::string::npos) << line;
    EXPECT_EQ(line.find(dir_.Path().string()), std::string::npos) << line;
  }

  // With the setting back to "1", the same server is fetched, with one request for the one fetch.
  EXPECT_EQ(RunCustomScriptWithDownload("POST", server.Url()), errNone);
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_EQ(ReadFile(kHosts),
            "127.0.0.1 localhost\r\n127.0.0.1 track.example\r\n127.0.0.1 keep.example\r\n");
  EXPECT_THAT(TemporaryScripts(), IsEmpty());
#endif
}

// ----- The quarantine procedure runs the scripts
// --------------------------------------------------

TEST_F(CustomScriptTest, QuarantineRunsThePreScriptBeforeAndThePostScriptAfterRemoval) {
  // Both threats list this executable, so whether it survives a removal shows which threat's
  // procedure ran.
  constexpr char kProgram[] = "C:\\WINDOWS\\system32\\evil.exe";
  // T40 has a PRE and a POST line; T41 has its own lines for the other host name and domain.
  constexpr char kCatalog[] = R"({"Version": "1.0", "Threats": {
    "T40": {"TN": "Scripted", "C": "hijacker", "CQ": true, "CRT": 5,
            "CD": "PRE -HostFileRemove ads.example\r\nPOST -RemoveTrustedZone evil.example"},
    "T41": {"TN": "Script Only", "C": "hijacker", "CQ": true, "CRT": 7,
            "CD": "PRE -HostFileRemove track.example\r\nPOST -RemoveTrustedZone good.example"}}})";
  ASSERT_EQ(machine_->Files().WriteFile(kProgram, "MZ evil", false), os::kErrorSuccess);
  WriteDataFile(kThreatDataFileName, *Tree(kCatalog));
  WriteDataFile(kScanDataFileName, *Tree(kNoScanLocations));
  AddFile(*Detect(40), kProgram, ThreatFileTypeExe);
  AddFile(*Detect(41), kProgram, ThreatFileTypeExe);
  auto cleaner = StartClean("S", detections_);

  // The script alone removes a "script only" threat: its file stays, its POST line never runs.
  EXPECT_EQ(cleaner->QuarantineThreat(41), errNone);
  EXPECT_TRUE(FileExists(kProgram));
  // T41's PRE line removed track.example. Its POST line would have removed good.example, so all
  // three domains still stand.
  EXPECT_EQ(ReadFile(kHosts),
            "127.0.0.1 localhost\r\n127.0.0.1 ads.example\r\n127.0.0.1 keep.example\r\n");
  EXPECT_EQ(Domains().size(), 3u);

  // T40 runs its PRE line, removes the file, and then its POST line removes both evil.example
  // domains.
  EXPECT_EQ(cleaner->QuarantineThreat(40), errNone);
  EXPECT_FALSE(FileExists(kProgram));
  EXPECT_EQ(ReadFile(kHosts), "127.0.0.1 localhost\r\n127.0.0.1 keep.example\r\n");
  EXPECT_THAT(Domains(), ElementsAre("good.example"));

  std::vector<std::string> wanted = {
      "Running custom cleaner script", "Restore host file host ads.example",
      "Running custom removal script", "Remove trusted zone evil.example"};
  std::vector<std::string> seen;
  // Only the log lines of interest are kept, in the order they were logged.
  for (const auto& line : CleanerLogLines()) {
    for (const auto& w : wanted) {
      if (line == w) seen.push_back(line);
    }
  }
  // Threat 41 logs the first line once before threat 40 logs all four in order.
  EXPECT_THAT(seen, ElementsAre(wanted[0], wanted[0], wanted[1], wanted[2], wanted[3]));
  // Neither script run failed.
  EXPECT_FALSE(Logged("Error running custom cleaner script"));
  EXPECT_FALSE(Logged("Running custom removal script failed"));
}

// A download-only script is the threat's whole removal: when it cannot be fetched (a file://
// address is never fetched) or fails, nothing is removed, stored, destroyed or marked, and the
// clean answers the script's error; when it runs, the threat is quarantined by it alone.
TEST_F(CustomScriptTest, ADownloadOnlyScriptThatFailsLeavesTheThreatNotQuarantined) {
#ifdef _WIN32
  GTEST_SKIP() << "the loopback HTTP server of tests/ is POSIX sockets";
#else
  constexpr char kProgram[] = "C:\\WINDOWS\\system32\\evil.exe";
  ASSERT_EQ(machine_->Files().WriteFile(kProgram, "MZ evil", false), os::kErrorSuccess);
  WriteDataFile(kScanDataFileName, *Tree(kNoScanLocations));
  modSettings::Save(modCleanerHelper::kAllowInsecureScriptDownloadSetting, "1");
  LoopbackHttpServer server("PRE -HostFileRemove ads.example\r\n");
  LoopbackHttpServer blank(" ");
  // The catalog is rewritten with the address as T42's script, and a fresh clean starts over a
  // fresh detection collection, so each case starts unmarked.
  auto clean = [&](const std::string& address) {
    WriteDataFile(kThreatDataFileName,
                  *Tree(R"({"Version": "1.0", "Threats": {"T42": {"TN": "Fetched", "C": "hijacker",
                        "CQ": true, "CRT": 6, "CD": ")" +
                        address + "\"}}}"));
    detections_ = std::make_shared<DetectedThreatCollection>();
    auto detection = Detect(42);
    AddFile(*detection, kProgram, ThreatFileTypeExe);
    return std::make_pair(StartClean("S", detections_), detection);
  };
  struct Failure {
    std::string address;
    enCleanerErrors result;
  };
  const Failure failures[] = {
      {HostScript("PRE -HostFileRemove ads.example\r\n"), errCustomScriptFailedDownloadDataBlank},
      {server.Url() + ".gone", errCustomScriptFailedDownloadDataBlank},
      {blank.Url(), errCustomScriptFailedScriptBlank}};
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.address);
    auto [cleaner, detection] = clean(failure.address);
    // Both the quarantine path and the destroy path answer the script's error.
    EXPECT_EQ(cleaner->QuarantineThreat(42), failure.result);
    EXPECT_EQ(cleaner->DestroyThreat(42), failure.result);
    EXPECT_TRUE(FileExists(kProgram));
    EXPECT_EQ(Quarantine().Count(), 0);
    EXPECT_EQ(detection->DetectedThreatAction(), DetectedThreatActionNone);
    EXPECT_EQ(sink_->Count("finish:"), 0);
    std::vector<std::string> threatFolders;
    // The quarantine folder is listed: a failed removal may leave no threat folder there.
    machine_->Files().Find(cleaner->QuarantinePath() + "*", [&](const os::FindData& f) {
      if (f.name != "." && f.name != "..") threatFolders.push_back(f.name);
      return true;
    });
    EXPECT_THAT(threatFolders, IsEmpty());
    // This clean ends before the next case starts its own.
    cleaner->UninitializeClean();
  }
  EXPECT_EQ(ReadFile(kHosts), kHostsContent);
  EXPECT_TRUE(Logged("Error downloading and running custom cleaner script"));

  // The fetched script is the whole removal: the file stays, yet the threat is quarantined and
  // marked, and its PRE line removed ads.example.
  auto [cleaner, detection] = clean(server.Url());
  EXPECT_EQ(cleaner->QuarantineThreat(42), errNone);
  EXPECT_TRUE(FileExists(kProgram));
  EXPECT_EQ(Quarantine().Count(), 1);
  EXPECT_EQ(detection->DetectedThreatAction(), DetectedThreatActionQuarantined);
  EXPECT_EQ(ReadFile(kHosts),
            "127.0.0.1 localhost\r\n127.0.0.1 track.example\r\n127.0.0.1 keep.example\r\n");
#endif
}

// ----- The kept-class report ------------------------------------------------------------------

class RecordingLibrary : public os::AutomationObject {
 public:
  // The library keeps a reference to the caller's vector, which must outlive every library the
  // factory creates.
  explicit RecordingLibrary(std::vector<std::vector<std::string>>& calls) : calls_(calls) {}
  // Each call is recorded as the method name followed by every argument as text, and answers an
  // empty Variant.
  Variant Invoke(std::string_view method, std::vector<Variant>& args) override {
    std::vector<std::string> call{std::string(method)};
    for (const auto& arg : args) call.push_back(arg.AsString());
    calls_.push_back(std::move(call));
    return Variant();
  }

 private:
  std::vector<std::vector<std::string>>& calls_;
};

TEST_F(CustomScriptTest, AKeptClassOfOtherSoftwareIsReportedOnlyWithTheOptIn) {
  constexpr char kClsid[] = "{11111111-2222-3333-4444-555555555555}";
  constexpr char kServer[] = "C:\\WINDOWS\\system32\\shared.dll";
  // In HKLM this key, lower-cased and without "software\classes\", starts with "clsid\", so it
  // counts as a class registration.
  const std::string classKey = std::string("SOFTWARE\\Classes\\CLSID\\") + kClsid;
  ASSERT_EQ(machine_->Files().WriteFile(kServer, "MZ shared", false), os::kErrorSuccess);
  // This is the server file the class lookup is expected to find under InprocServer32.
  modRegistry::RegistrySetValue(kHiveLocalMachine, classKey + "\\InprocServer32", "",
                                Variant(kServer), kRegTypeString);
  std::vector<std::vector<std::string>> calls;
  // From here, CreateObject of the update library's ProgId returns a recorder of every call.
  machine_->Sh().RegisterClass(std::string(kUpdateLibraryProgId),
                               [&calls] { return std::make_shared<RecordingLibrary>(calls); });
  auto other = Detect(40);
  AddFile(*other, "C:\\WINDOWS\\system32\\evil.dll");
  auto keep = [&](const DetectedThreat& d) {
    return modCleanerHelper::KeepCLSIDRegistryLocation(40, d, kHiveLocalMachine, classKey, "", "");
  };

  // evil.dll differs from shared.dll in name and digest, so the class is kept; feedback is off, so
  // nothing is reported.
  EXPECT_TRUE(keep(*other));
  EXPECT_THAT(calls, IsEmpty());

  // The SystemFeedback value becomes "1"; from here on, a kept class is reported.
  modRegistry::RegistrySetValue(kHiveLocalMachine, "SOFTWARE\\Tessaly Software\\Vornex",
                                "SystemFeedback", Variant("1"), kRegTypeString);
  auto owner = Detect(41);
  AddFile(*owner, kServer);
  // The owner lists shared.dll itself, so the name matches, the registration may go, and no report
  // is sent.
  EXPECT_FALSE(keep(*owner));
  EXPECT_THAT(calls, IsEmpty());

  modSettings::Save(kDefinitionsAccessCodeSetting, "site-code");
  // A kept class now sends AuthCode with the access code, then ReportKeptClass.
  EXPECT_TRUE(keep(*other));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_THAT(calls[0], ElementsAre("AuthCode", "site-code"));
  std::string path = LCase(kServer);
  // The path arrives in lower case. Version and publisher are empty for this file, "9" is the
  // length of "MZ shared", and "40" is the threat ID.
  EXPECT_THAT(calls[1], ElementsAre("ReportKeptClass", modMD5::MD5File(path), path, "", "",
                                    "shared.dll", "9", "40"));

  // Without the library the registration is kept all the same; the failure is logged.
  machine_->Sh().RegisterClass(std::string(kUpdateLibraryProgId), [] { return nullptr; });
  EXPECT_TRUE(keep(*other));
  auto errors = ErrorLogLines();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("KeepCLSIDRegistryLocation"), std::string::npos);
  // The single logged error names the method but not the access code.
  EXPECT_EQ(errors[0].find("site-code"), std::string::npos);
}

}  // namespace
}  // namespace vornex::testing
