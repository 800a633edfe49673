// The vornex command line end to end: init, registry and data-file round trips, exit codes, and
// the demo from planting to restore.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "platform/os/host_io.h"
#include "tests/temp_dir.h"

namespace vornex {
namespace {

struct Result {
  int code;
  std::string out;
};

// Runs vornex with arguments (already quoted for the shell); standard error is discarded.
Result Vornex(const std::string& args) {
  std::string command = std::string(VORNEX_BINARY) + " " + args + " 2>/dev/null";
  Result r{-1, ""};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    r.out.append(buffer.data(), n);
  int status = ::pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

void WriteHost(const std::filesystem::path& p, const std::string& text) {
  std::error_code ec;
  ASSERT_TRUE(os::AtomicWriteHostFile(p, text, ec)) << ec.message();
}

TEST(VornexCliTest, InitRefusesToOverwriteWithoutForce) {
  testing::TempDir dir;
  std::string m = "--machine " + Quote(dir.Path() / "m");
  EXPECT_EQ(Vornex(m + " init").code, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "m" / "drives" / "C" / "WINDOWS" / "system32"));
  EXPECT_EQ(Vornex(m + " init").code, 3);
  EXPECT_EQ(Vornex(m + " init --force").code, 0);
}

// --force replaces a machine image, never a folder that holds something else.
TEST(VornexCliTest, InitForceLeavesAFolderThatIsNoImageAlone) {
  testing::TempDir dir;
  std::filesystem::path other = dir.Path() / "other";
  std::filesystem::create_directories(other / "drives" / "keep");
  WriteHost(other / "drives" / "keep" / "data.txt", "precious");
  WriteHost(other / "notes.txt", "mine");
  EXPECT_EQ(Vornex("--machine " + Quote(other) + " init --force").code, 3);
  EXPECT_TRUE(std::filesystem::exists(other / "drives" / "keep" / "data.txt"));
  EXPECT_TRUE(std::filesystem::exists(other / "notes.txt"));
  EXPECT_FALSE(std::filesystem::exists(other / "machine.json"));
  // An empty folder is no image either, but there is nothing to lose: init fills it.
  std::filesystem::create_directories(dir.Path() / "empty");
  EXPECT_EQ(Vornex("--machine " + Quote(dir.Path() / "empty") + " init --force").code, 0);
}

TEST(VornexCliTest, WrongUsageAndMissingImage) {
  testing::TempDir dir;
  EXPECT_EQ(Vornex("").code, 2);
  EXPECT_EQ(Vornex("no-such-command").code, 2);
  EXPECT_EQ(Vornex("reg").code, 2);
  EXPECT_EQ(Vornex("--machine " + Quote(dir.Path() / "none") + " reg export").code, 3);
}

TEST(VornexCliTest, RegistryImportsAndExportsRoundTrip) {
  testing::TempDir dir;
  std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init").code, 0);
  WriteHost(dir.Path() / "in.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo Key]\r\n"
            "\"Text\"=\"a \\\"quoted\\\" value\"\r\n"
            "\"Number\"=dword:0000002a\r\n"
            "\"Bytes\"=hex:01,02,ff\r\n"
            "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
            "@=\"default\"\r\n");
  ASSERT_EQ(Vornex(m + " reg import " + Quote(dir.Path() / "in.reg")).code, 0);
  Result key = Vornex(m + " reg export 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo Key'");
  ASSERT_EQ(key.code, 0);
  EXPECT_NE(key.out.find("\"Number\"=dword:0000002a"), std::string::npos) << key.out;
  EXPECT_NE(key.out.find("\"Bytes\"=hex:01,02,ff"), std::string::npos) << key.out;

  // The whole registry exported, imported into a fresh machine, exports the same text.
  Result all = Vornex(m + " reg export");
  ASSERT_EQ(all.code, 0);
  WriteHost(dir.Path() / "all.reg", all.out);
  std::string m2 = "--machine " + Quote(dir.Path() / "m2");
  ASSERT_EQ(Vornex(m2 + " init").code, 0);
  ASSERT_EQ(Vornex(m2 + " reg import " + Quote(dir.Path() / "all.reg")).code, 0);
  EXPECT_EQ(Vornex(m2 + " reg export").out, all.out);

  WriteHost(dir.Path() / "bad.reg", "Windows Registry Editor Version 5.00\r\n\r\n\"x\"=\"y\"\r\n");
  EXPECT_EQ(Vornex(m + " reg import " + Quote(dir.Path() / "bad.reg")).code, 3);
  EXPECT_EQ(Vornex(m + " reg export 'HKEY_LOCAL_MACHINE\\SOFTWARE\\No Such Key'").code, 3);
}

TEST(VornexCliTest, DataFilesRoundTripThroughJson) {
  testing::TempDir dir;
  const std::string json =
      "{\"Version\": \"1.0\", \"Threats\": {\"T1234\": {\"TN\": \"Evil Toolbar\", \"C\": "
      "\"toolbar\", \"TT\": 0, \"TL\": 2, \"AT\": {\"$integer\": 5}, \"CQ\": true, \"D\": "
      "{\"$date\": \"12/12/2026 1:32:55 PM\"}, \"X\": {\"$double\": 1.5}, \"E\": {\"$empty\": "
      "null}}}}";
  WriteHost(dir.Path() / "in.json", json);
  ASSERT_EQ(
      Vornex("kv import " + Quote(dir.Path() / "in.json") + " " + Quote(dir.Path() / "a.kvd")).code,
      0);
  Result first = Vornex("kv export " + Quote(dir.Path() / "a.kvd"));
  ASSERT_EQ(first.code, 0);
  EXPECT_NE(first.out.find("\"$integer\": 5"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("12/12/2026 1:32:55 PM"), std::string::npos) << first.out;
  WriteHost(dir.Path() / "again.json", first.out);
  ASSERT_EQ(
      Vornex("kv import " + Quote(dir.Path() / "again.json") + " " + Quote(dir.Path() / "b.kvd"))
          .code,
      0);
  EXPECT_EQ(Vornex("kv export " + Quote(dir.Path() / "b.kvd")).out, first.out);

  WriteHost(dir.Path() / "bad.json", "{\"a\": 1.25}");
  EXPECT_EQ(
      Vornex("kv import " + Quote(dir.Path() / "bad.json") + " " + Quote(dir.Path() / "c.kvd"))
          .code,
      3);
  WriteHost(dir.Path() / "foreign.kvd", "not a data file");
  EXPECT_EQ(Vornex("kv export " + Quote(dir.Path() / "foreign.kvd")).code, 3);
}

// The engine folder of a machine image, as a host path.
std::filesystem::path EngineFolder(const std::filesystem::path& machine) {
  return machine / "drives" / "C" / "Program Files" / "Tessaly Software" / "Vornex";
}

TEST(VornexCliTest, SettingsAreSavedReadAndDeletedInTheSettingsFile) {
  testing::TempDir dir;
  std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init").code, 0);
  ASSERT_EQ(Vornex(m + " settings set A 1").code, 0);
  ASSERT_EQ(Vornex(m + " settings set B 'two words'").code, 0);
  EXPECT_EQ(Vornex(m + " settings get A").out, "1\n");
  EXPECT_EQ(Vornex(m + " settings get Missing").out, "\n");
  auto file = Quote(EngineFolder(dir.Path() / "m") / "kvThreatAuditSettingsData.kvd");
  EXPECT_EQ(Vornex("kv export " + file).out,
            "{\n  \"Settings\": {\n    \"A\": \"1\",\n    \"B\": \"two words\"\n  }\n}\n");
  ASSERT_EQ(Vornex(m + " settings delete A").code, 0);
  EXPECT_EQ(Vornex("kv export " + file).out,
            "{\n  \"Settings\": {\n    \"B\": \"two words\"\n  }\n}\n");
  EXPECT_EQ(Vornex(m + " --json settings get B").out,
            "{\n  \"name\": \"B\",\n  \"value\": \"two words\"\n}\n");
  EXPECT_EQ(Vornex(m + " settings set '' x").code, 2);
}

TEST(VornexCliTest, IgnoreListIsKeptUnderThreatKeys) {
  testing::TempDir dir;
  std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init").code, 0);
  ASSERT_EQ(Vornex(m + " ignore add 42").code, 0);
  ASSERT_EQ(Vornex(m + " ignore add 42").code, 0);
  ASSERT_EQ(Vornex(m + " ignore add 7").code, 0);
  EXPECT_EQ(Vornex(m + " ignore list").out, "42\n7\n");
  ASSERT_EQ(Vornex(m + " ignore remove 7").code, 0);
  EXPECT_EQ(Vornex(m + " --json ignore list").out, "{\n  \"ignored\": [\n    \"42\"\n  ]\n}\n");
  auto file = Quote(EngineFolder(dir.Path() / "m") / "kvThreatAuditIgnoredThreatsData.kvd");
  EXPECT_EQ(Vornex("kv export " + file).out,
            "{\n  \"IgnoredThreats\": {\n    \"T42\": \"T42\"\n  }\n}\n");
  EXPECT_EQ(Vornex(m + " ignore add x").code, 2);
}

TEST(VornexCliTest, ThreatShowPrintsTheRecordWithItsDerivedTexts) {
  testing::TempDir dir;
  std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init").code, 0);
  WriteHost(dir.Path() / "threats.json",
            "{\"Version\": \"1.0\", \"Threats\": {\"T1234\": {\"TN\": \"Evil Toolbar\", \"C\": "
            "\"toolbar\", \"TT\": 0, \"TL\": 2, \"AT\": 0, \"CQ\": true, \"CRT\": 0, \"AD\": "
            "\"Remove it.\"}}}");
  ASSERT_EQ(Vornex("kv import " + Quote(dir.Path() / "threats.json") + " " +
                   Quote(EngineFolder(dir.Path() / "m") / "kvThreatAuditThreatData.kvd"))
                .code,
            0);
  Result text = Vornex(m + " threat show 1234");
  ASSERT_EQ(text.code, 0);
  EXPECT_NE(text.out.find("Threat 1234: Evil Toolbar\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Level: 2 (High)\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Description: An Internet Explorer toolbar is a plug-in"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Advice: This is a very high risk threat and should be removed "
                          "immediately as to prevent harm to your computer or your privacy.\n"
                          "Remove it.\n"),
            std::string::npos)
      << text.out;
  Result json = Vornex(m + " --json threat show 1234");
  ASSERT_EQ(json.code, 0);
  EXPECT_NE(json.out.find("\"GetThreatLevelDisplayName\": \"High\""), std::string::npos);
  EXPECT_NE(json.out.find("\"GetAdviseDisplay\": \"This is a very high risk threat"),
            std::string::npos);
  EXPECT_EQ(Vornex(m + " threat show 99").code, 3);
}

// threat lookup answers for files, folders and cookies (a cookie by its site or its cookie
// file's name), as text or JSON, with exit status 1 when the location belongs to a threat.
TEST(VornexCliTest, ThreatLookupFindsTheThreatOfAFileFolderOrCookie) {
  testing::TempDir dir;
  std::filesystem::path machine = dir.Path() / "m";
  std::string m = "--machine " + Quote(machine);
  ASSERT_EQ(Vornex(m + " init").code, 0);
  std::filesystem::path c = machine / "drives" / "C";
  std::filesystem::create_directories(c / "Program Files" / "Evil Co");
  WriteHost(c / "WINDOWS" / "system32" / "evil.exe", "evil program");
  WriteHost(dir.Path() / "scan.json",
            R"({"Version": "1.0", "ScanLocations": {
                "FilesMD5": {"79c2994a613d3251390aba7558f50676": 10},
                "FilesName": {"evil.exe": 10}, "FilesPath": {},
                "Folders": {"%program_files%\\evil co": 30},
                "Registry": {}, "Cookies": {"evil.example": 40}}})");
  WriteHost(dir.Path() / "threats.json", R"({"Version": "1.0", "Threats": {
                "T10": {"TN": "Evil Program", "C": "adware"},
                "T30": {"TN": "Evil Folder", "C": "toolbar"},
                "T40": {"TN": "Evil Cookie", "C": "cookie"}}})");
  std::filesystem::path engine = EngineFolder(machine);
  ASSERT_EQ(Vornex("kv import " + Quote(dir.Path() / "scan.json") + " " +
                   Quote(engine / "kvThreatAuditScanData.kvd"))
                .code,
            0);
  ASSERT_EQ(Vornex("kv import " + Quote(dir.Path() / "threats.json") + " " +
                   Quote(engine / "kvThreatAuditThreatData.kvd"))
                .code,
            0);

  struct Case {
    std::string args;
    int code;
    std::string line;
  };
  const Case cases[] = {
      {"file 'C:\\WINDOWS\\system32\\evil.exe'", 1,
       "Threat 10: Evil Program (file C:\\WINDOWS\\system32\\evil.exe)\n"},
      {"folder 'C:\\Program Files\\Evil Co'", 1,
       "Threat 30: Evil Folder (folder C:\\Program Files\\Evil Co)\n"},
      {"cookie Evil.Example", 1, "Threat 40: Evil Cookie (cookie Evil.Example)\n"},
      {"cookie 'C:\\Documents and Settings\\user\\Cookies\\user@evil.example[1].txt'", 1,
       "Threat 40: Evil Cookie (cookie evil.example)\n"},
      {"file 'C:\\WINDOWS\\notepad.exe'", 0, "No threat at file C:\\WINDOWS\\notepad.exe\n"},
      {"folder 'C:\\Program Files\\Other'", 0, "No threat at folder C:\\Program Files\\Other\n"},
      {"cookie good.example", 0, "No threat at cookie good.example\n"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    Result r = Vornex(m + " threat lookup " + k.args);
    EXPECT_EQ(r.code, k.code);
    EXPECT_EQ(r.out, k.line);
  }

  Result json = Vornex(m + " --json threat lookup file 'C:\\WINDOWS\\system32\\evil.exe'");
  EXPECT_EQ(json.code, 1);
  auto found = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(found.is_discarded()) << json.out;
  EXPECT_EQ(found["Found"], true);
  EXPECT_EQ(found["ThreatID"], 10);
  EXPECT_EQ(found["ThreatName"], "Evil Program");
  Result none = Vornex(m + " --json threat lookup cookie good.example");
  EXPECT_EQ(none.code, 0);
  auto missing = nlohmann::json::parse(none.out, nullptr, false);
  ASSERT_FALSE(missing.is_discarded()) << none.out;
  EXPECT_EQ(missing["Found"], false);
  EXPECT_FALSE(missing.contains("ThreatID"));

  EXPECT_EQ(Vornex(m + " threat lookup registry 'HKEY_LOCAL_MACHINE\\SOFTWARE'").code, 2);
  EXPECT_EQ(Vornex(m + " threat lookup file").code, 2);
}

TEST(VornexCliTest, AChangeTheEngineCouldNotSaveFails) {
  testing::TempDir dir;
  std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init").code, 0);
  std::filesystem::create_directories(EngineFolder(dir.Path() / "m") /
                                      "kvThreatAuditSettingsData.kvd");
  EXPECT_EQ(Vornex(m + " settings set A 1").code, 3);
  std::filesystem::create_directories(EngineFolder(dir.Path() / "m") /
                                      "kvThreatAuditIgnoredThreatsData.kvd");
  EXPECT_EQ(Vornex(m + " ignore add 1").code, 3);
}

// A quick and an exhaustive scan find planted threats by digest and name, by path and by folder,
// with a library's COM registration and a program's autostart value; each scan is filed, and
// the XML is written as the engine builds it.
TEST(VornexCliTest, ScansFindPlantedThreatsFileThemAndWriteTheXml) {
  testing::TempDir dir;
  std::filesystem::path machine = dir.Path() / "m";
  std::string m = "--machine " + Quote(machine);
  ASSERT_EQ(Vornex(m + " init").code, 0);
  std::filesystem::path c = machine / "drives" / "C";
  std::filesystem::create_directories(c / "Program Files" / "Evil Co");
  WriteHost(c / "WINDOWS" / "system32" / "evil.exe", "evil program");
  WriteHost(c / "WINDOWS" / "system32" / "evil.dll", "evil library");
  WriteHost(c / "Program Files" / "Evil Co" / "readme.txt", "r");
  WriteHost(dir.Path() / "evil.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\"
            "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}\\InprocServer32]\r\n"
            "@=\"C:\\\\WINDOWS\\\\system32\\\\evil.dll\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
            "\"Evil\"=\"C:\\\\WINDOWS\\\\system32\\\\evil.exe -s\"\r\n");
  ASSERT_EQ(Vornex(m + " reg import " + Quote(dir.Path() / "evil.reg")).code, 0);
  WriteHost(dir.Path() / "scan.json",
            R"({"Version": "1.0", "ScanLocations": {
                "FilesMD5": {"79c2994a613d3251390aba7558f50676": 10},
                "FilesName": {"evil.exe": 10},
                "FilesPath": {"%windows%\\system32\\evil.dll": 20},
                "Folders": {"%program_files%\\evil co": 30},
                "Registry": {}, "Cookies": {}}})");
  WriteHost(dir.Path() / "threats.json", R"({"Version": "1.0", "Threats": {
                "T10": {"TN": "Evil <Program>", "C": "adware"},
                "T20": {"TN": "Evil Helper", "C": "bho"},
                "T30": {"TN": "Evil Folder", "C": "toolbar"}}})");
  std::filesystem::path engine = EngineFolder(machine);
  ASSERT_EQ(Vornex("kv import " + Quote(dir.Path() / "scan.json") + " " +
                   Quote(engine / "kvThreatAuditScanData.kvd"))
                .code,
            0);
  ASSERT_EQ(Vornex("kv import " + Quote(dir.Path() / "threats.json") + " " +
                   Quote(engine / "kvThreatAuditThreatData.kvd"))
                .code,
            0);

  const std::string kExpectedLines[] = {
      "file     c:\\windows\\system32\\evil.exe",
      "registry HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run [Evil]",
      "file     c:\\windows\\system32\\evil.dll",
      "registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\"
      "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}",
      "folder   c:\\program files\\evil co",
      "file     c:\\program files\\evil co\\readme.txt"};
  for (const char* kind : {"quick", "exhaustive"}) {
    SCOPED_TRACE(kind);
    std::filesystem::path xmlFile = dir.Path() / (std::string(kind) + ".xml");
    Result scan = Vornex(m + " scan " + kind + " --xml " + Quote(xmlFile));
    EXPECT_EQ(scan.code, 1) << scan.out;
    EXPECT_NE(scan.out.find("3 threat(s) found"), std::string::npos) << scan.out;
    for (const auto& line : kExpectedLines) {
      EXPECT_NE(scan.out.find(line), std::string::npos) << line << "\n" << scan.out;
    }
    std::string xml;
    std::error_code ec;
    ASSERT_TRUE(os::ReadHostFile(xmlFile, xml, ec));
    EXPECT_EQ(xml.rfind("<ScanResultsXML startdate=\"", 0), 0u) << xml;
    EXPECT_NE(xml.find("<Threat threatid=\"10\" nam=\"Evil &lt;Program&gt;\" category=\"adware\""),
              std::string::npos);
    EXPECT_NE(xml.find("\r\n<File nam=\"\" md5=\"79c2994a613d3251390aba7558f50676\" pub=\"\"> "
                       "c:\\windows\\system32\\evil.exe</File>\r\n"),
              std::string::npos);
    EXPECT_NE(
        xml.find("\r\n<RegKey reghive=\"-2147483647\" regkey=\"SOFTWARE\\Microsoft\\Windows"
                 "\\CurrentVersion\\Run\" regvaluename=\"Evil\" regvaluedata=\"\"></RegKey>\r\n"),
        std::string::npos);
    EXPECT_NE(xml.find("\r\n<Folder> c:\\program files\\evil co</Folder>\r\n"), std::string::npos);
    EXPECT_EQ(xml.size() - xml.rfind("\r\n"), std::string("\r\n</ScanResultsXML>").size());
  }

  // A scan that cannot be filed fails, after reporting what it found.
  std::filesystem::rename(engine / "kvThreatAuditScanHistoryData.kvd", dir.Path() / "history.kvd");
  std::filesystem::create_directories(engine / "kvThreatAuditScanHistoryData.kvd");
  Result unfiled = Vornex(m + " scan file 'C:\\WINDOWS\\system32\\evil.exe'");
  EXPECT_EQ(unfiled.code, 3);
  EXPECT_NE(unfiled.out.find("1 threat(s) found"), std::string::npos) << unfiled.out;
  std::filesystem::remove(engine / "kvThreatAuditScanHistoryData.kvd");
  std::filesystem::rename(dir.Path() / "history.kvd", engine / "kvThreatAuditScanHistoryData.kvd");

  Result history = Vornex("kv export " + Quote(engine / "kvThreatAuditScanHistoryData.kvd"));
  ASSERT_EQ(history.code, 0);
  EXPECT_NE(history.out.find("\"TotalScansRun\": 2"), std::string::npos) << history.out;
  EXPECT_NE(history.out.find("\"TotalThreatsDetected\": 6"), std::string::npos);
  EXPECT_NE(history.out.find("\"DetectedFileCount\": \""), std::string::npos);
  EXPECT_NE(history.out.find("\"T20\": {"), std::string::npos);
  EXPECT_NE(history.out.find("\"ThreatLocationRegKeys\": {\n"), std::string::npos);
}

nlohmann::json Json(const Result& r) {
  auto parsed = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(parsed.is_discarded()) << r.out;
  return parsed;
}

// The README's demo: the demo machine's threats are all found, reported as HTML, cleaned into
// the quarantine, and one of them is restored to where it was.
TEST(VornexCliTest, DemoIsFoundCleanedQuarantinedAndRestored) {
  testing::TempDir dir;
  std::filesystem::path machine = dir.Path() / "m";
  std::string m = "--machine " + Quote(machine);
  ASSERT_EQ(Vornex(m + " init --demo").code, 0);
  std::filesystem::path c = machine / "drives" / "C";
  ASSERT_TRUE(std::filesystem::exists(c / "Program Files" / "PopAds" / "popads.exe"));

  std::filesystem::path html = dir.Path() / "report.html";
  Result scan = Vornex(m + " --json scan quick --html " + Quote(html));
  ASSERT_EQ(scan.code, 1) << scan.out;
  std::set<int> found;
  const auto scanResult = Json(scan);
  for (const auto& t : scanResult["Threats"]) found.insert(t["ThreatID"].get<int>());
  EXPECT_EQ(found, (std::set<int>{5001, 5002, 5003, 5004, 5005})) << scan.out;
  std::string report;
  std::error_code ec;
  ASSERT_TRUE(os::ReadHostFile(html, report, ec));
  for (const char* text : {"<!DOCTYPE html>", "SearchBar Toolbar", "<th>Advice</th>",
                           "<th>Category</th><td>trojan</td>", "user@clicktrack[2].txt"}) {
    EXPECT_NE(report.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(report.find("<th>Advice</th><td></td>"), std::string::npos) << report;

  Result clean = Vornex(m + " --json clean");
  ASSERT_EQ(clean.code, 0) << clean.out;
  std::string popAdsQid;
  const auto cleanResult = Json(clean);
  for (const auto& t : cleanResult["Threats"]) {
    EXPECT_FALSE(t["QuarantineThreatID"].get<std::string>().empty()) << t.dump();
    if (t["ThreatID"] == 5004) popAdsQid = t["QuarantineThreatID"];
  }
  EXPECT_FALSE(std::filesystem::exists(c / "Program Files" / "PopAds" / "popads.exe"));
  EXPECT_FALSE(std::filesystem::exists(c / "WINDOWS" / "system32" / "searchbar.exe"));
  Result list = Vornex(m + " --json quarantine list");
  ASSERT_EQ(list.code, 0);
  EXPECT_EQ(Json(list)["threats"].size(), 5u) << list.out;

  ASSERT_FALSE(popAdsQid.empty());
  EXPECT_EQ(Vornex(m + " quarantine restore " + popAdsQid).code, 0);
  // The program is back: a scan of it finds it again.
  EXPECT_EQ(Vornex(m + " scan file 'C:\\Program Files\\PopAds\\popads.exe'").code, 1);
  EXPECT_EQ(Json(Vornex(m + " --json quarantine list"))["threats"].size(), 4u);
  EXPECT_EQ(Vornex(m + " quarantine restore " + popAdsQid).code, 3);

  Result diagnostics = Vornex(m + " diagnostics");
  ASSERT_EQ(diagnostics.code, 0);
  for (const char* line :
       {"DBVersionThreatData: 2026.12.1\n", "Threats Count: 5\n", "Quarantine Count: 4\n",
        "ScanLocations FilesName Count: 1\n", "ScanLocations FilesPath Count: 5\n"}) {
    EXPECT_NE(diagnostics.out.find(line), std::string::npos) << line << diagnostics.out;
  }
}

// vornex started in the background: standard output into a file, standard error through a pipe
// that the test reads. A child still running when the test ends is killed.
class BackgroundVornex {
 public:
  BackgroundVornex(const std::vector<std::string>& args, const std::filesystem::path& outFile) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // The smallest buffer the system allows; where that is refused the default serves as well.
    ::fcntl(fds[0], F_SETPIPE_SZ, 4096);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<std::string> all = {VORNEX_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, VORNEX_BINARY, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    err_ = fds[0];
  }
  ~BackgroundVornex() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (err_ >= 0) ::close(err_);
  }
  BackgroundVornex(const BackgroundVornex&) = delete;
  BackgroundVornex& operator=(const BackgroundVornex&) = delete;

  bool Started() const { return pid_ > 0 && err_ >= 0; }
  void Interrupt() const { ::kill(pid_, SIGINT); }

  // Reads standard error until the text read holds marker, or to its end when marker is empty;
  // gives up after two minutes. Returns everything read so far.
  const std::string& ReadErrorsUntil(std::string_view marker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::array<char, 4096> buffer;
    while (marker.empty() || errors_.find(marker) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{err_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = ::read(err_, buffer.data(), buffer.size());
      if (n <= 0) break;
      errors_.append(buffer.data(), static_cast<size_t>(n));
    }
    return errors_;
  }

  // The wait status of the ended child.
  int Wait() {
    int status = -1;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string errors_;
};

// Ctrl-C during an exhaustive scan stops the walk; the scan is still completed, reported as
// aborted and filed in the history, and vornex ends normally. Every planted copy is reported on
// standard error with a long line; once the first has been read the test stops reading, so the
// scan blocks on the full pipe long before its end and is surely still running when the
// interrupt arrives.
TEST(VornexCliTest, CtrlCAbortsTheScanWhichIsStillFiled) {
  testing::TempDir dir;
  std::filesystem::path machine = dir.Path() / "m";
  std::string m = "--machine " + Quote(machine);
  ASSERT_EQ(Vornex(m + " init").code, 0);
  std::filesystem::path folder = machine / "drives" / "C" / "Evil" /
                                 "a folder with a rather long name that makes every line long";
  std::filesystem::create_directories(folder);
  constexpr int kCopies = 2000;
  for (int i = 0; i < kCopies; ++i) {
    std::ofstream(folder / ("planted copy " + std::to_string(i) + " of the evil program.exe"))
        << "evil program";
  }
  WriteHost(dir.Path() / "scan.json",
            R"({"Version": "1.0", "ScanLocations": {
                "FilesMD5": {"79c2994a613d3251390aba7558f50676": 10}, "FilesName": {},
                "FilesPath": {}, "Folders": {}, "Registry": {}, "Cookies": {}}})");
  WriteHost(dir.Path() / "threats.json",
            R"({"Version": "1.0", "Threats": {"T10": {"TN": "Evil Program", "C": "adware"}}})");
  std::filesystem::path engine = EngineFolder(machine);
  ASSERT_EQ(Vornex("kv import " + Quote(dir.Path() / "scan.json") + " " +
                   Quote(engine / "kvThreatAuditScanData.kvd"))
                .code,
            0);
  ASSERT_EQ(Vornex("kv import " + Quote(dir.Path() / "threats.json") + " " +
                   Quote(engine / "kvThreatAuditThreatData.kvd"))
                .code,
            0);

  std::filesystem::path outFile = dir.Path() / "scan-out.json";
  BackgroundVornex scan({"--machine", machine.string(), "--json", "scan", "exhaustive"}, outFile);
  ASSERT_TRUE(scan.Started());
  ASSERT_NE(scan.ReadErrorsUntil("found threat 10").find("found threat 10"), std::string::npos)
      << scan.ReadErrorsUntil("");
  scan.Interrupt();
  std::string errors = scan.ReadErrorsUntil("");
  int status = scan.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << errors;
  EXPECT_EQ(WEXITSTATUS(status), 1) << errors;  // threats were found before the interrupt
  EXPECT_NE(errors.find("scan aborted"), std::string::npos) << errors;

  std::string out;
  std::error_code ec;
  ASSERT_TRUE(os::ReadHostFile(outFile, out, ec)) << ec.message();
  auto result = nlohmann::json::parse(out, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(result.is_discarded()) << out;
  EXPECT_EQ(result["AbortReason"], "User aborted spyware scan");
  EXPECT_GT(result["DetectedFileCount"].get<int>(), 0);
  EXPECT_LT(result["DetectedFileCount"].get<int>(), kCopies) << "the walk did not stop";
  // The steps after the drive walk were skipped.
  EXPECT_EQ(result["ScannedRegistryCount"], 0);
  EXPECT_EQ(result["ScannedCookieCount"], 0);

  Result history = Vornex(m + " --json history list");
  ASSERT_EQ(history.code, 0);
  auto scans = Json(history)["scans"];
  ASSERT_EQ(scans.size(), 1u) << history.out;
  EXPECT_EQ(scans[0]["ScanID"], result["ScanID"]);
  EXPECT_EQ(scans[0]["AbortReason"], "User aborted spyware scan");
  EXPECT_EQ(scans[0]["DetectedLocations"], result["DetectedFileCount"]);
}

TEST(VornexCliTest, DiagnosticsOfAFreshMachineLoadsNothingMissing) {
  testing::TempDir dir;
  std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init").code, 0);
  Result diagnostics = Vornex(m + " --json diagnostics");
  ASSERT_EQ(diagnostics.code, 0);
  auto report = Json(diagnostics);
  EXPECT_EQ(report["InitializeThreatData"], "False") << diagnostics.out;
  EXPECT_EQ(report["IsInitializedIgnoredThreatsData"], "True");
  EXPECT_FALSE(report.contains("Threats Count"));
  EXPECT_FALSE(
      std::filesystem::exists(EngineFolder(dir.Path() / "m") / "kvThreatAuditThreatData.kvd"));
}

}  // namespace
}  // namespace vornex

namespace vornex {
namespace {

// A demo machine scanned; the caller cleans it.
std::string ScannedDemo(const std::filesystem::path& machine) {
  std::string m = "--machine " + Quote(machine);
  EXPECT_EQ(Vornex(m + " init --demo").code, 0);
  EXPECT_EQ(Vornex(m + " scan quick").code, 1);
  return m;
}

bool QuarantineHolds(const std::string& m, int threatID) {
  const auto list = Json(Vornex(m + " --json quarantine list"));
  for (const auto& t : list["threats"]) {
    if (t["ThreatID"] == threatID) return true;
  }
  return false;
}

TEST(VornexCliTest, DestroyLeavesNothingRestorable) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = ScannedDemo(machine);
  const std::filesystem::path popAds = machine / "drives" / "C" / "Program Files" / "PopAds";
  const std::filesystem::path quarantine = EngineFolder(machine) / "Quarantine";

  Result destroy = Vornex(m + " --json clean --destroy --threat 5004");
  ASSERT_EQ(destroy.code, 0) << destroy.out;
  EXPECT_FALSE(std::filesystem::exists(popAds)) << destroy.out;
  EXPECT_FALSE(QuarantineHolds(m, 5004));
  // No copy is left behind in the quarantine folder either.
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(quarantine, ec)) {
    ADD_FAILURE() << "left in the quarantine: " << entry.path();
  }
  // A quarantined threat next to it stays restorable.
  ASSERT_EQ(Vornex(m + " clean --threat 5003").code, 0);
  EXPECT_TRUE(QuarantineHolds(m, 5003));
}

// A file kept in use by a program that cannot be stopped is handed to the restart-time cleaner:
// the cleaner program is installed before RunOnce names it, and the restart removes the file and
// the hand-over lists.
TEST(VornexCliTest, LockedFileIsHandedOverAndGoneAfterReboot) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  std::string m = "--machine " + Quote(machine);
  ASSERT_EQ(Vornex(m + " init --demo").code, 0);
  const std::filesystem::path state = machine / "machine.json";
  std::string text;
  std::error_code ec;
  ASSERT_TRUE(os::ReadHostFile(state, text, ec));
  auto json = nlohmann::json::parse(text);
  json["processes"].push_back({{"pid", 2500},
                               {"parentPid", 4},
                               {"exe", "keeper.exe"},
                               {"image", "C:\\WINDOWS\\keeper.exe"},
                               {"modules", {"C:\\Program Files\\PopAds\\ads.dat"}},
                               {"threads", 1},
                               {"protected", true}});
  WriteHost(state, json.dump(2));
  ASSERT_EQ(Vornex(m + " scan quick").code, 1);

  const std::filesystem::path ads =
      machine / "drives" / "C" / "Program Files" / "PopAds" / "ads.dat";
  const std::filesystem::path cleaner = EngineFolder(machine) / "zelASCleaner.exe";
  EXPECT_FALSE(std::filesystem::exists(cleaner));
  ASSERT_EQ(Vornex(m + " clean --threat 5004").code, 0);
  EXPECT_TRUE(std::filesystem::exists(ads));
  std::string program;
  ASSERT_TRUE(os::ReadHostFile(cleaner, program, ec)) << "the cleaner was not installed";
  EXPECT_EQ(program.substr(0, 4),
            "\x7f"
            "ELF");
  const std::string runOnce =
      "'HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce'";
  Result armed = Vornex(m + " reg export " + runOnce);
  EXPECT_NE(armed.out.find("\"VornexCleaner\"="), std::string::npos) << armed.out;
  const std::string lists = "'HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly Software\\Vornex\\CleanerExe'";
  EXPECT_NE(Vornex(m + " reg export " + lists).out.find("ads.dat"), std::string::npos);

  Result reboot = Vornex(m + " --json reboot");
  ASSERT_EQ(reboot.code, 0) << reboot.out;
  const auto restarted = Json(reboot);
  ASSERT_EQ(restarted["RunOnce"].size(), 1u) << reboot.out;
  EXPECT_EQ(restarted["RunOnce"][0].get<std::string>(),
            "C:\\Program Files\\Tessaly Software\\Vornex\\zelASCleaner.exe");
  EXPECT_FALSE(std::filesystem::exists(ads));
  EXPECT_EQ(Vornex(m + " reg export " + runOnce).out.find("VornexCleaner"), std::string::npos);
  EXPECT_EQ(Vornex(m + " reg export " + lists).out.find("ads.dat"), std::string::npos);
}

// Runs the restart-time cleaner program as built; standard error is discarded.
int ZelASCleaner(const std::filesystem::path& machine) {
  std::string command =
      std::string(ZELASCLEANER_BINARY) + " --machine " + Quote(machine) + " 2>/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The demo machine, scanned, with a program that cannot be stopped running: keeper.exe holding
// PopAds' ads.dat, or, with image, that program itself.
std::string ScannedDemoWithRunningProgram(const std::filesystem::path& machine,
                                          const std::string& image = "C:\\WINDOWS\\keeper.exe") {
  std::string m = "--machine " + Quote(machine);
  EXPECT_EQ(Vornex(m + " init --demo").code, 0);
  const std::filesystem::path state = machine / "machine.json";
  std::string text;
  std::error_code ec;
  EXPECT_TRUE(os::ReadHostFile(state, text, ec));
  auto json = nlohmann::json::parse(text);
  json["processes"].push_back({{"pid", 2500},
                               {"parentPid", 4},
                               {"exe", image.substr(image.rfind('\\') + 1)},
                               {"image", image},
                               {"modules", {"C:\\Program Files\\PopAds\\ads.dat"}},
                               {"threads", 1},
                               {"protected", true}});
  WriteHost(state, json.dump(2));
  EXPECT_EQ(Vornex(m + " scan quick").code, 1);
  return m;
}

std::string ReadText(const std::filesystem::path& p) {
  std::string text;
  std::error_code ec;
  os::ReadHostFile(p, text, ec);
  return text;
}

const std::string kCleanerLists =
    "'HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly Software\\Vornex\\CleanerExe'";

// The restart-time cleaner program itself, run as Windows would run it at logon once the program
// holding the file has ended with the restart.
TEST(VornexCliTest, TheRestartTimeCleanerProgramWorksOffTheLists) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = ScannedDemoWithRunningProgram(machine);
  const std::filesystem::path popAds = machine / "drives" / "C" / "Program Files" / "PopAds";
  ASSERT_EQ(Vornex(m + " clean --threat 5004").code, 0);
  ASSERT_TRUE(std::filesystem::exists(popAds / "ads.dat"));
  ASSERT_NE(Vornex(m + " reg export " + kCleanerLists).out.find("ads.dat"), std::string::npos);

  const std::filesystem::path state = machine / "machine.json";
  auto json = nlohmann::json::parse(ReadText(state));
  auto& processes = json["processes"];
  for (auto it = processes.begin(); it != processes.end(); ++it) {
    if ((*it)["pid"] == 2500) {
      processes.erase(it);
      break;
    }
  }
  WriteHost(state, json.dump(2));

  EXPECT_EQ(ZelASCleaner(machine), 0);
  EXPECT_FALSE(std::filesystem::exists(popAds));
  EXPECT_EQ(Vornex(m + " reg export " + kCleanerLists).code, 3);  // the lists are gone
  const std::string log = ReadText(EngineFolder(machine) / "cleaner.log");
  EXPECT_NE(log.find("---Starting Quick Cleaner DelFiles"), std::string::npos) << log;
  EXPECT_NE(log.find("Folder delete complete for c:\\program files\\popads"), std::string::npos)
      << log;
  EXPECT_NE(ReadText(machine / "journal.log").find("zelASCleaner: restart-time cleaning done"),
            std::string::npos);
}

// A destroy that had to hand over leaves the record and a Destroy entry; the restart finishes
// the threat and destroys its record and copies.
TEST(VornexCliTest, DestroyHandedOverIsFinishedAtRestart) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = ScannedDemoWithRunningProgram(machine);
  const std::filesystem::path popAds = machine / "drives" / "C" / "Program Files" / "PopAds";
  const std::filesystem::path quarantine = EngineFolder(machine) / "Quarantine";
  ASSERT_EQ(Vornex(m + " clean --destroy --threat 5004").code, 0);
  EXPECT_TRUE(std::filesystem::exists(popAds / "ads.dat"));
  EXPECT_TRUE(QuarantineHolds(m, 5004));
  Result lists = Vornex(m + " reg export " + kCleanerLists);
  EXPECT_NE(lists.out.find("CleanerExe\\Destroy]"), std::string::npos) << lists.out;

  ASSERT_EQ(Vornex(m + " reboot").code, 0);
  EXPECT_FALSE(std::filesystem::exists(popAds));
  EXPECT_FALSE(QuarantineHolds(m, 5004));
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(quarantine, ec)) {
    ADD_FAILURE() << "left in the quarantine: " << entry.path();
  }
  EXPECT_EQ(Vornex(m + " reg export " + kCleanerLists).code, 3);
}

// A file of the threat's folder that the file stage handed over (its program cannot be stopped)
// is recorded once: after the restart the restore puts it back without a failure.
TEST(VornexCliTest, AHandedOverFileOfAFolderThreatIsRecordedOnceAndRestored) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m =
      ScannedDemoWithRunningProgram(machine, "C:\\Program Files\\PopAds\\popads.exe");
  const std::filesystem::path popAds = machine / "drives" / "C" / "Program Files" / "PopAds";
  Result clean = Vornex(m + " --json clean --threat 5004");
  ASSERT_EQ(clean.code, 0) << clean.out;
  const std::string qid = Json(clean)["Threats"][0]["QuarantineThreatID"];
  ASSERT_TRUE(std::filesystem::exists(popAds / "popads.exe"));

  Result show = Vornex(m + " --json quarantine show " + qid);
  ASSERT_EQ(show.code, 0);
  std::map<std::string, int> recorded;
  const auto shown = Json(show);
  for (const auto& f : shown["Files"]) ++recorded[f["OriginalFilePath"].get<std::string>()];
  EXPECT_EQ(recorded["C:\\Program Files\\PopAds\\popads.exe"], 1) << show.out;
  EXPECT_EQ(recorded["C:\\Program Files\\PopAds\\ads.dat"], 1) << show.out;

  ASSERT_EQ(Vornex(m + " reboot").code, 0);
  EXPECT_FALSE(std::filesystem::exists(popAds / "popads.exe"));
  const std::size_t errorsBefore = ReadText(EngineFolder(machine) / "errors.log").size();
  Result restore = Vornex(m + " quarantine restore " + qid);
  EXPECT_EQ(restore.code, 0) << restore.out;
  EXPECT_EQ(ReadText(popAds / "popads.exe"), "MZ PopAds demo program");
  EXPECT_EQ(ReadText(popAds / "ads.dat"), "demo advertisements");
  EXPECT_EQ(ReadText(EngineFolder(machine) / "errors.log").size(), errorsBefore);
  EXPECT_FALSE(QuarantineHolds(m, 5004));
}

// A restore that cannot put everything back says what stays in quarantine and fails; once the
// place is free, the next restore finishes.
TEST(VornexCliTest, AnIncompleteRestoreListsWhatStaysInQuarantine) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = ScannedDemo(machine);
  const std::filesystem::path popAds = machine / "drives" / "C" / "Program Files" / "PopAds";
  Result clean = Vornex(m + " --json clean --threat 5004");
  ASSERT_EQ(clean.code, 0) << clean.out;
  const std::string qid = Json(clean)["Threats"][0]["QuarantineThreatID"];
  std::filesystem::create_directories(popAds);
  WriteHost(popAds / "popads.exe", "someone else's program");

  Result restore = Vornex(m + " quarantine restore " + qid);
  EXPECT_EQ(restore.code, 3);
  EXPECT_NE(restore.out.find("still in quarantine " + qid), std::string::npos) << restore.out;
  EXPECT_NE(restore.out.find("  file     C:\\Program Files\\PopAds\\popads.exe"), std::string::npos)
      << restore.out;
  EXPECT_EQ(ReadText(popAds / "ads.dat"), "demo advertisements");
  const auto json = Json(Vornex(m + " --json quarantine restore " + qid));
  EXPECT_EQ(json["Result"], 200);
  EXPECT_EQ(json["NotRestored"], nlohmann::json::array({"C:\\Program Files\\PopAds\\popads.exe"}));

  std::filesystem::remove(popAds / "popads.exe");
  EXPECT_EQ(Vornex(m + " quarantine restore " + qid).code, 0);
  EXPECT_EQ(ReadText(popAds / "popads.exe"), "MZ PopAds demo program");
  EXPECT_FALSE(QuarantineHolds(m, 5004));
}

// A record that cannot be read is listed as damaged, with its ID, and its error is logged.
TEST(VornexCliTest, QuarantineListShowsADamagedRecord) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = ScannedDemo(machine);
  ASSERT_EQ(Vornex(m + " clean --threat 5003 --threat 5004").code, 0);
  const std::filesystem::path data = EngineFolder(machine) / "kvThreatAuditQuarantineData.kvd";
  auto tree = nlohmann::ordered_json::parse(Vornex("kv export " + Quote(data)).out);
  std::string damaged;
  for (auto& [id, record] : tree["Quarantine"].items()) {
    if (record["ThreatID"] != 5004) continue;
    damaged = id;
    for (auto& [key, file] : record["QThreatLocationFiles"].items()) file.erase("OriginalFilePath");
  }
  ASSERT_FALSE(damaged.empty());
  WriteHost(dir.Path() / "q.json", tree.dump());
  ASSERT_EQ(Vornex("kv import " + Quote(dir.Path() / "q.json") + " " + Quote(data)).code, 0);

  Result list = Vornex(m + " quarantine list");
  EXPECT_EQ(list.code, 0);
  EXPECT_NE(list.out.find(damaged + "  damaged"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("threat 5003"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("The quarantine is empty"), std::string::npos) << list.out;
  const auto json = Json(Vornex(m + " --json quarantine list"));
  ASSERT_EQ(json["threats"].size(), 2u);
  bool listed = false;
  for (const auto& t : json["threats"]) {
    if (t["QuarantineThreatID"] == damaged) listed = t.value("Damaged", false);
  }
  EXPECT_TRUE(listed) << json.dump();
  const std::string errors = ReadText(EngineFolder(machine) / "errors.log");
  EXPECT_NE(errors.find("GetQuarantineThreat"), std::string::npos) << errors;
}

}  // namespace
}  // namespace vornex
