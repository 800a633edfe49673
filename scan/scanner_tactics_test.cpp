// The common tactics scan: each tactic finds a program planted at its hook, the messages and
// their count, command lines with quotes and arguments, logon lists of several programs,
// classes without a server, and the abort between tactics.
#include "scan/scanner_tactics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/shell_link_fixture.h"
#include "scan/scanner_test_fixture.h"

namespace vornex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingSink;
using testing::ScannerTest;

// Hive prefixes in the long form the machine builder takes for full key paths.
constexpr char kHklm[] = "HKEY_LOCAL_MACHINE\\";
constexpr char kHkcu[] = "HKEY_CURRENT_USER\\";
constexpr char kCurrentVersion[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
// Spelled "Software", as in the tactics' Internet Explorer keys.
constexpr char kIe[] = "Software\\Microsoft\\Internet Explorer\\";

// Expected announcements in tactic order; the last two are equal because both logon tactics use
// one text.
constexpr const char* kMessages[] = {"Scanning start up programs",
                                     "Scanning start up registry programs",
                                     "Scanning auto start Win.ini and Sys.ini programs",
                                     "Scanning Browser Helper Objects (BHOs)",
                                     "Scanning Internet Explorer Extensions",
                                     "Scanning Internet Explorer Toolbars",
                                     "Scanning Internet Explorer Explorer Bars",
                                     "Scanning Internet Explorer ShellBrowser",
                                     "Scanning Internet Explorer WebBrowser",
                                     "Scanning Internet Explorer URLSearchHooks",
                                     "Scanning ShellExecuteHooks",
                                     "Scanning ActiveX Programs",
                                     "Scanning Winlogon Shell Programs",
                                     "Scanning Winlogon Shell Programs"};

// Builds a distinct class ID by zero-padding n into the last group, so Clsid(12) ends in
// "000000000012".
std::string Clsid(int n) {
  char text[64];
  std::snprintf(text, sizeof text, "{00000000-0000-4000-8000-%012d}", n);
  return text;
}

// Builds a machine with one program per hook, each program listed by its path under its own
// threat ID.
class HookPlanter {
 public:
  // Holds a reference to the builder, so the planter must not outlive it.
  explicit HookPlanter(testing::MachineBuilder& builder) : builder_(builder) {}

  // A program file; returns its path.
  std::string Program(int threatID, const std::string& name) {
    // Every planted program sits directly under c:\\hooks, so each name passed in must be unique
    // to keep the files apart.
    std::string path = "c:\\hooks\\" + name;
    // The content includes the threat ID, so each planted file's content differs from the others.
    builder_.File(path, "program " + std::to_string(threatID));
    planted_.push_back({threatID, path});
    return path;
  }
  // A library registered as the in-process server of class n.
  std::string ClassServer(int threatID, int n) {
    // The library is named after n (class15.dll for n = 15) and registered as the unnamed default
    // value of InprocServer32 under the machine-wide class key.
    std::string path = Program(threatID, "class" + std::to_string(n) + ".dll");
    builder_.String(
        std::string(kHklm) + "SOFTWARE\\Classes\\CLSID\\" + Clsid(n) + "\\InprocServer32", "",
        path);
    return path;
  }

  struct Planted {
    int threatID;
    std::string path;
  };
  // Every planted program with its threat ID, in planting order; ListPlanted lists them and the
  // test checks that each one was found.
  std::vector<Planted> planted_;

 private:
  testing::MachineBuilder& builder_;
};

class TacticsScanTest : public ScannerTest {
 protected:
  // Lists each planted path under its own ID in the file path list, so each threat matches exactly
  // one file.
  void ListPlanted(const HookPlanter& planter) {
    for (const auto& p : planter.planted_) Listed(kFilesPathKey, p.path, p.threatID);
  }
};

TEST_F(TacticsScanTest, EachTacticFindsTheProgramAtItsHook) {
  auto builder = BaselineBuilder();
  HookPlanter plant(builder);
  // Startup shortcuts, all users and the user's own.
  for (auto [id, folder] : {std::pair{101, "All Users"}, std::pair{102, "user"}}) {
    testing::LinkShape link;
    link.ansiPath = plant.Program(id, "startup" + std::to_string(id) + ".exe");
    builder.File("C:\\Documents and Settings\\" + std::string(folder) +
                     "\\Start Menu\\Programs\\Startup\\Program.lnk",
                 testing::MakeLink(link));
  }
  // The nine autostart keys, each with a program of its own.
  struct Autostart {
    const char* hive;
    const char* key;
  } autostarts[] = {{kHklm, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
                    {kHklm, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
                    {kHklm, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
                    {kHkcu, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
                    {kHkcu, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
                    {kHkcu, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx"},
                    {kHklm, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce"},
                    {kHklm, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
                    {kHkcu, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"}};
  // IDs 103 to 111 go to the nine keys in order, leaving 112 onward for the class servers.
  int id = 103;
  for (const auto& a : autostarts) {
    std::string program = plant.Program(id, "run" + std::to_string(id) + ".exe");
    // Quoted, with arguments: only the program is tested.
    builder.String(std::string(a.hive) + a.key, "Program", "\"" + program + "\" /start -x");
    ++id;
  }
  // Browser and shell extension points: classes as subkeys or as value names.
  plant.ClassServer(112, 12);
  builder.Key(std::string(kHklm) + kCurrentVersion + "Explorer\\Browser Helper Objects\\" +
              Clsid(12));
  plant.ClassServer(113, 13);
  builder.Key(std::string(kHklm) + kIe + "Extensions\\" + Clsid(13));
  plant.ClassServer(114, 14);
  builder.Key(std::string(kHkcu) + kIe + "Extensions\\" + Clsid(14));
  plant.ClassServer(115, 15);
  // The data is 300 bytes of binary; only the value name is read, so the toolbar class is still
  // found.
  builder.Binary(std::string(kHklm) + kIe + "Toolbar", Clsid(15), std::string(300, 'x'));
  plant.ClassServer(116, 16);
  builder.Key(std::string(kHklm) + kIe + "Explorer Bars\\" + Clsid(16));
  plant.ClassServer(117, 17);
  builder.Key(std::string(kHkcu) + kIe + "Explorer Bars\\" + Clsid(17));
  plant.ClassServer(118, 18);
  // The data is an empty string; the value name alone carries the class ID.
  builder.String(std::string(kHkcu) + kIe + "Toolbar\\ShellBrowser", Clsid(18), "");
  plant.ClassServer(119, 19);
  builder.String(std::string(kHkcu) + kIe + "Toolbar\\WebBrowser", Clsid(19), "");
  plant.ClassServer(120, 20);
  builder.String(std::string(kHkcu) + kIe + "URLSearchHooks", Clsid(20), "");
  plant.ClassServer(121, 21);
  builder.String(std::string(kHklm) + kCurrentVersion + "Explorer\\ShellExecuteHooks", Clsid(21),
                 "");
  plant.ClassServer(122, 22);
  builder.Key(std::string(kHklm) +
              "SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units\\" + Clsid(22));
  // A helper whose class has no server is passed over.
  builder.Key(std::string(kHklm) + kCurrentVersion + "Explorer\\Browser Helper Objects\\" +
              Clsid(99));
  // The logon lists, each naming two programs.
  std::string shell = plant.Program(123, "shell.exe");
  // ID 124 is kept for the Explorer.exe named in the Shell list and 126 for the system
  // userinit.exe.
  std::string userinit = plant.Program(125, "userinit2.exe");
  builder
      .String(std::string(kHklm) + "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
              "Shell", "Explorer.exe," + shell)
      .String(std::string(kHklm) + "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
              "Userinit", "C:\\WINDOWS\\system32\\userinit.exe," + userinit + ",");
  Open(builder);
  ListPlanted(plant);
  // The bare Explorer.exe of the Shell list is matched in its resolved form in the Windows folder.
  Listed(kFilesPathKey, "%windows%\\explorer.exe", 124);
  Listed(kFilesPathKey, "%windows%\\system32\\userinit.exe", 126);
  Start();
  // Runs the fourteen tactics directly, without the other steps of a scan.
  scanner_->ScanCommonTactics();

  for (const auto& p : plant.planted_) {
    EXPECT_THAT(Files(p.threatID), ElementsAre(p.path)) << p.threatID;
    // Tactics file only the program; no registry entry is recorded for any hit.
    EXPECT_THAT(RegKeys(p.threatID), IsEmpty()) << p.threatID;
  }
  // The filed path is lowercase because TestProgramFile lowercases it before filing.
  EXPECT_THAT(Files(124), ElementsAre("c:\\windows\\explorer.exe"));
  EXPECT_THAT(Files(126), ElementsAre("c:\\windows\\system32\\userinit.exe"));
  std::vector<std::string> starts;
  // Every announcement carries the files scan type, so each expected event ends with the same
  // suffix.
  for (const char* message : kMessages) starts.push_back("start:" + std::string(message) + ":2");
  std::vector<std::string> seen;
  for (const auto& event : sink_->events) {
    if (event.starts_with("start:")) seen.push_back(event);
  }
  EXPECT_EQ(seen, starts);
  // One scanned file per announcement gives fourteen, even though the two logon announcements
  // share one text.
  EXPECT_EQ(CurrentScan()->ScannedFileCount(), 14);
  // Running the tactics alone leaves the scanner ready, not complete.
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateReady);
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

// Aborts the scan when a threat is detected, as a user interface's Stop button would.
class AbortOnDetectionSink : public RecordingSink {
 public:
  explicit AbortOnDetectionSink(Scanner& scanner) : scanner_(scanner) {}
  void ThreatDetected(const std::string& szLocation, enScanType ScanType,
                      int32_t ThreatID) override {
    RecordingSink::ThreatDetected(szLocation, ScanType, ThreatID);
    // Aborts from inside the detection handler, while the tactic is still running.
    scanner_.AbortScan("stop");
  }
  Scanner& scanner_;
};

TEST_F(TacticsScanTest, AbortDuringATacticStopsBeforeTheNextMessage) {
  auto builder = BaselineBuilder();
  HookPlanter plant(builder);
  plant.ClassServer(113, 13);
  builder.Key(std::string(kHklm) + kIe + "Extensions\\" + Clsid(13));
  Open(builder);
  ListPlanted(plant);
  Start();
  auto sink = std::make_shared<AbortOnDetectionSink>(*scanner_);
  scanner_->Scan()->Callback()->Connect(sink);
  scanner_->ScanCommonTactics();
  // IE Extensions is the fifth tactic. Its detection sets the abort flag mid-tactic, the tactic
  // finishes, and the check before the sixth stops the loop, so five announcements are counted.
  EXPECT_EQ(CurrentScan()->ScannedFileCount(), 5);
  EXPECT_EQ(sink->events.back(), "aborted:stop");
  // Toolbars is the sixth entry, the first one never announced.
  EXPECT_FALSE(sink->Saw("start:Scanning Internet Explorer Toolbars"));
}

}  // namespace
}  // namespace vornex
