// Hostile machines: names full of markup and wildcard-like characters, non-ASCII and 250-character
// names, 60-level-deep folders, link loops and links out of the drive, unreadable files, files
// that vanish while the walk runs, registry values of every type and of 1 MB, and a Winsock
// catalog with gaps. Every scan and clean completes, the report parses as XML, nothing outside
// the drive folder changes, and a restore gives back what the clean took.
#include <expat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "clean/clean_test_fixture.h"
#include "engine/product.h"
#include "platform/emulated/machine_json.h"
#include "platform/emulated/registry.h"
#include "platform/md5.h"
#include "platform/registry.h"
#include "quarantine/quarantine.h"
#include "quarantine/registry_value_record.h"
#include "scan/scan.h"
#include "scan/scanner.h"
#include "scan/scanner_test_fixture.h"
#include "store/data_manager.h"
#include "tests/machine_snapshot.h"

namespace vornex::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kCatalog[] = R"({"Version": "1.0", "Threats": {
  "T10": {"TN": "Evil \"<Toolbar>\" & Co's 100%", "C": "ad<ware>&\"x\"", "CQ": true},
  "T20": {"TN": "Reg & Cookie <Thief>", "C": "spy'ware", "CQ": true},
  "T30": {"TN": "Deep & Wide", "C": "lsp", "CQ": true},
  "T40": {"TN": "Link <Jumper>", "C": "trojan", "CQ": true}}})";

constexpr char kHostileKey[] = "SOFTWARE\\Hostile <&> \"Key\" 100%";
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kCatalogKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\WinSock2\\Parameters\\Protocol_Catalog9";

// The hostile file names planted in C:\hostile (as the host stores them).
const std::vector<std::string>& HostileNames() {
  static const std::vector<std::string> names = {
      "say \"hi\".exe",
      "a<b>c.exe",
      "fish & chips.exe",
      "100%.exe",
      "%windir%.exe",
      "it's.exe",
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC.exe",
      std::string(246, 'n') + ".exe",
      "star*name.exe",
      "question?.exe",
      "trailing dot.exe.",
      " leading blank.exe",
      "not utf-8 \xFF\xFE\xC3.exe",
      "control \x01\x1F.exe",
  };
  return names;
}

// Checks text with expat; returns "" when it is well-formed XML, else the parser's complaint.
// Counts the elements by name.
struct XmlCheck {
  std::string error;
  std::map<std::string, int> elements;
};
XmlCheck ParseXml(const std::string& text) {
  XmlCheck check;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &check.elements);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char**) {
    ++(*static_cast<std::map<std::string, int>*>(data))[name];
  });
  if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
    check.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(parser)) + " column " +
                  std::to_string(XML_GetCurrentColumnNumber(parser));
  }
  XML_ParserFree(parser);
  return check;
}

// Deletes the host file of every announced path in the vanishing folder, and that folder's
// subfolder, the moment the walk announces them: what the walk listed is gone when it looks.
class VanishingSink : public RecordingSink {
 public:
  explicit VanishingSink(fs::path drive) : drive_(std::move(drive)) {}
  void StartingLocation(const std::string& szLocation, enScanType ScanType) override {
    RecordingSink::StartingLocation(szLocation, ScanType);
    if (!enabled || !StartsWithNoCase(szLocation, "c:\\vanish\\")) return;
    std::error_code ec;
    fs::remove_all(drive_ / "vanish" / "sub", ec);
    std::string rest = LCase(szLocation.substr(3));
    fs::path host = drive_;
    for (const auto& part : Split(rest, "\\")) {
      if (!part.empty()) host /= part;
    }
    if (fs::remove(host, ec)) ++vanished;
  }
  bool enabled = true;
  int vanished = 0;

 private:
  fs::path drive_;
};

class HostileMachineTest : public CleanTest {
 protected:
  void SetUp() override {
    CleanTest::SetUp();
    outside_ = dir_.Path() / "outside";
    fs::create_directories(outside_ / "dir" / "inner");
    WriteHost(outside_ / "secret.exe", "outside secret");
    WriteHost(outside_ / "dir" / "evil.exe", "outside evil");
    WriteHost(outside_ / "dir" / "inner" / "data.txt", "outside data");

    auto builder = BaselineBuilder();
    builder.File("C:\\hostile\\fish & chips.exe", "running hostile program")
        .File("C:\\hostile\\evil lsp.dll", "MZ evil provider")
        .Process(Running(1600, "C:\\hostile\\fish & chips.exe", {"C:\\hostile\\evil lsp.dll"}));
    PlantRegistry(builder);
    Open(builder);
    drive_ = machine_->Root() / "drives" / "C";
    PlantFiles();
    vanish_ = std::make_shared<VanishingSink>(drive_);

    // Definitions: the hostile names by name, the deep file by digest, the hostile folders and
    // links by path, the hostile key, the cookies by site.
    // Digests for the full walks, names for the quick walk's pre-check.
    for (const auto& name : HostileNames()) {
      Listed(kFilesMD5Key, Md5("hostile: " + name), 10);
      Listed(kFilesNameKey, LCase(name), 10);
    }
    Listed(kFilesMD5Key, Md5("deep evil"), 30);
    Listed(kFilesNameKey, "deep & evil.exe", 30);
    Listed(kFilesMD5Key, Md5("long names"), 30);
    Listed(kFilesNameKey, std::string(240, 'f') + ".exe", 30);
    Listed(kFilesPathKey, "c:\\hostile\\evil lsp.dll", 30);
    Listed(kFoldersKey, "c:\\hostile\\folder <&> \"q\" 100%", 10);
    Listed(kFoldersKey, "c:\\long\\" + std::string(250, 'f'), 30);
    for (const char* name : {"secret.exe", "dangling.exe", "pipe.exe", "noread.exe"}) {
      Listed(kFilesPathKey, std::string("c:\\hostile\\") + name, 40);
    }
    Listed(kFoldersKey, "c:\\hostile\\out", 40);
    Listed(kFoldersKey, "c:\\hostile\\loop", 40);
    Listed(kFilesMD5Key, Md5("vanishing v05.exe"), 40);
    Listed(kFilesMD5Key, Md5("sub v15.exe"), 40);
    Listed(kFilesNameKey, "v05.exe", 40);
    Listed(kFilesNameKey, "v15.exe", 40);
    Listed(kRegistryKey, std::string("HKEY_LOCAL_MACHINE|") + kHostileKey + "||", 20);
    Listed(kRegistryKey, std::string("HKEY_CURRENT_USER|") + kRunKey + "|Big <&> \"one\"|", 20);
    Listed(kCookiesKey, "<evil>&\"co\"", 20);
    Listed(kCookiesKey, "adserver", 20);
    WriteDataFile(kThreatDataFileName, *Tree(kCatalog));
    WriteDataFile(kScanDataFileName, *locations_);
  }

  // The digest of bytes, as the scan takes it of a file holding them.
  static std::string Md5(std::string_view bytes) {
    struct BytesReader : os::FileReader {
      std::string_view rest;
      int64_t Read(char* buffer, std::size_t size) override {
        std::size_t n = std::min(size, rest.size());
        std::copy_n(rest.data(), n, buffer);
        rest.remove_prefix(n);
        return static_cast<int64_t>(n);
      }
      uint64_t Length() const override { return rest.size(); }
    } reader;
    reader.rest = bytes;
    std::string hex;
    EXPECT_TRUE(md5::DigestReader(reader, hex));
    return hex;
  }
  static void WriteHost(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  fs::path Host(std::string_view relative) const { return drive_ / std::string(relative); }
  // The host path of a Windows path on drive C, spelt as planted.
  fs::path HostOf(std::string_view windowsPath) const {
    fs::path host = drive_;
    for (const auto& part : Split(windowsPath.substr(3), "\\")) {
      if (!part.empty()) host /= part;
    }
    return host;
  }

  static std::string DeepFolder() {
    std::string path = "C:\\deep";
    for (int level = 1; level <= 60; ++level) {
      path +=
          level % 10 == 0 ? "\\d" + std::to_string(level) + " <&>" : "\\d" + std::to_string(level);
    }
    return path;
  }
  static std::string DeepFile() { return DeepFolder() + "\\deep & evil.exe"; }

  void PlantRegistry(MachineBuilder& builder) {
    const std::string hostile = std::string("HKEY_LOCAL_MACHINE\\") + kHostileKey;
    const std::string big(1 << 20, 'B');
    std::string bigBinary(1 << 20, '\0');
    for (std::size_t i = 0; i < bigBinary.size(); ++i) bigBinary[i] = static_cast<char>(i * 7);
    builder.String(hostile, "", "default <&> \"text\"")
        .String(hostile, "quote\"name", "C:\\hostile\\say \"hi\".exe")
        .String(hostile, "back\\slash", "%windir%\\100%.exe")
        .String(hostile, "not utf-8", "\xFF\xFE\xC3")
        .String(hostile,
                "Gr\xC3\xBC\xC3\x9F"
                "e",
                "\xE2\x9C\x93")
        .String(hostile, "control", std::string("a\x01\x02\tb\r\nc", 8))
        .ExpandString(hostile, "expand", "%SystemRoot%\\<evil>&.exe")
        .MultiString(hostile, "multi", {"a<", "", "&b", "\"c\""})
        .Dword(hostile, "dword", 0xFFFFFFFFu)
        .Qword(hostile, "qword", ~0ull)
        .Binary(hostile, "binary", std::string("\x00\xFF<&>\"", 6))
        .Value(hostile, "none", 0, "")
        .Value(hostile, "link", 6, std::string("\x41\x00\x42\x00", 4))
        .Value(hostile, "resource list", 8, std::string(17, '\x11'))
        .Value(hostile, "odd type", 0x1234, "odd")
        .Value(hostile, "short dword", 4, std::string("\x01\x02", 2))
        .Value(hostile, "long qword", 11, std::string(13, '\x7F'))
        .String(hostile, "big string", big)
        .Binary(hostile, "big binary", bigBinary)
        .String(hostile + "\\sub <&>\\deeper \"still\"", "x", "y");
    // Autostart values the tactics and cleaning read: huge, binary, numeric, quoted.
    const std::string run = std::string("HKEY_CURRENT_USER\\") + kRunKey;
    builder.String(run, "Big <&> \"one\"", big)
        .Binary(run, "binary run", bigBinary.substr(0, 4096))
        .Dword(run, "number run", 7)
        .String(run, "quoted", "\"C:\\hostile\\fish & chips.exe\" -run \"<&>\"")
        .String(run, "percent", "%windir%.exe %%% & <");
    // The Winsock catalog with gaps, an entry of the wrong type, one without its item and one
    // whose item holds no zero byte.
    const std::string entries =
        std::string("HKEY_LOCAL_MACHINE\\") + kCatalogKey + "\\Catalog_Entries";
    std::string provider = "C:\\hostile\\evil lsp.dll";
    provider.push_back('\0');
    provider += std::string(40, '\x01');
    builder.Dword(std::string("HKEY_LOCAL_MACHINE\\") + kCatalogKey, "Num_Catalog_Entries", 11)
        .Binary(entries + "\\000000000005", "PackedCatalogItem", provider)
        .String(entries + "\\000000000007", "PackedCatalogItem", "C:\\hostile\\evil lsp.dll")
        .Key(entries + "\\000000000009")
        .Binary(entries + "\\000000000011", "PackedCatalogItem", std::string(300, 'Z'))
        .Binary(entries + "\\not a number", "PackedCatalogItem", provider);
  }

  // Planted on the host directly: names Windows would refuse, links, a FIFO, deep folders.
  void PlantFiles() {
    for (const auto& name : HostileNames()) {
      WriteHost(Host("hostile") / name, "hostile: " + name);
    }
    WriteHost(Host("hostile") / "folder <&> \"q\" 100%" / "inside 'x'.txt", "in the folder");
    WriteHost(Host("hostile") / "folder <&> \"q\" 100%" / "it's.exe", "nested hostile");
    // Lower case: a path longer than the path buffer keeps the case the scan gave it.
    const std::string longName(250, 'f');
    WriteHost(Host("long") / longName / (std::string(240, 'f') + ".exe"), "long names");
    WriteHost(HostOf(DeepFile()), "deep evil");

    // Links: loops inside the drive, out of the drive to a file and a folder, dangling.
    fs::create_directory_symlink(".", Host("hostile") / "loop");
    fs::create_directory_symlink("../..", Host("hostile") / "up");
    fs::create_symlink("ring b", Host("hostile") / "ring a");
    fs::create_symlink("ring a", Host("hostile") / "ring b");
    fs::create_symlink(outside_ / "secret.exe", Host("hostile") / "secret.exe");
    fs::create_directory_symlink(outside_ / "dir", Host("hostile") / "out");
    fs::create_symlink("/nonexistent/vornex/target.exe", Host("hostile") / "dangling.exe");
    // Unreadable: a FIFO (a read would block) and a file without permissions.
    ASSERT_EQ(::mkfifo(Host("hostile/pipe.exe").c_str(), 0644), 0);
    WriteHost(Host("hostile") / "noread.exe", "no permission");
    fs::permissions(Host("hostile") / "noread.exe", fs::perms::none);

    for (int i = 0; i < 20; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "v%02d.exe", i);
      WriteHost(Host("vanish") / name, std::string("vanishing ") + name);
      WriteHost(Host("vanish") / "sub" / name, std::string("sub ") + name);
    }

    const fs::path cookies = Host("Documents and Settings/user/Cookies");
    WriteHost(cookies / "user@<evil>&\"co\"[1].txt", "cookie");
    WriteHost(cookies / "user@adserver[1].txt", "cookie");
    WriteHost(cookies / ("user@" + std::string(230, 'c') + "[1].txt"), "cookie");
    WriteHost(cookies / "user@[1].txt", "cookie");
    WriteHost(cookies / "@[.txt", "cookie");
  }

  SnapshotMap OutsideSnapshot() const { return HostSnapshot(outside_, fs::path(), true); }
  // The drive without the engine folder (quarantine, data files and logs live there).
  SnapshotMap DriveSnapshot() const {
    return HostSnapshot(drive_, drive_ / "Program Files" / "Tessaly Software", false);
  }

  std::shared_ptr<Scanner> StartScan() {
    auto scanner = std::make_shared<Scanner>();
    EXPECT_TRUE(scanner->InitializeScan());
    scanner->Scan()->Callback()->Connect(vanish_);
    return scanner;
  }

  // The report parses, and holds one element per location the scan filed.
  void ExpectWellFormedReport(Scan& scan) {
    std::string xml = scan.GetScanResultsXML();
    ASSERT_FALSE(xml.empty()) << ::testing::PrintToString(ErrorLogLines());
    XmlCheck check = ParseXml(xml);
    ASSERT_EQ(check.error, "") << xml.substr(0, 4000);
    int files = 0, folders = 0, keys = 0, cookies = 0;
    for (const auto& d : *scan.DetectedThreats()) {
      files += d->ThreatLocationFiles()->Count();
      folders += d->ThreatLocationFolders()->Count();
      keys += d->ThreatLocationRegKeys()->Count();
      cookies += d->ThreatLocationCookies()->Count();
    }
    EXPECT_EQ(check.elements["Threat"], scan.DetectedThreats()->Count());
    EXPECT_EQ(check.elements["File"], files);
    EXPECT_EQ(check.elements["Folder"], folders);
    EXPECT_EQ(check.elements["RegKey"], keys);
    EXPECT_EQ(check.elements["Cookie"], cookies);
  }

  std::vector<std::string> DetectedFiles(Scan& scan, int32_t threatID) {
    std::vector<std::string> paths;
    if (auto d = scan.DetectedThreats()->Find(DetectionKey(threatID))) {
      for (const auto& f : *d->ThreatLocationFiles()) paths.push_back(f->DetectedFilePath());
    }
    return paths;
  }

  fs::path outside_;
  fs::path drive_;
  std::shared_ptr<VanishingSink> vanish_;
};

TEST_F(HostileMachineTest, EveryScanCompletesWithAWellFormedReportAndTouchesNothingOutside) {
  const auto outsideBefore = OutsideSnapshot();
  struct Case {
    const char* name;
    std::function<void(Scanner&)> run;
    enScannerState after;
  } cases[] = {
      {"quick", [](Scanner& s) { s.RunQuickScan(); }, ScannerStateComplete},
      {"exhaustive", [](Scanner& s) { s.RunExhaustiveScan(); }, ScannerStateComplete},
      {"folder", [](Scanner& s) { s.ScanFolder("C:\\", true, true, false); }, ScannerStateReady},
      {"custom", [](Scanner& s) { s.ScanCustom(); }, ScannerStateReady},
      {"cookies", [](Scanner& s) { s.ScanCookies(); }, ScannerStateReady},
      {"registry", [](Scanner& s) { s.ScanRegistry(); }, ScannerStateReady},
      {"tactics", [](Scanner& s) { s.ScanCommonTactics(); }, ScannerStateReady},
      {"processes", [](Scanner& s) { s.ScanProcesses(true); }, ScannerStateReady},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scanner = StartScan();
    c.run(*scanner);
    EXPECT_EQ(scanner->ScannerState(), c.after);
    ExpectWellFormedReport(*scanner->Scan());
  }
  EXPECT_GT(vanish_->vanished, 0);
  EXPECT_EQ(Differences(outsideBefore, OutsideSnapshot()), "");
  EXPECT_THAT(ErrorLogLines(), ::testing::IsEmpty());
}

TEST_F(HostileMachineTest, ExhaustiveScanFindsTheHostileNamesDeepFilesAndNoLinkTargets) {
  vanish_->enabled = false;
  auto scanner = StartScan();
  scanner->RunExhaustiveScan();
  Scan& scan = *scanner->Scan();
  // The processes step files the running program's path as the process table gives it.
  std::vector<std::string> hostile;
  for (const auto& path : DetectedFiles(scan, 10)) hostile.push_back(LCase(path));
  for (const auto& name : HostileNames()) {
    // Names that no Windows path can spell are not reached through the walk.
    if (name.find_first_of("*?") != std::string::npos || name.ends_with('.')) continue;
    EXPECT_THAT(hostile, ::testing::Contains(LCase("c:\\hostile\\" + name))) << name;
  }
  EXPECT_THAT(DetectedFiles(scan, 30), ::testing::Contains(LCase(DeepFile())));
  // A walk does not descend into links, so nothing behind one is filed.
  for (const auto& d : *scan.DetectedThreats()) {
    for (const auto& f : *d->ThreatLocationFiles()) {
      EXPECT_FALSE(Contains(f->DetectedFilePath(), "\\loop\\")) << f->DetectedFilePath();
      EXPECT_FALSE(Contains(f->DetectedFilePath(), "\\up\\")) << f->DetectedFilePath();
      EXPECT_FALSE(Contains(f->DetectedFilePath(), "\\out\\")) << f->DetectedFilePath();
    }
  }
  ExpectWellFormedReport(scan);
}

TEST_F(HostileMachineTest, CleanOfEveryThreatCompletesAndRestoreGivesTheDriveBack) {
  vanish_->enabled = false;
  const auto outsideBefore = OutsideSnapshot();
  auto scanner = StartScan();
  scanner->RunQuickScan();
  auto detections = scanner->Scan()->DetectedThreats();
  ASSERT_EQ(detections->Count(), 4);
  EXPECT_EQ(detections->Find(DetectionKey(20))->ThreatLocationCookies()->Count(), 2);
  EXPECT_THAT(DetectedFiles(*scanner->Scan(), 40),
              ::testing::IsSupersetOf({"c:\\hostile\\secret.exe", "c:\\vanish\\v05.exe"}));
  // The running program would hold its file and the provider until a restart.
  machine_->EndProcess(1600, 0, "closed before the clean");
  const auto driveBefore = DriveSnapshot();
  // The product's key (restart lists) and the Winsock catalog (renumbered without its
  // provider, which restore does not bring back) are left out.
  const std::vector<std::string_view> skip = {kProductRegistryKey, "\\RunOnce]",
                                              "\\Protocol_Catalog9"};
  const auto registryBefore = RegistrySnapshot(machine_->Registry().ExportAll(), skip);

  auto cleaner = StartClean(scanner->Scan()->ScanID(), detections);
  for (int32_t id : {10, 20, 30, 40}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(cleaner->QuarantineThreat(id), errNone);
  }
  cleaner->UninitializeClean();
  EXPECT_EQ(Differences(outsideBefore, OutsideSnapshot()), "");
  EXPECT_FALSE(fs::exists(Host("hostile") / "say \"hi\".exe"));
  EXPECT_FALSE(fs::exists(Host("hostile") / "folder <&> \"q\" 100%"));
  EXPECT_FALSE(fs::exists(HostOf(DeepFile())));
  EXPECT_FALSE(modRegistry::RegistryKeyExists(kHiveLocalMachine, kHostileKey));
  // The provider's entries (the binary one and the one stored as text) are gone and the
  // numbered entries close up.
  std::vector<std::string> numbered;
  for (const auto& name : modRegistry::RegistryListSubKeys(
           kHiveLocalMachine, std::string(kCatalogKey) + "\\Catalog_Entries")) {
    if (name != "not a number") numbered.push_back(name);
  }
  EXPECT_THAT(numbered, ::testing::ElementsAre("000000000001", "000000000002", "000000000003",
                                               "000000000004", "000000000005"));
  EXPECT_EQ(
      modRegistry::RegistryGetValue(kHiveLocalMachine, kCatalogKey, "Num_Catalog_Entries").AsLong(),
      5);
  EXPECT_THAT(ErrorLogLines(), ::testing::IsEmpty());

  Quarantine quarantine;
  for (int32_t id : {10, 20, 30, 40}) {
    SCOPED_TRACE(id);
    std::string qid = quarantine.GetQuarantineThreatIDFromThreatID(id);
    ASSERT_FALSE(qid.empty());
    EXPECT_EQ(quarantine.RestoreThreat(qid), errNone);
  }
  EXPECT_EQ(Differences(outsideBefore, OutsideSnapshot()), "");
  EXPECT_EQ(Differences(driveBefore, DriveSnapshot()), "");
  EXPECT_EQ(Differences(registryBefore, RegistrySnapshot(machine_->Registry().ExportAll(), skip)),
            "");
}

// A file the engine may not read is still found where the definitions name its path, but never
// by its digest. Tests run as root, who reads everything: the scan runs in a child process that
// has given up its rights, on the test's folder handed over to that user.
TEST_F(HostileMachineTest, UnreadableFileIsFoundByPathButNeverByItsDigest) {
  vanish_->enabled = false;
  Listed(kFilesMD5Key, Md5("no permission"), 30);
  Listed(kFilesNameKey, "noread.exe", 30);
  WriteDataFile(kScanDataFileName, *locations_);
  const fs::path verdict = machine_->Root() / "verdict.txt";  // writable by the child
  constexpr uid_t kNobody = 65534;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.Path(), ec)) {
      if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) ::_exit(2);
    }
    if (::lchown(dir_.Path().c_str(), kNobody, kNobody) != 0 || ::setgid(kNobody) != 0 ||
        ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    std::string failures;
    if (std::ifstream(Host("hostile") / "noread.exe")) failures += "the file is readable; ";
    auto scanner = StartScan();
    scanner->RunQuickScan();
    if (scanner->ScannerState() != ScannerStateComplete) failures += "the scan did not complete; ";
    const auto byPath = DetectedFiles(*scanner->Scan(), 40);
    if (std::find(byPath.begin(), byPath.end(), "c:\\hostile\\noread.exe") == byPath.end()) {
      failures += "not found by its path; ";
    }
    for (const auto& path : DetectedFiles(*scanner->Scan(), 30)) {
      if (path == "c:\\hostile\\noread.exe") failures += "found by its digest; ";
    }
    for (const auto& line : ErrorLogLines()) failures += "error log: " + line + "; ";
    std::ofstream(verdict) << failures;
    ::_exit(failures.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  std::ifstream in(verdict);
  std::string failures((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(WEXITSTATUS(status), 0) << "(exit 2: could not give up rights) " << failures;
}

// Destroying follows no link: what a link points to outside the drive stays, the link goes.
TEST_F(HostileMachineTest, DestroyOfEveryThreatLeavesLinkTargetsAlone) {
  vanish_->enabled = false;
  const auto outsideBefore = OutsideSnapshot();
  auto scanner = StartScan();
  scanner->RunQuickScan();
  auto detections = scanner->Scan()->DetectedThreats();
  ASSERT_EQ(detections->Count(), 4);
  machine_->EndProcess(1600, 0, "closed before the clean");
  auto cleaner = StartClean(scanner->Scan()->ScanID(), detections);
  for (int32_t id : {10, 20, 30, 40}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(cleaner->QuarantineThreat(id, true), errNone);
  }
  cleaner->UninitializeClean();
  EXPECT_EQ(Differences(outsideBefore, OutsideSnapshot()), "");
  std::error_code ec;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host("hostile") / "secret.exe", ec)));
  EXPECT_FALSE(fs::exists(HostOf(DeepFile())));
  EXPECT_TRUE(fs::exists(outside_ / "secret.exe"));
  EXPECT_THAT(ErrorLogLines(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace vornex::testing

namespace vornex::testing {
namespace {

TEST(HostileReportTextTest, CharactersXmlCannotCarryBecomeReplacementCharacters) {
  const std::string kBad = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"tab\tcr\rlf\n", "tab\tcr\rlf\n"},
      {std::string("nul\0x", 5), "nul" + kBad + "x"},
      {"bell\x07", "bell" + kBad},
      {"\xC3\xBC \xE2\x9C\x93 \xF0\x9F\x98\x80", "\xC3\xBC \xE2\x9C\x93 \xF0\x9F\x98\x80"},
      {"lone \xFF\xFE", "lone " + kBad + kBad},
      {"cut \xE2\x9C", "cut " + kBad + kBad},
      {"overlong \xC0\xAF", "overlong " + kBad + kBad},
      {"surrogate \xED\xA0\x80", "surrogate " + kBad + kBad + kBad},
      {"nonchar \xEF\xBF\xBF", "nonchar " + kBad + kBad + kBad},
      {"<\x01&>", "&lt;" + kBad + "&amp;&gt;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeXml(c.in), c.out) << ::testing::PrintToString(c.in);
    EXPECT_EQ(ParseXml("<a b=\"" + EscapeXml(c.in) + "\">" + EscapeXml(c.in) + "</a>").error, "");
  }
}

class IrregularValueTest : public EngineTest {};

TEST_F(IrregularValueTest, ValuesOfOddShapesComeBackByteForByte) {
  const std::string key = "SOFTWARE\\Odd";
  ASSERT_EQ(machine_->Reg().CreateKey(kHiveLocalMachine, key), os::kErrorSuccess);
  struct Case {
    uint32_t type;
    std::string data;
  } cases[] = {
      {os::kRegDword, std::string("\x01\x02", 2)},
      {os::kRegDword, ""},
      {os::kRegDword, "123456"},
      {os::kRegDword, std::string("\x66\x00\x00\x00", 4)},
      {os::kRegNone, "text-like bytes"},
      {os::kRegNone, ""},
      {0x80000001u, std::string("\x00\xFF", 2)},
      {os::kRegSz, std::string("no terminator")},
      {os::kRegSz, std::string("hex:00\0", 7)},
      {os::kRegExpandSz, std::string("hex:0\0", 6)},
      {os::kRegSz, std::string("two\0nuls\0", 9)},
      {os::kRegSz, std::string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + ::testing::PrintToString(c.data));
    ASSERT_EQ(machine_->Reg().SetValue(kHiveLocalMachine, key, "n", c.type, c.data),
              os::kErrorSuccess);
    QThreatLocationRegKey record;
    ASSERT_TRUE(modQuarantineRegistry::RecordRegistryValue(kHiveLocalMachine, key, "n", record));
    ASSERT_EQ(machine_->Reg().DeleteValue(kHiveLocalMachine, key, "n"), os::kErrorSuccess);
    EXPECT_TRUE(modQuarantineRegistry::RestoreRegistryValue(
        kHiveLocalMachine, key, "n", record.RegValueData(), record.RegValueDataType()));
    os::RegValue value;
    ASSERT_EQ(machine_->Reg().QueryValue(kHiveLocalMachine, key, "n", value), os::kErrorSuccess);
    EXPECT_EQ(value.type, c.type);
    EXPECT_EQ(value.data, c.data);
  }
}

}  // namespace
}  // namespace vornex::testing

namespace vornex::testing {
namespace {

TEST(HostileMachineJsonTest, NumbersOutOfRangeAreRefusedNotWrapped) {
  struct Case {
    const char* json;
    const char* member;  // the reason's subject; "" when the document is taken
  } cases[] = {
      {R"({"processes": [{"pid": 1e300}]})", "processes[].pid"},
      {R"({"processes": [{"pid": 4294967297}]})", "processes[].pid"},
      {R"({"processes": [{"pid": 7, "threads": -1}]})", "processes[].threads"},
      {R"({"engineProcessId": 2.5})", "engineProcessId"},
      {R"({"os": {"build": -2600}})", "os.build"},
      {R"({"services": [{"name": "s", "pid": 1e10}]})", "services[].pid"},
      {R"({"os": {"major": 1e999}})", "not valid JSON"},
      {R"({"processes": [{"pid": 4294967295, "threads": 0}], "os": {"major": 0}})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      emulated::ParseMachineState(c.json);
      EXPECT_STREQ(c.member, "");
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Number(), kErrInvalidCall);
      EXPECT_TRUE(e.Description().starts_with(std::string("machine.json: ") + c.member + ": "))
          << e.Description();
      EXPECT_STRNE(c.member, "");
    }
  }
}

}  // namespace
}  // namespace vornex::testing
