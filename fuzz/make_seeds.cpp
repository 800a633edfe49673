// Writes the seed corpora under a corpus folder (fuzz/corpus by default): small, valid inputs of
// every shape each parser reads, made by the formats' own writers, plus the platform's PE test
// files. Usage: fuzz_make_seeds [CORPUS-FOLDER [PLATFORM-TESTDATA-FOLDER]].
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/date.h"
#include "platform/emulated/baseline.h"
#include "platform/emulated/machine_json.h"
#include "platform/emulated/registry.h"
#include "platform/os/host_io.h"
#include "platform/shell_link_fixture.h"
#include "platform/version_resource.h"
#include "store/kv_array.h"
#include "store/kv_collection.h"
#include "store/kv_format.h"
#include "store/kv_json.h"

namespace {

namespace fs = std::filesystem;
using vornex::KVArray;
using vornex::KVCollection;

// Corpus root, relative to the working directory; main replaces it with the first argument, and
// each target's seeds go into a folder of this name.
fs::path gCorpus = "fuzz/corpus";
fs::path gTestData = "platform/testdata";
// Counts seeds that could not be written and test files that could not be read; main exits with 1
// when it is not zero, after every seed has still been attempted.
int gFailures = 0;

// Writes the bytes to <corpus>/<target>/seed-<name>. The folder's own error is not reported
// separately; only a failed write is printed and counted, and the run goes on with the other
// seeds.
void Seed(const std::string& target, const std::string& name, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(gCorpus / target, ec);
  if (!vornex::os::AtomicWriteHostFile(gCorpus / target / ("seed-" + name), bytes, ec)) {
    std::fprintf(stderr, "%s/%s: %s\n", target.c_str(), name.c_str(), ec.message().c_str());
    ++gFailures;
  }
}

// One value of each kind the collection stores, with edge values: the lowest 16-bit and 32-bit
// integers, a double near the bottom of the normal range, an empty text, an Empty variant, empty
// arrays and collections, nesting through an array, and UTF-8 in a key and a value.
std::shared_ptr<KVCollection> EveryKind() {
  auto root = std::make_shared<KVCollection>();
  root->Add("text", "String");
  root->Add("", "EmptyString");
  root->Add(int16_t{-32768}, "Integer");
  // Written as -2147483647 - 1 because 2147483648 does not fit in a 32-bit int, so negating that
  // literal would not give an int32_t.
  root->Add(int32_t{-2147483647 - 1}, "Long");
  root->Add(1.5e-300, "Double");
  root->Add(true, "True");
  root->Add(vornex::Date::FromParts(2026, 12, 12, 13, 32, 55), "Date");
  root->Add(vornex::Variant(), "Empty");
  auto array = std::make_shared<KVArray>();
  array->Add("first");
  array->Add(int16_t{7});
  auto inArray = std::make_shared<KVCollection>();
  inArray->Add(int32_t{11111}, "4b4d6e9b6aa1bbc8da65898ee63273a3");
  array->Add(inArray);
  array->Add(std::make_shared<KVArray>());
  auto inner = std::make_shared<KVCollection>();
  inner->Add(array, "List");
  // The literals are split after each escape because the next letters ("e", "code") are hex digits
  // and would otherwise be read as part of the \x escape.
  inner->Add(
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x9C\x93",
      "\xC3\x9Cn\xC3\xAF"
      "code");
  root->Add(inner, "Nested");
  root->Add(std::make_shared<KVCollection>(), "EmptyCollection");
  // A key spelled like the "$"-prefixed tags of the hand-written JSON seed below, so the JSON form
  // must keep a real key apart from a type tag.
  root->Add("tagged-looking key", "$integer");
  return root;
}

// The threat catalog as the definitions carry it.
std::shared_ptr<KVCollection> ThreatData() {
  auto threat = std::make_shared<KVCollection>();
  threat->Add("Evil Toolbar", "TN");
  threat->Add("toolbar", "C");
  threat->Add(int32_t{0}, "TT");
  threat->Add(int32_t{2}, "TL");
  threat->Add(true, "CQ");
  auto threats = std::make_shared<KVCollection>();
  threats->Add(threat, "T1234");
  auto root = std::make_shared<KVCollection>();
  root->Add("1.0", "Version");
  root->Add(threats, "Threats");
  return root;
}

// Builds a chain of `levels` nested collections named L0, L1, ..., with one Leaf value in the
// innermost. For example, Deep(2) gives root→L0→L1→Leaf. `at` follows raw pointers down the chain,
// while each parent's shared_ptr keeps its child alive.
std::shared_ptr<KVCollection> Deep(int levels) {
  auto root = std::make_shared<KVCollection>();
  KVCollection* at = root.get();
  for (int i = 0; i < levels; ++i) {
    auto next = std::make_shared<KVCollection>();
    KVCollection* raw = next.get();
    at->Add(next, "L" + std::to_string(i));
    at = raw;
  }
  at->Add(int32_t{1}, "Leaf");
  return root;
}

void KvdAndJsonSeeds() {
  struct Tree {
    const char* name;
    std::shared_ptr<KVCollection> tree;
  };
  std::vector<Tree> trees = {{"empty", std::make_shared<KVCollection>()},
                             {"every-kind", EveryKind()},
                             {"threat-data", ThreatData()},
                             {"deep", Deep(vornex::kvd::kMaxDepth)}};
  // Each tree becomes three seeds: the whole .kvd file, its payload after the header, and its JSON
  // text.
  for (const auto& [name, tree] : trees) {
    std::string file = tree->ToBytes();
    // The file exactly as ToBytes writes it, header included.
    Seed("kvd", std::string(name) + ".kvd", file);
    // The payload alone: the fuzzer frames it, so mutations get past the checksum.
    Seed("kvd", std::string(name) + ".payload",
         std::string_view(file).substr(vornex::kvd::kHeaderSize));
    Seed("kv_json", std::string(name) + ".json", vornex::ToJsonText(*tree));
  }
  // Written by hand: NaN and the infinities have no JSON number form, so they appear here as
  // "$double" texts. -0.0 and 1e308 sit at the edges of the double range, and the nested
  // collection, arrays and empty object cover the other structural forms.
  Seed("kv_json", "nonfinite-doubles.json",
       R"({"nan": {"$double": "NaN"}, "inf": {"$double": "Infinity"},)"
       R"( "ninf": {"$double": "-Infinity"}, "neg0": {"$double": -0.0}, "big": {"$double": 1e308},)"
       R"( "c": {"$collection": {"$x": {"$empty": null}}}, "a": [1, [2, [3]], {}]})");
}

// Sets one value of every registry type under a single HKLM key through the registry's own setter,
// and exports the result as the every-type seed. That exported text also becomes the start of the
// UTF-16 seed.
void RegSeeds() {
  vornex::emulated::EmulatedRegistry reg;
  constexpr uint32_t kHklm = vornex::os::kHkeyLocalMachine;
  const std::string key = "SOFTWARE\\Vornex Fuzz";
  reg.CreateKey(kHklm, key);
  // The length is given because data carries its terminating NUL, and a std::string built from a
  // bare literal would stop at the first NUL. "default\0" is 7 letters + 1 = 8 bytes.
  reg.SetValue(kHklm, key, "", vornex::os::kRegSz, std::string("default\0", 8));
  // The name holds a quote and a backslash, both of which .reg text escapes. The data is C, :, \,
  // ", x, " and NUL, which is 7 bytes.
  reg.SetValue(kHklm, key, "quote\"and\\slash", vornex::os::kRegSz, std::string("C:\\\"x\"\0", 7));
  reg.SetValue(kHklm, key, "expand", vornex::os::kRegExpandSz,
               std::string("%SystemRoot%\\system32\0", 22));
  // Two strings, "a" and the UTF-8 "bü", then the closing empty string: a, NUL, b, C3, BC, NUL,
  // NUL = 7 bytes.
  reg.SetValue(kHklm, key, "multi", vornex::os::kRegMultiSz, std::string("a\0b\xC3\xBC\0\0", 7));
  // A DWORD is 4 raw bytes and a QWORD 8, so both sizes match their types.
  reg.SetValue(kHklm, key, "dword", vornex::os::kRegDword, std::string("\x01\x02\x03\x04", 4));
  reg.SetValue(kHklm, key, "qword", vornex::os::kRegQword, std::string(8, '\x7F'));
  // A long run of binary bytes, well beyond one short hex line.
  reg.SetValue(kHklm, key, "binary", vornex::os::kRegBinary, std::string(100, '\xAB'));
  reg.SetValue(kHklm, key, "none", vornex::os::kRegNone, "");
  // Line-break bytes in a value name and in its data, in a text format that is read line by line.
  reg.SetValue(kHklm, key, "line\rbreak", vornex::os::kRegSz, std::string("a\r\nb\0", 5));
  // The bytes FF FE are not valid UTF-8 text.
  reg.SetValue(kHklm, key, "not utf-8", vornex::os::kRegSz, std::string("\xFF\xFE\0", 3));
  // Keys without values in the other hives, including both halves of the merged classes view.
  reg.CreateKey(vornex::os::kHkeyClassesRoot, "CLSID\\{00000000-0000-0000-0000-000000000001}");
  reg.CreateKey(vornex::os::kHkeyCurrentUser, "Software\\Classes\\.fuzz");
  reg.CreateKey(vornex::os::kHkeyUsers, ".DEFAULT\\Software");
  std::string exported = reg.ExportAll();
  Seed("reg_file", "every-type.reg", exported);

  // The older REGEDIT4 header with LF line ends, plus an expand-string given as hex(2) bytes.
  Seed("reg_file", "regedit4.reg",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"s\"=\"ansi\"\n"
       "\"e\"=hex(2):25,53,79,73,25,00\n");
  // Deletes a key with [-...], a named value and the default value with =-, and uses the HKCR and
  // HKCU short names and a comment line. These are the keys and values kBase in fuzz_reg_file.cpp
  // holds, so under that target they delete things that exist.
  Seed("reg_file", "deletions.reg",
       "Windows Registry Editor Version "
       "5.00\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.txt]\r\n"
       "\r\n[HKCR\\.txt]\r\n\"Content Type\"=-\r\n\r\n[HKCU\\Software\\Classes\\.txt]\r\n"
       "@=-\r\n; a comment\r\n[HKEY_USERS\\.DEFAULT\\Software]\r\n\"multi\"=-\r\n");
  // A hex list continued across lines by a trailing backslash, hex(b) data, an empty hex value of
  // type ffffffff, and the largest dword.
  Seed("reg_file", "continued-hex.reg",
       "Windows Registry Editor Version 5.00\n\n[HKLM\\SOFTWARE\\B]\n"
       "\"h\"=hex(b):01,02,03,04,\\\n  05,06,07,08\n\"t\"=hex(ffffffff):\n\"d\"=dword:FFFFFFFF\n");
  // The same text as UTF-16LE with its byte-order mark, as regedit writes it.
  std::string utf16 = "\xFF\xFE";
  // Each byte is widened by following it with a zero byte, which is UTF-16LE for ASCII text. Only
  // the first 600 bytes of the export are used, which keeps the seed small.
  for (char c : std::string_view(exported).substr(0, 600)) {
    utf16 += c;
    utf16 += '\0';
  }
  Seed("reg_file", "utf16.reg", utf16);
}

void ShellLinkSeeds() {
  using vornex::testing::LinkShape;
  using vornex::testing::MakeLink;
  // LinkShape's defaults give the plain ANSI shortcut; each shape below changes only the fields
  // set on it.
  LinkShape plain;
  Seed("shell_link", "ansi.lnk", MakeLink(plain));
  LinkShape unicode;
  unicode.unicode = true;
  // A UTF-16 path with Latin letters beyond ASCII and a check mark, stored through the unicode
  // flag.
  unicode.unicodePath = u"C:\\Programme\\Gr\u00FC\u00DFe\\\u2713.exe";
  Seed("shell_link", "unicode.lnk", MakeLink(unicode));
  LinkShape suffix;
  suffix.idList = false;
  // A UNC path without an ID list, plus a suffix whose \xE9 bytes are not UTF-8 on their own. The
  // fuzz target still requires the path it gets back to be UTF-8 text.
  suffix.ansiPath = "\\\\server\\share\\";
  suffix.suffix = "tool \xE9t\xE9.exe";
  Seed("shell_link", "suffix-no-idlist.lnk", MakeLink(suffix));
  LinkShape network;
  // A link whose target is not given as a local path.
  network.localPath = false;
  Seed("shell_link", "network.lnk", MakeLink(network));
}

// Copies each PE test file as a seed. When the file holds a version resource, the bare block is
// written too; fuzz_version_resource.cpp reads any input that does not start with "MZ" as such a
// block.
void VersionSeeds() {
  for (const char* name : {"bho.dll", "two_languages.exe", "german_only.sys", "no_resources.exe"}) {
    std::string bytes;
    std::error_code ec;
    // A missing test file is reported and counted, and the loop moves on to the next name.
    if (!vornex::os::ReadHostFile(gTestData / name, bytes, ec)) {
      std::fprintf(stderr, "%s: %s\n", (gTestData / name).c_str(), ec.message().c_str());
      ++gFailures;
      continue;
    }
    Seed("version_resource", name, bytes);
    vornex::version_resource::ImageBytes image;
    // The whole file as a single piece at offset 0, the same way the fuzz target reads an image.
    image.AddPiece(0, bytes);
    std::string block;
    if (vornex::version_resource::FindVersionResource(image, block)) {
      Seed("version_resource", std::string(name) + ".block", block);
    }
  }
}

void DateSeeds() {
  // Date texts in several forms: date and time, date only, time only, 24-hour times, a leap day,
  // the last day of year 9999, a three-digit year, and surrounding spaces.
  const char* texts[] = {"12/12/2026 1:32:55 PM",
                         "12/12/2026",
                         "1:32:55 PM",
                         "0:00",
                         "2/29/2000 23:59:59",
                         "12/31/9999 11:59:59 PM",
                         "1/1/100",
                         " 7/4/1776 12:00:00 AM ",
                         "12/30/1899 12:00:01 AM",
                         "13:05"};
  int i = 0;
  // The seeds are named 1 to 10 by their position in the list.
  for (const char* text : texts) Seed("date", std::to_string(++i), text);
}

// Custom-script texts: every command in both PRE and POST, lower-case words, each registry type,
// wrong field counts and bad values, several commands on one line, LF-only and CR-only line ends,
// and text with no command at all.
void CustomScriptSeeds() {
  struct Script {
    const char* name;
    const char* text;
  } scripts[] = {
      {"every-command",
       "PRE -HostFileRemove ads.example\r\n"
       "PRE -SystemIniRemove evil.exe\r\n"
       "PRE -WinIniRemove evil.exe\r\n"
       "PRE -RestoreIEURLSettings\r\n"
       "PRE -AddRegistrySetting HKEY_LOCAL_MACHINE|SOFTWARE\\Evil Co|Name|text|REG_SZ\r\n"
       "PRE -RemoveTrustedZone evil.example\r\n"
       "POST -HostFileRemove keep.example\r\n"
       "POST -SystemIniRemove shell\r\n"
       "POST -WinIniRemove load\r\n"
       "POST -RestoreIEURLSettings\r\n"
       "POST -AddRegistrySetting HKEY_CURRENT_USER|Software\\Evil|n|7|REG_DWORD\r\n"
       "POST -RemoveTrustedZone good\r\n"},
      {"registry-types",
       "pre -addregistrysetting hkey_local_machine|SOFTWARE\\X|sz|a b|reg_sz\r\n"
       "PRE -AddRegistrySetting HKEY_LOCAL_MACHINE|SOFTWARE\\X|ex|%windir%\\x|REG_SZ_EX\r\n"
       "PRE -AddRegistrySetting HKEY_LOCAL_MACHINE|SOFTWARE\\X|bin|0AFF00|REG_BINARY\r\n"
       "PRE -AddRegistrySetting HKEY_USERS|.DEFAULT\\X|dw|-1|REG_DWORD\r\n"
       "PRE -AddRegistrySetting HKEY_CLASSES_ROOT|CLSID\\{1}|||REG_SZ\r\n"},
      {"malformed-fields",
       "PRE -AddRegistrySetting HKEY_LOCAL_MACHINE|SOFTWARE\\X|four|REG_SZ\r\n"
       "PRE -AddRegistrySetting HKEY_LOCAL_MACHINE|SOFTWARE\\X|six|x|REG_SZ|y\r\n"
       "PRE -AddRegistrySetting HKLM|SOFTWARE\\X|hive|x|REG_SZ\r\n"
       "PRE -AddRegistrySetting HKEY_LOCAL_MACHINE||empty-key|x|REG_SZ\r\n"
       "PRE -AddRegistrySetting HKEY_LOCAL_MACHINE|\\SOFTWARE\\X\\|n|99999999999|REG_DWORD\r\n"
       "PRE -AddRegistrySetting HKEY_LOCAL_MACHINE|SOFTWARE\\X|b|xyz|REG_BINARY\r\n"
       "PRE -AddRegistrySetting no fields at all\r\n"
       "PRE -RemoveTrustedZone\r\n"
       "PRE -HostFileRemove\r\n"},
      {"several-per-line",
       "  PRE -HostFileRemove ads PRE -HostFileRemove PRE -RestoreIEURLSettings "
       "PRE -RemoveTrustedZone evil  \r\n\r\nPOST -WinIniRemove x POST -SystemIniRemove y"},
      {"line-endings",
       "PRE -HostFileRemove ads.example\nPOST -HostFileRemove keep\rPRE -WinIniRemove load"},
      {"blank", " x "},
  };
  for (const Script& script : scripts) Seed("custom_script", script.name, script.text);
}

// The first seed is the writer's output for "{}" after it is parsed, so it holds every default.
void MachineJsonSeeds() {
  // The writer's own forms: the defaults, the baseline of `vornex init`, and a busy machine.
  Seed("machine_json", "defaults.json",
       vornex::emulated::MachineStateToJson(vornex::emulated::ParseMachineState("{}")));
  // The baseline machine state written by the writer, for the user name "user".
  Seed("machine_json", "baseline.json",
       vornex::emulated::MachineStateToJson(vornex::emulated::BaselineState("user")));
  // Starts from the baseline, with a UTF-8 user name, and then fills each list member with
  // entries.
  vornex::emulated::MachineState busy = vornex::emulated::BaselineState("J\xC3\xBCrgen");
  busy.admin = false;
  busy.drives = {{'C', "fixed"}, {'D', "cdrom"}, {'E', "removable"}, {'Z', "remote"}};
  busy.environment.emplace_back("TEMP", "%USERPROFILE%\\Local Settings\\Temp");
  busy.shellFolders[0x26] = "D:\\Programme";
  vornex::emulated::ProcessRecord evil;
  evil.pid = 1500;
  evil.parentPid = 1400;
  evil.exe = "evil.exe";
  evil.image = "C:\\WINDOWS\\system32\\evil.exe";
  evil.modules = {"C:\\WINDOWS\\system32\\evil.dll", "\\\\?\\C:\\x\\..\\y.dll"};
  evil.threads = 3;
  evil.isProtected = true;
  busy.processes.push_back(evil);
  // One running service with a process ID, and one stopped service with ID 0.
  busy.services.push_back({"EvilSvc", 1500, "running"});
  busy.services.push_back({"Gone", 0, "stopped"});
  Seed("machine_json", "busy.json", vornex::emulated::MachineStateToJson(busy));
  // Hand-written forms the reader must take or refuse: the documented example, partial and odd
  // members, wrong types.
  Seed("machine_json", "documented.json",
       R"({"os": {"major": 5, "minor": 1, "build": 2600, "platformId": 2,)"
       R"( "servicePack": "Service Pack 2"}, "user": "user", "admin": true,)"
       R"( "environment": {"USERNAME": "user", "SystemRoot": "C:\WINDOWS"},)"
       R"( "drives": {"C": "fixed"}, "shellFolders": {"0x25": "C:\WINDOWS\system32"},)"
       R"( "engineFolder": "C:\Program Files\Tessaly Software\Vornex", "engineProcessId": 2000,)"
       R"( "processes": [{"pid": 1500, "parentPid": 1400, "exe": "evil.exe",)"
       R"( "image": "C:\WINDOWS\system32\evil.exe", "modules": ["C:\WINDOWS\system32\evil.dll"],)"
       R"( "threads": 2, "protected": false, "system": false}],)"
       R"( "services": [{"name": "EvilSvc", "pid": 1500, "state": "running"}]})");
  // Members the reader has to handle: a null os, a lower-case drive letter with an unknown drive
  // type, shell-folder keys in decimal and with an upper-case 0X, the largest 32-bit unsigned pid,
  // a service without a pid, and an unknown member.
  Seed("machine_json", "odd-members.json",
       R"({"user": "x", "os": null, "drives": {"d": "ramdisk"}, "environment": {"username": "y"},)"
       R"( "shellFolders": {"26": "C:\a", "0X1a": "C:\b"}, "processes": [{"pid": 4294967295}],)"
       R"( "services": [{"name": "s", "state": "stopped"}], "extra": [1, {"deep": [[]]}]})");
  // Members of the wrong JSON types, and numbers out of place: a negative major version and a
  // fractional build.
  Seed("machine_json", "wrong-types.json",
       R"({"os": {"major": -1, "build": 1.5}, "admin": "yes", "processes": {}, "drives": []})");
  // A JSON text whose top level is an array, not an object.
  Seed("machine_json", "not-an-object.json", "[1, 2, 3]");
}

}  // namespace

// The optional first argument is the corpus folder and the optional second the PE test-data
// folder. Every seed family is written before the exit code is chosen.
int main(int argc, char** argv) {
  if (argc > 1) gCorpus = argv[1];
  if (argc > 2) gTestData = argv[2];
  KvdAndJsonSeeds();
  RegSeeds();
  ShellLinkSeeds();
  VersionSeeds();
  DateSeeds();
  CustomScriptSeeds();
  MachineJsonSeeds();
  return gFailures == 0 ? 0 : 1;
}
