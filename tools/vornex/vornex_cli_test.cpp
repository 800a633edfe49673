// The vornex command line end to end: init, registry and data-file round trips, exit codes, and
// the demo from planting to restore.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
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
#include "tools/vornex/test_support/run_program.h"

namespace vornex {
namespace {

// One vornex run as the tests see it: its exit status (-1 when it could not be started or did not
// exit normally) and its standard output and error.
struct Result {
  int code;
  std::string out;
  std::string err;
};

// The program under test; VORNEX_TEST_BINARY names another build of it (to check that a test
// fails on an older one).
const char* Binary() {
  // An empty variable counts as unset. VORNEX_BINARY is fixed when this test program is built.
  const char* other = std::getenv("VORNEX_TEST_BINARY");
  return other && *other ? other : VORNEX_BINARY;
}

// Where the runs' standard error is caught: a folder of this test program's own.
const std::filesystem::path& ErrorsFile() {
  // Both statics are created on the first call and shared by every run. Each run rewrites the
  // file, so its text belongs to the latest run only.
  static testing::TempDir dir;
  static const std::filesystem::path file = dir.Path() / "stderr.txt";
  return file;
}

// Runs vornex with arguments (quoted as for the shell), standard input empty.
Result Vornex(const std::string& args) {
  // Every word goes through RunProgram's shell-style parsing, which is why paths are passed
  // through Quote.
  auto run = testing::RunProgram(Binary(), args, ErrorsFile());
  return Result{run.code, std::move(run.out), std::move(run.err)};
}

// Tests that drive vornex through a pseudo-terminal or POSIX signals.
#ifdef _WIN32
#define VORNEX_NEEDS_POSIX_TERMINAL() \
  GTEST_SKIP() << "needs a pseudo-terminal and POSIX signals (forkpty, kill)"

// Never reached: the tests that call it are skipped first.
Result OnTerminal(const std::vector<std::string>&, const std::string& = "") {
  return Result{-1, "", ""};
}
#else
// On POSIX the macro expands to an empty statement, so the terminal tests run; on Windows it skips
// them.
#define VORNEX_NEEDS_POSIX_TERMINAL() \
  do {                                \
  } while (false)

// Runs vornex on a terminal of 80 columns (a pseudo-terminal holds its standard input, output
// and error); input is typed into it. Returns everything the terminal received.
Result OnTerminal(const std::vector<std::string>& args, const std::string& input = "") {
  // The child side of forkpty execs vornex with the arguments as given and exits with 127 if execv
  // fails. The input is written all at once, before any reading, and the terminal holds it until
  // vornex reads. The loop reads everything the terminal shows until the child closes it. waitpid
  // then reaps the child, retrying when a signal interrupts the wait. code is -1 unless the child
  // exited normally.
  Result r{-1, "", ""};
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  int master = -1;
  // forkpty gives the child a new terminal of 24 rows and 80 columns as its standard input, output
  // and error.
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return r;
  if (pid == 0) {
    std::vector<std::string> all = {Binary()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into all, which lives until execv, so the pointers stay valid.
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(Binary(), argv.data());
    ::_exit(127);
  }
  if (!input.empty()) {
    ssize_t written = ::write(master, input.data(), input.size());
    (void)written;
  }
  std::array<char, 4096> buffer;
  for (;;) {
    ssize_t n = ::read(master, buffer.data(), buffer.size());
    if (n <= 0) break;  // EIO once the child has closed the terminal
    r.out.append(buffer.data(), static_cast<size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(master);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

#endif

// What a terminal shows of each line: the text after its last carriage return, without the
// erase-line sequences; also the widest piece of text drawn between two returns.
std::vector<std::string> ShownLines(const std::string& screen, std::size_t& widest) {
  // Example: "abc\rxy\n" gives the line "xy" and widest 3, because "abc" was drawn before the
  // return that moved back over it. A CR right before an LF is not a return, so an ordinary line
  // end keeps its line. Columns count UTF-8 characters, as FitWidth does. A last line without an
  // LF is kept as well.
  std::vector<std::string> lines;
  widest = 0;
  std::string line;
  std::string piece;
  auto endPiece = [&] {
    std::size_t columns = 0;
    for (unsigned char c : piece) columns += (c & 0xC0) != 0x80;
    widest = std::max(widest, columns);
    piece.clear();
  };
  for (std::size_t i = 0; i < screen.size(); ++i) {
    char c = screen[i];
    // The three bytes of the erase-line sequence are skipped: i moves past two of them, and the
    // loop's ++i passes the third.
    if (c == '\x1b' && screen.compare(i, 3, "\x1b[K") == 0) {
      i += 2;
    } else if (c == '\r' && i + 1 < screen.size() && screen[i + 1] == '\n') {
      // The terminal ends each line with CR LF.
    } else if (c == '\r') {
      endPiece();
      line.clear();
    } else if (c == '\n') {
      endPiece();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
      piece += c;
    }
  }
  endPiece();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Single quotes keep the blanks and backslashes of a path together as one word for RunProgram's
// parsing.
std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// An ASSERT in a helper that returns void ends only the helper. The calling test records the
// failure and goes on.
void WriteHost(const std::filesystem::path& p, const std::string& text) {
  std::error_code ec;
  ASSERT_TRUE(os::AtomicWriteHostFile(p, text, ec)) << ec.message();
}

// init creates the image with its Windows folders. A second init on the same folder fails with
// status 3, and --force replaces the image.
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
  // The folder holds files but no machine.json, so --force refuses it with status 3 and writes
  // nothing into it.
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

// No command, an unknown command and "reg" without its subcommand are usage errors (2). A command
// on an image that does not exist fails (3).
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
  // A key whose name has a blank, holding named values of several types and a default value (@);
  // the text uses CR LF line ends.
  WriteHost(dir.Path() / "in.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo Key]\r\n"
            "\"Text\"=\"a \\\"quoted\\\" value\"\r\n"
            "\"Number\"=dword:0000002a\r\n"
            "\"Bytes\"=hex:01,02,ff\r\n"
            "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
            "@=\"default\"\r\n");
  ASSERT_EQ(Vornex(m + " reg import " + Quote(dir.Path() / "in.reg")).code, 0);
  // Exporting one key prints its values in the same .reg notation they were imported in.
  Result key = Vornex(m + " reg export 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo Key'");
  ASSERT_EQ(key.code, 0);
  EXPECT_NE(key.out.find("\"Number\"=dword:0000002a"), std::string::npos) << key.out;
  EXPECT_NE(key.out.find("\"Bytes\"=hex:01,02,ff"), std::string::npos) << key.out;

  // The whole registry exported, imported into a fresh machine, exports the same text.
  Result all = Vornex(m + " reg export");
  // The exported text, imported into a fresh image, must export unchanged, so the round trip
  // neither loses nor reorders anything.
  ASSERT_EQ(all.code, 0);
  WriteHost(dir.Path() / "all.reg", all.out);
  // A second, fresh image, so the import cannot lean on what the first one already held.
  std::string m2 = "--machine " + Quote(dir.Path() / "m2");
  ASSERT_EQ(Vornex(m2 + " init").code, 0);
  ASSERT_EQ(Vornex(m2 + " reg import " + Quote(dir.Path() / "all.reg")).code, 0);
  EXPECT_EQ(Vornex(m2 + " reg export").out, all.out);

  // A value line before any key line has nowhere to go, so the import fails (3). Exporting a key
  // that does not exist fails the same way.
  WriteHost(dir.Path() / "bad.reg", "Windows Registry Editor Version 5.00\r\n\r\n\"x\"=\"y\"\r\n");
  EXPECT_EQ(Vornex(m + " reg import " + Quote(dir.Path() / "bad.reg")).code, 3);
  EXPECT_EQ(Vornex(m + " reg export 'HKEY_LOCAL_MACHINE\\SOFTWARE\\No Such Key'").code, 3);
}

// kv works on host files directly and takes no --machine. The "$integer", "$date", "$double" and
// "$empty" objects mark values whose type plain JSON cannot express, and export writes them back
// in the same form.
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
  // The exported JSON, imported again, must export to the same text.
  WriteHost(dir.Path() / "again.json", first.out);
  ASSERT_EQ(
      Vornex("kv import " + Quote(dir.Path() / "again.json") + " " + Quote(dir.Path() / "b.kvd"))
          .code,
      0);
  EXPECT_EQ(Vornex("kv export " + Quote(dir.Path() / "b.kvd")).out, first.out);

  // A bare number with a fraction carries no type marker and is refused (3), while {"$double":
  // 1.5} above is accepted.
  WriteHost(dir.Path() / "bad.json", "{\"a\": 1.25}");
  EXPECT_EQ(
      Vornex("kv import " + Quote(dir.Path() / "bad.json") + " " + Quote(dir.Path() / "c.kvd"))
          .code,
      3);
  // A file that is not a data file cannot be exported (3).
  WriteHost(dir.Path() / "foreign.kvd", "not a data file");
  EXPECT_EQ(Vornex("kv export " + Quote(dir.Path() / "foreign.kvd")).code, 3);
}

// The engine folder of a machine image, as a host path.
std::filesystem::path EngineFolder(const std::filesystem::path& machine) {
  // The image's C drive lives under drives/C, and the engine's data files lie in this folder
  // within it.
  return machine / "drives" / "C" / "Program Files" / "Tessaly Software" / "Vornex";
}

// Settings are kept as strings under "Settings" in the settings data file. get of an unset name
// prints an empty line and still succeeds. An empty name is a usage error.
TEST(VornexCliTest, SettingsAreSavedReadAndDeletedInTheSettingsFile) {
  testing::TempDir dir;
  std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init").code, 0);
  ASSERT_EQ(Vornex(m + " settings set A 1").code, 0);
  ASSERT_EQ(Vornex(m + " settings set B 'two words'").code, 0);
  EXPECT_EQ(Vornex(m + " settings get A").out, "1\n");
  EXPECT_EQ(Vornex(m + " settings get Missing").out, "\n");
  // The file is read back through kv export, so the test checks what the engine saved, not only
  // what vornex prints.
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

// Adding the same ID twice keeps one entry. The list keeps the order of adding, 42 before 7, and
// each ID is saved as both key and value "T42".
TEST(VornexCliTest, IgnoreListIsKeptUnderThreatKeys) {
  testing::TempDir dir;
  std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init").code, 0);
  ASSERT_EQ(Vornex(m + " ignore add 42").code, 0);
  ASSERT_EQ(Vornex(m + " ignore add 42").code, 0);
  ASSERT_EQ(Vornex(m + " ignore add 7").code, 0);
  EXPECT_EQ(Vornex(m + " ignore list").out, "42\n7\n");
  ASSERT_EQ(Vornex(m + " ignore remove 7").code, 0);
  EXPECT_EQ(Vornex(m + " --json ignore list").out, "{\n  \"threatIds\": [\n    42\n  ]\n}\n");
  auto file = Quote(EngineFolder(dir.Path() / "m") / "kvThreatAuditIgnoredThreatsData.kvd");
  EXPECT_EQ(Vornex("kv export " + file).out,
            "{\n  \"IgnoredThreats\": {\n    \"T42\": \"T42\"\n  }\n}\n");
  // A word that is not a number is refused by ParseThreatID as a usage error.
  EXPECT_EQ(Vornex(m + " ignore add x").code, 2);
}

// The catalog record gives only a name, category, level and advice; show adds the texts derived
// from them. These are "High" for level 2, a description chosen by the category, and advice that
// opens with a text for the level before the record's own "Remove it.". An ID that is not in the
// catalog fails (3).
TEST(VornexCliTest, ThreatShowPrintsTheRecordWithItsDerivedTexts) {
  testing::TempDir dir;
  std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init").code, 0);
  WriteHost(dir.Path() / "threats.json",
            "{\"Version\": \"1.0\", \"Threats\": {\"T1234\": {\"TN\": \"Evil Toolbar\", \"C\": "
            "\"toolbar\", \"TT\": 0, \"TL\": 2, \"AT\": 0, \"CQ\": true, \"CRT\": 0, \"AD\": "
            "\"Remove it.\"}}}");
  // The catalog is written straight into the image's engine folder through kv import.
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
  EXPECT_NE(json.out.find("\"levelName\": \"High\""), std::string::npos);
  EXPECT_NE(json.out.find("\"advice\": \"This is a very high risk threat"), std::string::npos);
  EXPECT_EQ(Vornex(m + " threat show 99").code, 3);
}

// threat lookup answers for files, folders and cookies (a cookie by its site or its cookie
// file's name), as text or JSON, with exit status 1 when the location belongs to a threat.
TEST(VornexCliTest, ThreatLookupFindsTheThreatOfAFileFolderOrCookie) {
  // The definitions name threat 10 by digest and file name, 30 by folder and 40 by cookie site;
  // the catalog gives their names.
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
  // Each case holds the words after "threat lookup", the expected exit status and the one line
  // printed. Forward slashes and ".." are settled to the canonical path. A cookie site echoes the
  // text typed, while a cookie file is reduced to its site. A file that does not exist fails (3);
  // a folder lookup of a file is a usage error (2) and prints nothing.
  const Case cases[] = {
      {"file 'C:\\WINDOWS\\system32\\evil.exe'", 1,
       "Threat 10: Evil Program (file C:\\WINDOWS\\system32\\evil.exe)\n"},
      {"folder 'C:\\Program Files\\Evil Co'", 1,
       "Threat 30: Evil Folder (folder C:\\Program Files\\Evil Co)\n"},
      {"cookie Evil.Example", 1, "Threat 40: Evil Cookie (cookie Evil.Example)\n"},
      {"cookie 'C:\\Documents and Settings\\user\\Cookies\\user@evil.example[1].txt'", 1,
       "Threat 40: Evil Cookie (cookie evil.example)\n"},
      {"file 'C:/WINDOWS/system32/../system32/evil.exe'", 1,
       "Threat 10: Evil Program (file C:\\WINDOWS\\system32\\evil.exe)\n"},
      {"file 'C:\\WINDOWS\\win.ini'", 0, "No threat at file C:\\WINDOWS\\win.ini\n"},
      {"folder 'C:\\Program Files'", 0, "No threat at folder C:\\Program Files\n"},
      {"cookie good.example", 0, "No threat at cookie good.example\n"},
      {"file 'C:\\WINDOWS\\nosuch.exe'", 3, ""},
      {"folder 'C:\\WINDOWS\\win.ini'", 2, ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    Result r = Vornex(m + " threat lookup " + k.args);
    EXPECT_EQ(r.code, k.code);
    EXPECT_EQ(r.out, k.line);
  }

  // The JSON answer carries the canonical path and the threat's ID and name. Exit status 1 marks a
  // find in both the text and JSON forms.
  Result json = Vornex(m + " --json threat lookup file 'C:\\WINDOWS\\system32\\evil.exe'");
  EXPECT_EQ(json.code, 1);
  auto found = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(found.is_discarded()) << json.out;
  EXPECT_EQ(found["found"], true);
  EXPECT_EQ(found["path"], "C:\\WINDOWS\\system32\\evil.exe");
  EXPECT_EQ(found["threat"]["threatId"], 10);
  EXPECT_EQ(found["threat"]["threatName"], "Evil Program");
  // When nothing is found, found is false and threat is null, with status 0.
  Result none = Vornex(m + " --json threat lookup cookie good.example");
  EXPECT_EQ(none.code, 0);
  auto missing = nlohmann::json::parse(none.out, nullptr, false);
  ASSERT_FALSE(missing.is_discarded()) << none.out;
  EXPECT_EQ(missing["found"], false);
  EXPECT_TRUE(missing["threat"].is_null());

  // registry is not a kind that lookup takes, and a kind without its location is incomplete; both
  // are usage errors.
  EXPECT_EQ(Vornex(m + " threat lookup registry 'HKEY_LOCAL_MACHINE\\SOFTWARE'").code, 2);
  EXPECT_EQ(Vornex(m + " threat lookup file").code, 2);
}

TEST(VornexCliTest, AChangeTheEngineCouldNotSaveFails) {
  testing::TempDir dir;
  std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init").code, 0);
  // A folder in place of a data file makes the engine's save fail, and the command must report
  // that as a failure (3), not a success.
  std::filesystem::create_directories(EngineFolder(dir.Path() / "m") /
                                      "kvThreatAuditSettingsData.kvd");
  EXPECT_EQ(Vornex(m + " settings set A 1").code, 3);
  // The same holds for the file of the ignore list.
  std::filesystem::create_directories(EngineFolder(dir.Path() / "m") /
                                      "kvThreatAuditIgnoredThreatsData.kvd");
  EXPECT_EQ(Vornex(m + " ignore add 1").code, 3);
}

// A quick and an exhaustive scan find planted threats by digest and name, by path and by folder,
// with a library's COM registration and a program's autostart value; each scan is filed, and
// the XML is written as the engine builds it.
TEST(VornexCliTest, ScansFindPlantedThreatsFileThemAndWriteTheXml) {
  // Threat 10 is defined by digest and name, 20 by path and 30 by folder. The imported registry
  // values point at the planted library and program, so the scans report them as locations as
  // well.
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

  // The lines the scan prints, in the form the engine reports locations: file and folder paths
  // lowercased, registry keys under their full hive names, and padding that lines up the kinds.
  const std::string kExpectedLines[] = {
      "file     c:\\windows\\system32\\evil.exe",
      "registry HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run [Evil]",
      "file     c:\\windows\\system32\\evil.dll",
      "registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\"
      "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}",
      "folder   c:\\program files\\evil co",
      "file     c:\\program files\\evil co\\readme.txt"};
  // Both scan kinds must find the same three threats, exit with status 1 and write the same parts
  // of the XML.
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
    // The XML checks follow the engine's own form: CR LF line ends, a blank before the file path
    // and the threat name escaped.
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
    // The last CR LF must be followed by the closing tag and nothing else.
    EXPECT_EQ(xml.size() - xml.rfind("\r\n"), std::string("\r\n</ScanResultsXML>").size());
  }

  // A scan that cannot be filed fails, after reporting what it found.
  std::filesystem::rename(engine / "kvThreatAuditScanHistoryData.kvd", dir.Path() / "history.kvd");
  // With the history file moved away and a folder in its place, filing fails. The scan still
  // prints its result and then exits 3, and the file is put back afterwards.
  std::filesystem::create_directories(engine / "kvThreatAuditScanHistoryData.kvd");
  // A file scan of the planted program finds its one threat before the filing fails.
  Result unfiled = Vornex(m + " scan file 'C:\\WINDOWS\\system32\\evil.exe'");
  EXPECT_EQ(unfiled.code, 3);
  EXPECT_NE(unfiled.out.find("1 threat(s) found"), std::string::npos) << unfiled.out;
  // The reason names the engine's error log on the host.
  EXPECT_NE(unfiled.err.find((engine / "errors.log").string()), std::string::npos) << unfiled.err;
  std::filesystem::remove(engine / "kvThreatAuditScanHistoryData.kvd");
  std::filesystem::rename(dir.Path() / "history.kvd", engine / "kvThreatAuditScanHistoryData.kvd");

  // Only the two scans of the loop were filed, with 3 threats each, so the totals are 2 and 6.
  Result history = Vornex("kv export " + Quote(engine / "kvThreatAuditScanHistoryData.kvd"));
  ASSERT_EQ(history.code, 0);
  EXPECT_NE(history.out.find("\"TotalScansRun\": 2"), std::string::npos) << history.out;
  EXPECT_NE(history.out.find("\"TotalThreatsDetected\": 6"), std::string::npos);
  EXPECT_NE(history.out.find("\"DetectedFileCount\": \""), std::string::npos);
  EXPECT_NE(history.out.find("\"T20\": {"), std::string::npos);
  EXPECT_NE(history.out.find("\"ThreatLocationRegKeys\": {\n"), std::string::npos);
}

// Parses without exceptions. Text that is not JSON is recorded as a test failure and comes back as
// a discarded value.
nlohmann::json Json(const Result& r) {
  auto parsed = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(parsed.is_discarded()) << r.out;
  return parsed;
}

// The README's demo: the demo machine's threats are all found, reported as HTML, cleaned into
// the quarantine, and one of them is restored to where it was.
TEST(VornexCliTest, DemoIsFoundCleanedQuarantinedAndRestored) {
  // init --demo plants five threats, 5001 to 5005, and the scan's JSON and HTML report must show
  // all five.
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
  for (const auto& t : scanResult["threats"]) found.insert(t["threatId"].get<int>());
  EXPECT_EQ(found, (std::set<int>{5001, 5002, 5003, 5004, 5005})) << scan.out;
  std::string report;
  std::error_code ec;
  ASSERT_TRUE(os::ReadHostFile(html, report, ec));
  for (const char* text : {"<!DOCTYPE html>", "SearchBar Toolbar", "<th>Advice</th>",
                           "<th>Category</th><td>trojan</td>", "user@clicktrack[2].txt"}) {
    EXPECT_NE(report.find(text), std::string::npos) << text;
  }
  // No threat may show an empty Advice cell.
  EXPECT_EQ(report.find("<th>Advice</th><td></td>"), std::string::npos) << report;

  // clean gives each threat a quarantine ID and removes the files; 5004's ID is kept for the
  // restore.
  Result clean = Vornex(m + " --json clean");
  ASSERT_EQ(clean.code, 0) << clean.out;
  std::string popAdsQid;
  const auto cleanResult = Json(clean);
  for (const auto& t : cleanResult["threats"]) {
    EXPECT_FALSE(t["quarantineId"].get<std::string>().empty()) << t.dump();
    if (t["threatId"] == 5004) popAdsQid = t["quarantineId"];
  }
  // The planted files are gone from the image after the clean.
  EXPECT_FALSE(std::filesystem::exists(c / "Program Files" / "PopAds" / "popads.exe"));
  EXPECT_FALSE(std::filesystem::exists(c / "WINDOWS" / "system32" / "searchbar.exe"));
  Result list = Vornex(m + " --json quarantine list");
  ASSERT_EQ(list.code, 0);
  EXPECT_EQ(Json(list)["entries"].size(), 5u) << list.out;

  ASSERT_FALSE(popAdsQid.empty());
  // A restore puts the files back and ends the entry, so the list shrinks from 5 to 4 and the same
  // ID cannot be restored twice (3).
  EXPECT_EQ(Vornex(m + " quarantine restore " + popAdsQid).code, 0);
  // The program is back: a scan of it finds it again.
  EXPECT_EQ(Vornex(m + " scan file 'C:\\Program Files\\PopAds\\popads.exe'").code, 1);
  EXPECT_EQ(Json(Vornex(m + " --json quarantine list"))["entries"].size(), 4u);
  EXPECT_EQ(Vornex(m + " quarantine restore " + popAdsQid).code, 3);

  // diagnostics counts the demo's definitions and the entries still in the quarantine.
  Result diagnostics = Vornex(m + " diagnostics");
  ASSERT_EQ(diagnostics.code, 0);
  for (const char* line :
       {"DBVersionThreatData: 2026.12.1\n", "Threats Count: 5\n", "Quarantine Count: 4\n",
        "ScanLocations FilesName Count: 1\n", "ScanLocations FilesPath Count: 5\n"}) {
    EXPECT_NE(diagnostics.out.find(line), std::string::npos) << line << diagnostics.out;
  }
}

#ifndef _WIN32
// vornex started in the background: standard output into a file, standard error through a pipe
// that the test reads. A child still running when the test ends is killed.
class BackgroundVornex {
 public:
  // The pipe is opened close-on-exec so that its ends do not leak into the child. The copy
  // posix_spawn places on standard error is a new descriptor without that flag. The parent closes
  // its write end after the spawn, so reading sees the end once the child is gone. A failed pipe
  // leaves both err_ and pid_ at -1, and Started returns false.
  BackgroundVornex(const std::vector<std::string>& args, const std::filesystem::path& outFile) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // The smallest buffer the system allows; where that is refused the default serves as well.
    ::fcntl(fds[0], F_SETPIPE_SZ, 4096);
    // Standard output goes to outFile, which is created or truncated, and standard error to the
    // pipe's write end.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<std::string> all = {Binary()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A spawn failure sets pid_ to -1, so Started reports it and the destructor kills nothing.
    if (::posix_spawn(&pid_, Binary(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    err_ = fds[0];
  }
  ~BackgroundVornex() {
    // A child still running is killed and reaped, so no test leaves a process behind.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (err_ >= 0) ::close(err_);
  }
  BackgroundVornex(const BackgroundVornex&) = delete;
  BackgroundVornex& operator=(const BackgroundVornex&) = delete;

  bool Started() const { return pid_ > 0 && err_ >= 0; }
  // SIGINT is the signal Ctrl-C sends on a terminal.
  void Interrupt() const { ::kill(pid_, SIGINT); }

  // Reads standard error until the text read holds marker, or to its end when marker is empty;
  // gives up after two minutes. Returns everything read so far.
  const std::string& ReadErrorsUntil(std::string_view marker) {
    // What is read is kept in errors_ across calls, so a later call goes on where an earlier one
    // stopped and returns the whole text. Each poll waits no longer than the time left. A timeout,
    // the end of the pipe or a read error ends the loop.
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
    // Retries when a signal interrupts waitpid. pid_ is reset so the destructor does not kill
    // again. status stays -1 when waitpid fails.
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
#endif

// Ctrl-C during an exhaustive scan stops the walk; the scan is still completed, reported as
// aborted and filed in the history, and vornex ends normally. Every planted copy is reported on
// standard error with a long line; once the first has been read the test stops reading, so the
// scan blocks on the full pipe long before its end and is surely still running when the
// interrupt arrives.
TEST(VornexCliTest, CtrlCAbortsTheScanWhichIsStillFiled) {
#ifdef _WIN32
  GTEST_SKIP() << "needs POSIX signals (kill)";
#else
  // Only the digest table names a threat, so each planted copy is found by its content. The long
  // folder name makes every reported line long.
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
  // The arguments go to the program directly, not through a shell.
  BackgroundVornex scan({"--machine", machine.string(), "--json", "scan", "exhaustive"}, outFile);
  ASSERT_TRUE(scan.Started());
  // Waits for the first finding. On failure, the message shows everything read up to the
  // two-minute limit.
  ASSERT_NE(scan.ReadErrorsUntil("found threat 10").find("found threat 10"), std::string::npos)
      << scan.ReadErrorsUntil("");
  scan.Interrupt();
  std::string errors = scan.ReadErrorsUntil("");
  int status = scan.Wait();
  // An end by signal would mean that vornex did not handle the interrupt itself.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << errors;
  // Stopped: its own exit status, although threats were found before the interrupt.
  EXPECT_EQ(WEXITSTATUS(status), 130) << errors;
  EXPECT_NE(errors.find("scan aborted"), std::string::npos) << errors;

  std::string out;
  std::error_code ec;
  ASSERT_TRUE(os::ReadHostFile(outFile, out, ec)) << ec.message();
  auto result = nlohmann::json::parse(out, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(result.is_discarded()) << out;
  // The partial result is still a JSON document on standard output, marked as aborted, with some
  // but not all copies found.
  EXPECT_EQ(result["abortReason"], "User aborted spyware scan");
  EXPECT_EQ(result["aborted"], true);
  EXPECT_GT(result["detectedFileCount"].get<int>(), 0);
  EXPECT_LT(result["detectedFileCount"].get<int>(), kCopies) << "the walk did not stop";
  // The steps after the drive walk were skipped.
  EXPECT_EQ(result["scannedRegistryCount"], 0);
  EXPECT_EQ(result["scannedCookieCount"], 0);

  // The aborted scan was filed once, with the same ID and counts that were printed.
  Result history = Vornex(m + " --json history list");
  ASSERT_EQ(history.code, 0);
  auto scans = Json(history)["scans"];
  ASSERT_EQ(scans.size(), 1u) << history.out;
  EXPECT_EQ(scans[0]["scanId"], result["scanId"]);
  EXPECT_EQ(scans[0]["abortReason"], "User aborted spyware scan");
  EXPECT_EQ(scans[0]["detectedFileCount"], result["detectedFileCount"]);
#endif
}

// A fresh image has no threat data. diagnostics reports it as not loaded, with a null catalog
// count, and must not create the file while checking.
TEST(VornexCliTest, DiagnosticsOfAFreshMachineLoadsNothingMissing) {
  testing::TempDir dir;
  std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init").code, 0);
  Result diagnostics = Vornex(m + " --json diagnostics");
  ASSERT_EQ(diagnostics.code, 0);
  auto report = Json(diagnostics);
  EXPECT_EQ(report["threatDataLoaded"], false) << diagnostics.out;
  EXPECT_EQ(report["ignoredThreatsLoaded"], true);
  EXPECT_TRUE(report["catalogThreatCount"].is_null());
  EXPECT_FALSE(
      std::filesystem::exists(EngineFolder(dir.Path() / "m") / "kvThreatAuditThreatData.kvd"));
}

}  // namespace
}  // namespace vornex

namespace vornex {
namespace {

// A demo machine scanned; the caller cleans it.
std::string ScannedDemo(const std::filesystem::path& machine) {
  // Uses EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
  // value.
  std::string m = "--machine " + Quote(machine);
  EXPECT_EQ(Vornex(m + " init --demo").code, 0);
  EXPECT_EQ(Vornex(m + " scan quick").code, 1);
  return m;
}

// Looks for the threat in the JSON list of the quarantine.
bool QuarantineHolds(const std::string& m, int threatID) {
  const auto list = Json(Vornex(m + " --json quarantine list"));
  for (const auto& t : list["entries"]) {
    if (t["threatId"] == threatID) return true;
  }
  return false;
}

// --destroy removes the threat for good: its files are gone, the quarantine has no entry for 5004
// and the quarantine folder holds nothing. A missing quarantine folder sets ec and leaves the loop
// empty, which also passes.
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
  // A plain clean of another threat must still quarantine after the destroy.
  EXPECT_TRUE(QuarantineHolds(m, 5003));
}

// A file kept in use by a program that cannot be stopped is handed to the restart-time cleaner:
// the cleaner program is installed before RunOnce names it, and the restart removes the file and
// the hand-over lists.
TEST(VornexCliTest, LockedFileIsHandedOverAndGoneAfterReboot) {
  // Process 2500 is marked protected and holds ads.dat, so the clean cannot remove that file and
  // hands it to the restart-time cleaner.
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  std::string m = "--machine " + Quote(machine);
  ASSERT_EQ(Vornex(m + " init --demo").code, 0);
  const std::filesystem::path state = machine / "machine.json";
  std::string text;
  std::error_code ec;
  ASSERT_TRUE(os::ReadHostFile(state, text, ec));
  auto json = nlohmann::json::parse(text);
  // The process entry is added to machine.json, the image's state file, and written back before
  // the scan.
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
  // The cleaner program is not there before anything has been handed over.
  EXPECT_FALSE(std::filesystem::exists(cleaner));
  ASSERT_EQ(Vornex(m + " clean --threat 5004").code, 0);
  EXPECT_TRUE(std::filesystem::exists(ads));
  std::string program;
  ASSERT_TRUE(os::ReadHostFile(cleaner, program, ec)) << "the cleaner was not installed";
#ifdef _WIN32
  EXPECT_EQ(program.substr(0, 2), "MZ");  // a PE image
#else
  // The literal is split so that the \x7f escape ends there; in one literal, the hex digits E and
  // F would join the escape.
  EXPECT_EQ(program.substr(0, 4),
            "\x7f"
            "ELF");
#endif
  // RunOnce names the cleaner, and the lists key names the file it must remove.
  const std::string runOnce =
      "'HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce'";
  Result armed = Vornex(m + " reg export " + runOnce);
  EXPECT_NE(armed.out.find("\"VornexCleaner\"="), std::string::npos) << armed.out;
  const std::string lists = "'HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly Software\\Vornex\\CleanerExe'";
  EXPECT_NE(Vornex(m + " reg export " + lists).out.find("ads.dat"), std::string::npos);

  // reboot runs each RunOnce program once, here only the cleaner. Afterwards the file is gone and
  // both entries are removed.
  Result reboot = Vornex(m + " --json reboot");
  ASSERT_EQ(reboot.code, 0) << reboot.out;
  const auto restarted = Json(reboot);
  ASSERT_EQ(restarted["runOnce"].size(), 1u) << reboot.out;
  EXPECT_EQ(restarted["runOnce"][0].get<std::string>(),
            "C:\\Program Files\\Tessaly Software\\Vornex\\zelASCleaner.exe");
  EXPECT_FALSE(std::filesystem::exists(ads));
  EXPECT_EQ(Vornex(m + " reg export " + runOnce).out.find("VornexCleaner"), std::string::npos);
  EXPECT_EQ(Vornex(m + " reg export " + lists).out.find("ads.dat"), std::string::npos);
}

// Runs the restart-time cleaner program as built.
int ZelASCleaner(const std::filesystem::path& machine) {
  // Runs the cleaner through the same helper as vornex; its standard error goes to the shared
  // errors file.
  return testing::RunProgram(ZELASCLEANER_BINARY, "--machine " + Quote(machine), ErrorsFile()).code;
}

// The demo machine, scanned, with a program that cannot be stopped running: keeper.exe holding
// PopAds' ads.dat, or, with image, that program itself.
std::string ScannedDemoWithRunningProgram(const std::filesystem::path& machine,
                                          const std::string& image = "C:\\WINDOWS\\keeper.exe") {
  // The process holds ads.dat and is marked protected. Its exe name is the part of image after the
  // last backslash, e.g. "keeper.exe". Uses EXPECT rather than ASSERT, because the function
  // returns a value.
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

// Returns an empty string when the file cannot be read.
std::string ReadText(const std::filesystem::path& p) {
  std::string text;
  std::error_code ec;
  os::ReadHostFile(p, text, ec);
  return text;
}

// Quoted for RunProgram's shell-style parsing.
const std::string kCleanerLists =
    "'HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly Software\\Vornex\\CleanerExe'";

// The restart-time cleaner program itself, run as Windows would run it at logon once the program
// holding the file has ended with the restart.
TEST(VornexCliTest, TheRestartTimeCleanerProgramWorksOffTheLists) {
  // Process 2500 is removed from machine.json, as the restart would end it, and then the cleaner
  // runs on its own, without vornex reboot.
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
  // erase invalidates it, so the loop stops at once.
  for (auto it = processes.begin(); it != processes.end(); ++it) {
    if ((*it)["pid"] == 2500) {
      processes.erase(it);
      break;
    }
  }
  WriteHost(state, json.dump(2));

  // The cleaner removes the whole folder and deletes the lists key, so the key's export fails with
  // 3. It also writes its own log and a journal line.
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
  // The destroy cannot finish while the file is held, so the quarantine keeps the entry and the
  // lists get a Destroy subkey. After the reboot, neither the entry nor any copy remains.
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
  // Here the running program is popads.exe itself, inside the threat's folder. The quarantine
  // record must name each file once, so that the restore after the restart writes each back once
  // and logs no error.
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m =
      ScannedDemoWithRunningProgram(machine, "C:\\Program Files\\PopAds\\popads.exe");
  const std::filesystem::path popAds = machine / "drives" / "C" / "Program Files" / "PopAds";
  Result clean = Vornex(m + " --json clean --threat 5004");
  ASSERT_EQ(clean.code, 0) << clean.out;
  const std::string qid = Json(clean)["threats"][0]["quarantineId"];
  ASSERT_TRUE(std::filesystem::exists(popAds / "popads.exe"));

  Result show = Vornex(m + " --json quarantine show " + qid);
  ASSERT_EQ(show.code, 0);
  std::map<std::string, int> recorded;
  const auto shown = Json(show);
  for (const auto& f : shown["files"]) ++recorded[f["path"].get<std::string>()];
  EXPECT_EQ(recorded["C:\\Program Files\\PopAds\\popads.exe"], 1) << show.out;
  EXPECT_EQ(recorded["C:\\Program Files\\PopAds\\ads.dat"], 1) << show.out;

  ASSERT_EQ(Vornex(m + " reboot").code, 0);
  EXPECT_FALSE(std::filesystem::exists(popAds / "popads.exe"));
  // The log's size before the restore; an unchanged size afterwards means the restore logged
  // nothing.
  const std::size_t errorsBefore = ReadText(EngineFolder(machine) / "errors.log").size();
  Result restore = Vornex(m + " quarantine restore " + qid);
  EXPECT_EQ(restore.code, 0) << restore.out;
  // Both files hold the demo's original contents again.
  EXPECT_EQ(ReadText(popAds / "popads.exe"), "MZ PopAds demo program");
  EXPECT_EQ(ReadText(popAds / "ads.dat"), "demo advertisements");
  EXPECT_EQ(ReadText(EngineFolder(machine) / "errors.log").size(), errorsBefore);
  EXPECT_FALSE(QuarantineHolds(m, 5004));
}

// A restore that cannot put everything back says what stays in quarantine and fails; once the
// place is free, the next restore finishes.
TEST(VornexCliTest, AnIncompleteRestoreListsWhatStaysInQuarantine) {
  // Another file in popads.exe's place blocks its restore, so the command fails (3) and lists what
  // stays in quarantine. The JSON form of a second try reports the one failed item. Once the place
  // is freed, a third restore finishes and ends the entry.
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = ScannedDemo(machine);
  const std::filesystem::path popAds = machine / "drives" / "C" / "Program Files" / "PopAds";
  Result clean = Vornex(m + " --json clean --threat 5004");
  ASSERT_EQ(clean.code, 0) << clean.out;
  const std::string qid = Json(clean)["threats"][0]["quarantineId"];
  std::filesystem::create_directories(popAds);
  WriteHost(popAds / "popads.exe", "someone else's program");

  Result restore = Vornex(m + " quarantine restore " + qid);
  EXPECT_EQ(restore.code, 3);
  EXPECT_NE(restore.out.find("still in quarantine " + qid), std::string::npos) << restore.out;
  EXPECT_NE(restore.out.find("  file     C:\\Program Files\\PopAds\\popads.exe"), std::string::npos)
      << restore.out;
  // ads.dat comes back even though popads.exe does not.
  EXPECT_EQ(ReadText(popAds / "ads.dat"), "demo advertisements");
  const auto json = Json(Vornex(m + " --json quarantine restore " + qid));
  EXPECT_EQ(json["resultCode"], 200);
  EXPECT_EQ(json["restored"], true);
  EXPECT_EQ(json["rebootRequired"], true);
  ASSERT_EQ(json["failedItems"].size(), 1u) << json.dump();
  EXPECT_EQ(json["failedItems"][0]["kind"], "file");
  EXPECT_EQ(json["failedItems"][0]["location"], "C:\\Program Files\\PopAds\\popads.exe");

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
  // Takes 5004's record and drops OriginalFilePath from each of its files, so the engine can no
  // longer read the record.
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
  // The damaged record is listed by its ID, the other one as usual, and the list does not count as
  // empty.
  EXPECT_NE(list.out.find(damaged + "  damaged"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("threat 5003"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("The quarantine is empty"), std::string::npos) << list.out;
  const auto json = Json(Vornex(m + " --json quarantine list"));
  // The JSON list keeps both entries, the damaged one flagged with a reason.
  ASSERT_EQ(json["entries"].size(), 2u);
  bool listed = false;
  for (const auto& t : json["entries"]) {
    if (t["quarantineId"] == damaged) listed = t["damaged"] == true && t["reason"].is_string();
  }
  EXPECT_TRUE(listed) << json.dump();
  const std::string errors = ReadText(EngineFolder(machine) / "errors.log");
  // The failed read is logged under the name of the engine function that read the record.
  EXPECT_NE(errors.find("GetQuarantineThreat"), std::string::npos) << errors;
}

}  // namespace
}  // namespace vornex

// The command line's own choices: results a user can trust.
namespace vornex {
namespace {

// Definitions that know one threat, 10, by the digest of a file holding "evil program".
void InstallEvilDefinitions(const std::filesystem::path& machine) {
  // Writes the definition files into the machine folder on the host, then imports them into the
  // engine folder.
  const std::filesystem::path engine = EngineFolder(machine);
  WriteHost(machine / "scan.json",
            R"({"Version": "7.1", "ScanLocations": {
                "FilesMD5": {"79c2994a613d3251390aba7558f50676": 10}, "FilesName": {},
                "FilesPath": {}, "Folders": {}, "Registry": {}, "Cookies": {}}})");
  WriteHost(machine / "threats.json",
            R"({"Version": "7.1", "Threats": {"T10": {"TN": "Evil Program", "C": "adware"}}})");
  ASSERT_EQ(Vornex("kv import " + Quote(machine / "scan.json") + " " +
                   Quote(engine / "kvThreatAuditScanData.kvd"))
                .code,
            0);
  ASSERT_EQ(Vornex("kv import " + Quote(machine / "threats.json") + " " +
                   Quote(engine / "kvThreatAuditThreatData.kvd"))
                .code,
            0);
}

// The number of filed scans, read from the JSON history list.
int HistoryCount(const std::string& m) {
  return static_cast<int>(Json(Vornex(m + " --json history list"))["scans"].size());
}

// A missing folder or file, an absent drive, an empty path and host paths outside the image all
// fail with 3 and say "does not exist". No result is printed and nothing is filed.
TEST(VornexCliTest, ScanOfAPathThatDoesNotExistFailsAndFilesNothing) {
  testing::TempDir dir;
  const std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init --demo").code, 0);
  struct Case {
    const char* command;
    const char* path;
  };
  const Case cases[] = {{"folder", "C:\\NoSuchFolder"},
                        {"file", "C:\\NoSuchFolder\\x.exe"},
                        {"folder", "Z:\\"},
                        {"folder", ""},
                        {"folder", "/etc"},
                        {"file", "/etc/passwd"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " '" + c.path + "'");
    Result scan = Vornex(m + " scan " + c.command + " '" + c.path + "'");
    EXPECT_EQ(scan.code, 3) << scan.out << scan.err;
    EXPECT_EQ(scan.out.find("threat(s) found"), std::string::npos) << scan.out;
    EXPECT_NE(scan.err.find("does not exist"), std::string::npos) << scan.err;
  }
  EXPECT_EQ(HistoryCount(m), 0);
}

// Typed paths take the canonical form: either separator, doubled ones, "." and "..".
TEST(VornexCliTest, TypedPathsAnswerAsTheirCanonicalForm) {
  // Four spellings of one file: mixed case, forward slashes, doubled backslashes, and "." with
  // "..". Each must find threat 5004 at the same lowercased path.
  testing::TempDir dir;
  const std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init --demo").code, 0);
  for (const char* path :
       {"C:\\Program Files\\PopAds\\popads.exe", "C:/Program Files/PopAds/popads.exe",
        "C:\\\\Program Files\\\\PopAds\\\\popads.exe",
        "c:\\WINDOWS\\..\\Program Files\\.\\PopAds\\popads.exe"}) {
    SCOPED_TRACE(path);
    Result scan = Vornex(m + " --json scan file '" + path + "'");
    ASSERT_EQ(scan.code, 1) << scan.out << scan.err;
    const auto threats = Json(scan)["threats"];
    ASSERT_EQ(threats.size(), 1u);
    EXPECT_EQ(threats[0]["threatId"], 5004);
    EXPECT_EQ(threats[0]["files"][0]["path"], "c:\\program files\\popads\\popads.exe");
  }
  // A folder with a doubled and a trailing separator resolves as well.
  Result folder = Vornex(m + " --json scan folder 'C:/Program Files//PopAds/'");
  EXPECT_EQ(folder.code, 1) << folder.err;
}

// The file lies four levels under C:\deep, so a plain folder scan does not reach it (0) and
// --recursive does (1).
TEST(VornexCliTest, RecursiveFolderScanWalksEveryLevel) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = "--machine " + Quote(machine);
  ASSERT_EQ(Vornex(m + " init").code, 0);
  InstallEvilDefinitions(machine);
  const std::filesystem::path deep = machine / "drives" / "C" / "deep" / "a" / "b" / "c";
  std::filesystem::create_directories(deep);
  WriteHost(deep / "evil.exe", "evil program");

  // Without --recursive only the folder's own level is scanned, so nothing is found.
  EXPECT_EQ(Vornex(m + " scan folder 'C:\\deep'").code, 0);
  Result recursive = Vornex(m + " --json scan folder 'C:\\deep' --recursive");
  ASSERT_EQ(recursive.code, 1) << recursive.out << recursive.err;
  EXPECT_EQ(Json(recursive)["threats"][0]["files"][0]["path"], "c:\\deep\\a\\b\\c\\evil.exe");
  Result help = Vornex("scan folder --help");
  EXPECT_NE(help.out.find("every level"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--include-folders"), std::string::npos) << help.out;
}

// Without definitions a scan finds nothing, so it succeeds but warns on standard error and sets
// definitionsLoaded to false, in quick and registry scans alike.
TEST(VornexCliTest, AScanWithoutDefinitionsWarns) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = "--machine " + Quote(machine);
  ASSERT_EQ(Vornex(m + " init").code, 0);
  for (const char* kind : {"quick", "registry"}) {
    Result scan = Vornex(m + " --json scan " + kind);
    EXPECT_EQ(scan.code, 0) << scan.err;
    EXPECT_NE(scan.err.find("warning: no threat definitions are loaded"), std::string::npos)
        << scan.err;
    EXPECT_EQ(Json(scan)["definitionsLoaded"], false);
  }
  // With definitions, no warning.
  testing::TempDir demoDir;
  const std::string demo = "--machine " + Quote(demoDir.Path() / "m");
  ASSERT_EQ(Vornex(demo + " init --demo").code, 0);
  Result scan = Vornex(demo + " scan registry");
  // The demo image has definitions, so its scan warns about nothing.
  EXPECT_EQ(scan.err.find("warning"), std::string::npos) << scan.err;
}

// A report whose folder does not exist, or whose path is a folder, is a usage error (2) before the
// scan begins: no result, no filed scan and no folder created.
TEST(VornexCliTest, AnUnwritableReportIsRefusedBeforeTheScan) {
  testing::TempDir dir;
  const std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init --demo").code, 0);
  std::filesystem::create_directories(dir.Path() / "a folder");
  for (std::string option : {"--xml " + Quote(dir.Path() / "no such folder" / "r.xml"),
                             "--html " + Quote(dir.Path() / "no such folder" / "r.html"),
                             "--html " + Quote(dir.Path() / "a folder")}) {
    SCOPED_TRACE(option);
    Result scan = Vornex(m + " scan quick " + option);
    EXPECT_EQ(scan.code, 2) << scan.out << scan.err;
    EXPECT_EQ(scan.out.find("threat(s) found"), std::string::npos) << scan.out;
    EXPECT_EQ(scan.err.rfind("vornex: ", 0), 0u) << scan.err;
  }
  EXPECT_EQ(HistoryCount(m), 0);
  // Refusing the report path must not create its folder either.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "no such folder"));
}

// Only what the scan detected, not cleaned before and not ignored, is cleaned.
TEST(VornexCliTest, CleanActsOnlyOnWhatTheScanDetected) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = "--machine " + Quote(machine);
  ASSERT_EQ(Vornex(m + " init --demo").code, 0);
  const std::filesystem::path popAds =
      machine / "drives" / "C" / "Program Files" / "PopAds" / "popads.exe";
  // A scan of one file detects 5003 alone.
  ASSERT_EQ(Vornex(m + " scan file 'C:\\WINDOWS\\system32\\nethook.dll'").code, 1);
  // 5004 was not in the last scan, so cleaning it is refused (2) and nothing is quarantined.
  Result notFound = Vornex(m + " clean --threat 5004");
  EXPECT_EQ(notFound.code, 2) << notFound.err;
  EXPECT_NE(notFound.err.find("vornex: threat 5004: scan "), std::string::npos) << notFound.err;
  EXPECT_TRUE(std::filesystem::exists(popAds));
  EXPECT_EQ(Json(Vornex(m + " --json quarantine list"))["entries"].size(), 0u);

  ASSERT_EQ(Vornex(m + " scan quick").code, 1);
  // An ignored threat is refused by name, and a full clean passes over it and takes the other 4.
  ASSERT_EQ(Vornex(m + " ignore add 5004").code, 0);
  Result ignored = Vornex(m + " clean --threat 5004");
  EXPECT_EQ(ignored.code, 2);
  EXPECT_NE(ignored.err.find("ignore list"), std::string::npos) << ignored.err;
  EXPECT_TRUE(std::filesystem::exists(popAds));
  // Cleaning everything passes over the ignored threat.
  Result all = Vornex(m + " --json clean");
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(Json(all)["threats"].size(), 4u) << all.out;
  EXPECT_TRUE(std::filesystem::exists(popAds));

  // 5003 is already quarantined, so cleaning it again is refused and the quarantine keeps its 4
  // entries.
  Result again = Vornex(m + " clean --threat 5003");
  EXPECT_EQ(again.code, 2);
  EXPECT_NE(again.err.find("cleaned before"), std::string::npos) << again.err;
  const auto entries = Json(Vornex(m + " --json quarantine list"))["entries"];
  EXPECT_EQ(entries.size(), 4u) << entries.dump();
}

// On a terminal the clean shows one progress line per threat; --verbose shows every message.
TEST(VornexCliTest, CleanOnATerminalShowsOneLinePerThreat) {
  // On a terminal each message line is overwritten by the next. What stays is one result line per
  // threat plus the restart notice, and every piece drawn must fit in 80 columns.
  VORNEX_NEEDS_POSIX_TERMINAL();
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  ASSERT_EQ(Vornex("--machine " + Quote(machine) + " init --demo").code, 0);
  ASSERT_EQ(Vornex("--machine " + Quote(machine) + " scan quick").code, 1);
  Result screen = OnTerminal({"--machine", machine.string(), "clean"});
  ASSERT_EQ(screen.code, 0) << screen.out;
  std::size_t widest = 0;
  const auto lines = ShownLines(screen.out, widest);
  // No piece of text drawn between two returns may be wider than the terminal.
  EXPECT_LE(widest, 80u) << screen.out;
  std::size_t resultLines = 0;
  for (const auto& line : lines) {
    if (line.find(": quarantined as ") != std::string::npos) ++resultLines;
  }
  EXPECT_EQ(resultLines, 5u) << screen.out;
  // Only the results and the restart notice stay on the screen: no message lines.
  EXPECT_LE(lines.size(), 6u) << screen.out;

  testing::TempDir dir2;
  const std::string m2 = "--machine " + Quote(dir2.Path() / "m");
  ASSERT_EQ(Vornex(m2 + " init --demo").code, 0);
  ASSERT_EQ(Vornex(m2 + " scan quick").code, 1);
  Result verbose = Vornex(m2 + " clean --verbose");
  ASSERT_EQ(verbose.code, 0) << verbose.err;
  // Off a terminal, --verbose writes each message as a line of its own on standard error.
  EXPECT_GT(std::count(verbose.err.begin(), verbose.err.end(), '\n'), 10) << verbose.err;
}

// Progress lines fit an 80-column terminal, whatever the length of the paths walked.
TEST(VornexCliTest, ScanProgressFitsTheTerminal) {
  // 300 file names longer than 120 characters each; the progress line must be cut to fit 80
  // columns and still show its counts.
  VORNEX_NEEDS_POSIX_TERMINAL();
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  ASSERT_EQ(Vornex("--machine " + Quote(machine) + " init --demo").code, 0);
  const std::filesystem::path folder = machine / "drives" / "C" / "long";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 300; ++i) {
    std::ofstream(folder / (std::string(120, 'x') + " file number " + std::to_string(i) + ".txt"))
        << i;
  }
  Result screen = OnTerminal({"--machine", machine.string(), "scan", "folder", "C:\\long"});
  ASSERT_EQ(screen.code, 0) << screen.out;
  std::size_t widest = 0;
  ShownLines(screen.out, widest);
  EXPECT_LE(widest, 80u) << screen.out.substr(0, 2000);
  // The progress counts must still be visible after the cut.
  EXPECT_NE(screen.out.find(" scanned, "), std::string::npos) << screen.out.substr(0, 2000);
}

}  // namespace
}  // namespace vornex

// One command line, one schema: every command's --json document against
// docs/vornex-cli.schema.json.
namespace vornex {
namespace {

// Read and parsed once. A file that cannot be read is a failure, and text that is not JSON makes
// parse throw.
const nlohmann::json& Schema() {
  static const nlohmann::json schema = [] {
    const std::filesystem::path file = VORNEX_JSON_SCHEMA;
    std::string text;
    std::error_code ec;
    EXPECT_TRUE(os::ReadHostFile(file, text, ec)) << file;
    return nlohmann::json::parse(text);
  }();
  return schema;
}

// Checks the shape that main's IsoDate writes: 'd' takes a digit, '+' takes either sign, and every
// other character must match itself. The form is 25 characters long.
bool IsIsoDate(const std::string& text) {
  // YYYY-MM-DDTHH:MM:SS+HH:MM
  static const char kForm[] = "dddd-dd-ddTdd:dd:dd+dd:dd";
  if (text.size() != sizeof kForm - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char want = kForm[i];
    if (want == 'd'   ? !std::isdigit(static_cast<unsigned char>(text[i]))
        : want == '+' ? text[i] != '+' && text[i] != '-'
                      : text[i] != want) {
      return false;
    }
  }
  return true;
}

// Only the type names the schema uses; any other, such as "number", matches nothing.
bool HasType(const nlohmann::json& value, const std::string& type) {
  if (type == "string") return value.is_string();
  if (type == "integer") return value.is_number_integer();
  if (type == "boolean") return value.is_boolean();
  if (type == "null") return value.is_null();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  return false;
}

// The subset of JSON Schema the schema file uses: $ref, type, const, enum, format date-time,
// properties, required, additionalProperties false, items, anyOf. Appends what does not match.
void Validate(const nlohmann::json& value, const nlohmann::json& schema, const std::string& where,
              std::vector<std::string>& errors) {
  // $ref is read only in the form "#/$defs/NAME" and resolved in Schema(). For anyOf the first
  // option without errors wins, and the options' own errors are replaced by one summary. A wrong
  // type ends the check, so no further errors pile up on that value. Every object with properties
  // is checked as closed: a key not listed there is an error. required is read only where
  // properties are given.
  if (schema.contains("$ref")) {
    const std::string ref = schema["$ref"];
    Validate(value, Schema()["$defs"][ref.substr(std::string("#/$defs/").size())], where, errors);
    return;
  }
  if (schema.contains("anyOf")) {
    for (const auto& option : schema["anyOf"]) {
      std::vector<std::string> optionErrors;
      Validate(value, option, where, optionErrors);
      if (optionErrors.empty()) return;
    }
    errors.push_back(where + ": matches none of the allowed forms: " + value.dump());
    return;
  }
  if (schema.contains("type")) {
    std::vector<std::string> types;
    if (schema["type"].is_array()) {
      for (const auto& t : schema["type"]) types.push_back(t);
    } else {
      types.push_back(schema["type"]);
    }
    if (std::none_of(types.begin(), types.end(),
                     [&](const std::string& t) { return HasType(value, t); })) {
      errors.push_back(where + ": " + value.dump() + " is not " + schema["type"].dump());
      return;
    }
  }
  if (schema.contains("const") && value != schema["const"]) {
    errors.push_back(where + ": " + value.dump() + " is not " + schema["const"].dump());
  }
  if (schema.contains("enum") &&
      std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end()) {
    errors.push_back(where + ": " + value.dump() + " is not one of " + schema["enum"].dump());
  }
  if (schema.value("format", "") == "date-time" && value.is_string() &&
      !IsIsoDate(value.get<std::string>())) {
    errors.push_back(where + ": " + value.dump() + " is not an ISO 8601 date with offset");
  }
  if (value.is_object() && schema.contains("properties")) {
    for (const auto& [key, member] : value.items()) {
      if (!schema["properties"].contains(key)) {
        errors.push_back(where + ": unknown key \"" + key + "\"");
      } else {
        Validate(member, schema["properties"][key], where + "." + key, errors);
      }
    }
    for (const auto& key : schema.value("required", nlohmann::json::array())) {
      if (!value.contains(key.get<std::string>())) {
        errors.push_back(where + ": missing \"" + key.get<std::string>() + "\"");
      }
    }
  }
  if (value.is_array() && schema.contains("items")) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      Validate(value[i], schema["items"], where + "[" + std::to_string(i) + "]", errors);
    }
  }
}

// Keys are camelCase everywhere.
void CheckKeys(const nlohmann::json& value, const std::string& where,
               std::vector<std::string>& errors) {
  // A key passes when it starts with a lower-case letter and holds only letters and digits.
  // "threatId" passes; "scan_id" and "ThreatID" fail.
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      const bool camel = !key.empty() && std::islower(static_cast<unsigned char>(key[0])) &&
                         std::all_of(key.begin(), key.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c));
                         });
      if (!camel) errors.push_back(where + ": key \"" + key + "\" is not camelCase");
      CheckKeys(member, where + "." + key, errors);
    }
  } else if (value.is_array()) {
    for (const auto& item : value) CheckKeys(item, where + "[]", errors);
  }
}

TEST(VornexCliTest, EveryCommandsJsonFollowsTheSchema) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = "--machine " + Quote(machine);
  std::set<std::string> covered;
  // Runs a command with --json at its end (global options go anywhere) and checks its document.
  auto check = [&](const std::string& command, const std::string& args, int expectedCode = 0) {
    SCOPED_TRACE(command + " " + args);
    // --json goes at the end, so each run also shows that global options work there. x-commands
    // maps a command to its definition under $defs. Each command checked joins covered, and the
    // document is returned for the IDs that later steps need.
    Result r = Vornex(m + " " + command + " " + args + " --json");
    EXPECT_EQ(r.code, expectedCode) << r.out << r.err;
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << "not one JSON document: " << r.out;
    const auto& names = Schema()["x-commands"];
    EXPECT_TRUE(names.contains(command)) << "no schema for " << command;
    if (doc.is_discarded() || !names.contains(command)) return doc;
    std::vector<std::string> errors;
    Validate(doc, {{"$ref", "#/$defs/" + names[command].get<std::string>()}}, command, errors);
    CheckKeys(doc, command, errors);
    for (const auto& error : errors) ADD_FAILURE() << error;
    covered.insert(command);
    return doc;
  };
  check("init", "--demo");
  // The scan's ID feeds the clean, history show and the other history commands below.
  const auto scan = check("scan", "quick --xml " + Quote(dir.Path() / "r.xml"), 1);
  check("scan", "file 'C:\\WINDOWS\\system32\\nethook.dll'", 1);
  const std::string scanID = scan["scanId"];
  const auto clean = check("clean", "--scan " + scanID + " --threat 5004 --threat 5003");
  check("clean", "--scan " + scanID + " --threat 5005 --destroy");
  check("ignore add", "5001");
  check("ignore add", "777");
  check("ignore list", "");
  check("ignore remove", "5001");
  check("quarantine list", "");
  // The first quarantined threat is shown and restored, and the second destroyed, so each ID is
  // still valid for its command.
  const std::string qid = clean["threats"][0]["quarantineId"];
  check("quarantine show", qid);
  check("quarantine restore", qid);
  check("quarantine destroy", clean["threats"][1]["quarantineId"].get<std::string>() + " --yes");
  check("history list", "");
  check("history show", scanID);
  check("history totals", "");
  // truncate runs first, then the whole history is deleted, then totals run on the empty history,
  // so the totals document is checked in both states.
  check("history truncate", "");
  check("history delete", "--all --yes");
  check("history totals", "");
  check("settings set", "A 1");
  check("settings get", "A");
  check("settings get", "Unset");
  check("settings delete", "A");
  check("threat show", "5004");
  check("diagnostics", "");
  check("diagnostics", "--as-found");
  check("reg export", "'HKEY_CURRENT_USER\\Software'");
  WriteHost(dir.Path() / "in.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n");
  check("reg import", Quote(dir.Path() / "in.reg"));
  WriteHost(dir.Path() / "in.json", "{\"A\": 1}");
  check("kv import", Quote(dir.Path() / "in.json") + " " + Quote(dir.Path() / "out.kvd"));
  check("reboot", "");
  check("threat lookup", "cookie clicktrack", 1);
  // kv export prints the data file's own JSON form: one document, --json or not.
  Result kv = Vornex("kv export " + Quote(dir.Path() / "out.kvd") + " --json");
  // kv export prints the data file's own JSON, which the schema does not cover, so it is compared
  // as text.
  EXPECT_EQ(kv.out, "{\n  \"A\": 1\n}\n");

  // Every command the schema lists must have been checked above.
  for (const auto& [command, definition] : Schema()["x-commands"].items()) {
    EXPECT_TRUE(covered.count(command)) << "no test of " << command << "'s JSON";
  }
}

}  // namespace
}  // namespace vornex

// One command line; destructive and read-only commands; the HTML report.
namespace vornex {
namespace {

TEST(VornexCliTest, GlobalOptionsGoAnywhereAndCommandsAreNamed) {
  testing::TempDir dir;
  const std::string machine = Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex("init --demo --machine " + machine).code, 0);
  Result json = Vornex("scan registry --json --machine " + machine);
  EXPECT_EQ(json.code, 1) << json.err;
  // With the global options after the command words, the demo's registry scan still gives its JSON
  // with 3 threats.
  EXPECT_EQ(Json(json)["threatCount"], 3);

  // --version prints the version line and succeeds without a command.
  Result version = Vornex("--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("vornex ", 0), 0u) << version.out;

  struct Case {
    const char* args;
    const char* error;
  };
  // Each error is matched as a prefix of standard error, so the list of history's commands may go
  // on after "delete".
  const Case cases[] = {
      {"quik", "vornex: unknown command 'quik' (see 'vornex --help')\n"},
      {"scan quik", "vornex: unknown command 'quik' for 'vornex scan'"},
      {"--json history lst", "vornex: unknown command 'lst' for 'vornex history'"},
      {"history", "vornex: 'vornex history' needs a command: list, show, delete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Vornex("--machine " + machine + " " + c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
  }

  // Every command's help, nested ones included, carries the global options and the exit status
  // footer, whose text includes 130.
  for (const char* command : {"init", "scan quick", "scan folder", "clean", "quarantine list",
                              "quarantine destroy", "history delete", "ignore add", "settings get",
                              "threat show", "diagnostics", "reboot", "kv export", "reg import"}) {
    SCOPED_TRACE(command);
    Result help = Vornex(std::string(command) + " --help");
    EXPECT_EQ(help.code, 0);
    for (const char* text : {"--machine", "--json", "--verbose", "Exit status:", "130"}) {
      EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
    }
  }
}

TEST(VornexCliTest, ErrorsAreOneLineNamingTheFault) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = "--machine " + Quote(machine);
  ASSERT_EQ(Vornex(m + " init").code, 0);
  WriteHost(dir.Path() / "bad.json", "{\"a\": ");
  // A folder in place of the settings file makes "settings set" fail to save.
  std::filesystem::create_directories(EngineFolder(machine) / "kvThreatAuditSettingsData.kvd");
  struct Case {
    std::string args;
    int code;
    const char* names;
  };
  const Case cases[] = {
      {"threat show abc", 2, "'abc' is not a threat ID"},
      {"clean --threat 1x", 2, "'1x' is not a threat ID"},
      {"kv import " + Quote(dir.Path() / "bad.json") + " " + Quote(dir.Path() / "o.kvd"), 3,
       "bad.json: "},
      {"settings set A 1", 3, "cannot save setting A"},
      {"history show nope", 3, "no scan nope"},
      {"settings get", 2, "NAME is required (see 'vornex settings get --help')"},
      {"scan quick --bogus", 2, "--bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Vornex(m + " " + c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err.rfind("vornex: ", 0), 0u) << r.err;
    // Exactly one line: a single newline, at the end.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    // Fragments of the parsers' raw messages, which must not reach the user's line.
    for (const char* leak : {"ln 0:", "ln 1", "json.exception", "Could not convert"}) {
      EXPECT_EQ(r.err.find(leak), std::string::npos) << r.err;
    }
  }
}

// Without a terminal, history delete --all needs --yes (2). On a terminal, "n" declines with
// status 0 and keeps both scans, and "y" deletes them. For quarantine destroy an empty answer
// keeps the entry, "yes" destroys it, and --yes destroys without asking.
TEST(VornexCliTest, DestructiveCommandsAskOrNeedYes) {
  VORNEX_NEEDS_POSIX_TERMINAL();
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = "--machine " + Quote(machine);
  ASSERT_EQ(Vornex(m + " init --demo").code, 0);
  ASSERT_EQ(Vornex(m + " scan registry").code, 1);
  ASSERT_EQ(Vornex(m + " scan cookies").code, 1);

  EXPECT_EQ(Vornex(m + " history delete").code, 2);
  Result noTerminal = Vornex(m + " history delete --all");
  EXPECT_EQ(noTerminal.code, 2);
  EXPECT_NE(noTerminal.err.find("--yes"), std::string::npos) << noTerminal.err;
  EXPECT_EQ(HistoryCount(m), 2);
  Result declined =
      OnTerminal({"--machine", machine.string(), "history", "delete", "--all"}, "n\n");
  EXPECT_EQ(declined.code, 0) << declined.out;
  EXPECT_NE(declined.out.find("Delete all 2 scans"), std::string::npos) << declined.out;
  EXPECT_EQ(HistoryCount(m), 2);
  Result accepted =
      OnTerminal({"--machine", machine.string(), "history", "delete", "--all"}, "y\n");
  EXPECT_EQ(accepted.code, 0) << accepted.out;
  EXPECT_EQ(HistoryCount(m), 0);

  ASSERT_EQ(Vornex(m + " scan quick").code, 1);
  ASSERT_EQ(Vornex(m + " clean --threat 5004 --threat 5003").code, 0);
  const auto entries = Json(Vornex(m + " --json quarantine list"))["entries"];
  ASSERT_EQ(entries.size(), 2u);
  const std::string first = entries[0]["quarantineId"];
  const std::string second = entries[1]["quarantineId"];
  EXPECT_EQ(Vornex(m + " quarantine destroy " + first).code, 2);
  Result kept = OnTerminal({"--machine", machine.string(), "quarantine", "destroy", first}, "\n");
  EXPECT_EQ(kept.code, 0) << kept.out;
  EXPECT_EQ(Json(Vornex(m + " --json quarantine list"))["entries"].size(), 2u);
  Result gone =
      OnTerminal({"--machine", machine.string(), "quarantine", "destroy", first}, "yes\n");
  EXPECT_EQ(gone.code, 0) << gone.out;
  EXPECT_EQ(Vornex(m + " quarantine destroy " + second + " --yes").code, 0);
  EXPECT_EQ(Json(Vornex(m + " --json quarantine list"))["entries"].size(), 0u);
}

TEST(VornexCliTest, IgnoreAddTakesOnlyThreatIDsAndSettingsDeleteTellsUnset) {
  testing::TempDir dir;
  const std::string m = "--machine " + Quote(dir.Path() / "m");
  ASSERT_EQ(Vornex(m + " init --demo").code, 0);
  // ParseThreatID refuses zero, a sign, a value above the range, the empty word, letters, a number
  // with letters after it and an 11-digit number.
  for (const char* id : {"0", "-1", "2147483647", "''", "abc", "12abc", "99999999999"}) {
    SCOPED_TRACE(id);
    Result r = Vornex(m + " ignore add " + id);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("is not a threat ID"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Vornex(m + " ignore list").out, "");
  // An ID the catalog does not know is still added, with a warning; a known one is added silently.
  Result unknown = Vornex(m + " ignore add 777");
  EXPECT_EQ(unknown.code, 0);
  EXPECT_NE(unknown.err.find("warning: threat 777 is not in the threat catalog"), std::string::npos)
      << unknown.err;
  Result known = Vornex(m + " ignore add 5004");
  EXPECT_EQ(known.code, 0);
  EXPECT_EQ(known.err, "");
  EXPECT_EQ(Vornex(m + " ignore list").out, "777\n5004\n");

  ASSERT_EQ(Vornex(m + " settings set A 1").code, 0);
  // Deleting an unset setting is not an error: the command says so, and the JSON form reports
  // deleted as false.
  EXPECT_EQ(Vornex(m + " settings delete A").out, "Deleted setting A\n");
  EXPECT_EQ(Vornex(m + " settings delete A").out, "Setting A was not set\n");
  EXPECT_EQ(Json(Vornex(m + " --json settings delete A"))["deleted"], false);
}

// A strict reading of the report as HTML: every element closed in order (void elements
// excepted), attributes quoted, no stray "<", ">" or "&" in text; returns the text content.
std::string ParseHtml(const std::string& html, std::vector<std::string>& errors) {
  // Void elements open nothing, so they are never closed. The text content is joined with nothing
  // between cells, which is why the test looks for "Machine" followed directly by the path.
  static const std::set<std::string> kVoid = {"meta", "br", "hr", "img", "link", "input"};
  std::vector<std::string> open;
  std::string text;
  std::size_t i = 0;
  if (html.rfind("<!DOCTYPE html>", 0) != 0) errors.push_back("no doctype");
  // Skips the doctype. If there is no '>', npos + 1 wraps to 0 and the reading starts from the
  // beginning.
  i = html.find('>') + 1;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      const std::size_t end = html.find('>', i);
      if (end == std::string::npos) {
        errors.push_back("unclosed tag at " + std::to_string(i));
        break;
      }
      std::string tag = html.substr(i + 1, end - i - 1);
      const bool closing = !tag.empty() && tag[0] == '/';
      if (closing) tag.erase(0, 1);
      std::size_t nameEnd = 0;
      while (nameEnd < tag.size() && std::isalnum(static_cast<unsigned char>(tag[nameEnd]))) {
        ++nameEnd;
      }
      const std::string name = tag.substr(0, nameEnd);
      if (name.empty()) errors.push_back("bad tag <" + tag + ">");
      // Attributes: name="value", quotes balanced, no "<" inside.
      const std::string attributes = tag.substr(nameEnd);
      // An odd count of quotes means an attribute value is left open.
      if (std::count(attributes.begin(), attributes.end(), '"') % 2 != 0 ||
          attributes.find('<') != std::string::npos) {
        errors.push_back("bad attributes in <" + tag + ">");
      }
      // A closing tag must match the innermost open element; a mismatch is an error and leaves the
      // stack as it was.
      if (closing) {
        if (open.empty() || open.back() != name) {
          errors.push_back("</" + name + "> closes " + (open.empty() ? "nothing" : open.back()));
        } else {
          open.pop_back();
        }
      } else if (!kVoid.count(name)) {
        open.push_back(name);
        // The style's text is skipped up to its end tag, which the next pass reads as a closing
        // tag and matches.
        if (name == "style") {  // raw text up to its end tag
          const std::size_t close = html.find("</style>", end);
          i = close == std::string::npos ? html.size() : close;
          continue;
        }
      }
      i = end + 1;
    } else {
      if (c == '>') errors.push_back("stray > at " + std::to_string(i));
      if (c == '&') {
        // An ampersand is accepted only as the start of one of the five named entities or of a
        // numeric one.
        const std::size_t semi = html.find(';', i);
        const std::string entity = html.substr(i, semi == std::string::npos ? 0 : semi - i + 1);
        if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" &&
            entity != "&apos;" && entity.rfind("&#", 0) != 0) {
          errors.push_back("stray & at " + std::to_string(i));
        }
      }
      text += c;
      ++i;
    }
  }
  // Only the innermost element left open is named.
  if (!open.empty()) errors.push_back("unclosed <" + open.back() + ">");
  return text;
}

// The catalog name of 5003 gets script markup, an ampersand and quotes, and a registry value name
// under the PopAds key holds markup. The report must therefore escape text from both the catalog
// and the machine.
TEST(VornexCliTest, HtmlReportIsSortedHeadedEscapedAndSaysWhatToDo) {
  testing::TempDir dir;
  const std::filesystem::path machine = dir.Path() / "m";
  const std::string m = "--machine " + Quote(machine);
  ASSERT_EQ(Vornex(m + " init --demo").code, 0);
  // A hostile name and location: markup in the catalog and in a path.
  const std::filesystem::path threats = EngineFolder(machine) / "kvThreatAuditThreatData.kvd";
  Result catalog = Vornex("kv export " + Quote(threats));
  ASSERT_EQ(catalog.code, 0);
  auto data = nlohmann::ordered_json::parse(catalog.out);
  data["Threats"]["T5003"]["TN"] = "Net<script>alert(1)</script>Hook & \"Co\"";
  WriteHost(dir.Path() / "threats.json", data.dump());
  ASSERT_EQ(Vornex("kv import " + Quote(dir.Path() / "threats.json") + " " + Quote(threats)).code,
            0);
  WriteHost(dir.Path() / "hostile.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\PopAds]\r\n"
            "\"<b>x</b>\"=\"1\"\r\n");
  ASSERT_EQ(Vornex(m + " reg import " + Quote(dir.Path() / "hostile.reg")).code, 0);

  const std::filesystem::path html = dir.Path() / "report.html";
  ASSERT_EQ(Vornex(m + " scan quick --html " + Quote(html)).code, 1);
  std::string report;
  std::error_code ec;
  ASSERT_TRUE(os::ReadHostFile(html, report, ec));
  std::vector<std::string> errors;
  const std::string text = ParseHtml(report, errors);
  for (const auto& error : errors) ADD_FAILURE() << error;
  // The raw markup must not appear anywhere; only its escaped form may.
  EXPECT_EQ(report.find("<script>"), std::string::npos);
  EXPECT_NE(report.find("Net&lt;script&gt;alert(1)&lt;/script&gt;Hook &amp;"), std::string::npos);
  EXPECT_EQ(report.find("<b>x</b>"), std::string::npos);
  // Headed with the machine, the scan's date and the definitions' version.
  EXPECT_NE(text.find("Machine" + machine.string()), std::string::npos) << text;
  // ParseHtml joins cells without spaces, so a label and its value read as one word, e.g.
  // "SeverityHigh".
  EXPECT_NE(text.find("Definitionsversion 2026.12.1"), std::string::npos) << text;
  EXPECT_NE(text.find("Scanned on"), std::string::npos);
  EXPECT_NE(report.find("[&lt;b&gt;x&lt;/b&gt;]"), std::string::npos);
  // Most severe first (level 1, then 2, 3, 5), by level name.
  std::vector<std::size_t> order;
  // The four threat headings must appear in this order, most severe first.
  for (const char* name : {"<h2>WinSysUpdate</h2>", "<h2>SearchBar Toolbar</h2>", "<h2>PopAds</h2>",
                           "<h2>ClickTrack Cookie</h2>"}) {
    order.push_back(report.find(name));
    EXPECT_NE(order.back(), std::string::npos) << name;
  }
  // The positions rise only if every heading was found in order; a missing one, at npos, breaks
  // the order.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_NE(text.find("SeverityHigh"), std::string::npos) << text;
  EXPECT_EQ(report.find("<th>Level</th>"), std::string::npos);
  EXPECT_NE(text.find("Run vornex clean"), std::string::npos) << text;

  // Nothing found: said plainly, nothing to do.
  const std::filesystem::path clean = dir.Path() / "clean.html";
  // A file with no threat gives the page for an empty result: the plain verdict, and nothing to
  // do.
  ASSERT_EQ(
      Vornex(m + " scan file 'C:\\WINDOWS\\system32\\notepad.exe' --html " + Quote(clean)).code, 0);
  ASSERT_TRUE(os::ReadHostFile(clean, report, ec));
  errors.clear();
  const std::string cleanText = ParseHtml(report, errors);
  for (const auto& error : errors) ADD_FAILURE() << error;
  EXPECT_NE(cleanText.find("No threats were found."), std::string::npos) << cleanText;
  EXPECT_NE(cleanText.find("Nothing to do."), std::string::npos) << cleanText;
}

}  // namespace
}  // namespace vornex
