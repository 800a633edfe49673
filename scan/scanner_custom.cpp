/*
 * Runs a fixed series of detection routines that read the registry and files directly and file
 * what they find on the current scan: wininit.ini renames, shell open commands, browser page
 * hijacks, the Notepad32 variant, JimmyHelp, Bloodhound and OmegaSearch. Inside most checks each
 * item runs under IgnoreErrors, so a bad entry skips only itself, while ScanCustom's Trap ends the
 * whole run when an error escapes a check. Custom locations keep in their CustomID and CustomData
 * fields what CleanCustom later needs in order to undo the change: the text passed to the
 * wininit.ini line removal, the hive, key and class of a shell command to reset, or a browser
 * restore.
 */
#include "scan/scanner_custom.h"

#include <charconv>
#include <string>

#include "base/error.h"
#include "base/pump.h"
#include "base/text.h"
#include "clean/browser_settings.h"
#include "clean/file_lines.h"
#include "clean/registry_locations.h"
#include "history/ignored_threats.h"
#include "history/settings.h"
#include "platform/common.h"
#include "platform/file_explorer.h"
#include "platform/folder_paths.h"
#include "platform/md5.h"
#include "platform/registry.h"
#include "scan/current_scan.h"
#include "scan/scan.h"
#include "scan/scanner_files.h"
#include "scan/scanner_registry.h"

namespace vornex::modScannerCustom {
namespace {

constexpr std::string_view kModule = "modScannerCustom";
constexpr std::string_view kLineBreak = "\r\n";

// The planted boot-time renames: "destination=source" lines of the Windows folder's file.
constexpr std::string_view kWininitFile = "wininit.ini";
constexpr std::string_view kWininitSeparator = "=";
constexpr std::string_view kWininitDisplayEnd = " exists in startup in Win.ini";
// Display texts of a filed program begin so.
constexpr std::string_view kFileDisplayStart = "File ";

// The open commands examined, in order, with the file class each belongs to.
struct OpenCommand {
  int32_t hive;
  std::string_view key;
  std::string_view fileClass;
};
constexpr OpenCommand kOpenCommands[] = {
    {kHiveClassesRoot, "exefile\\shell\\open\\command", "exefile"},
    {kHiveLocalMachine, "SOFTWARE\\Classes\\exefile\\shell\\runas\\command", "exefile"},
    {kHiveLocalMachine, "Software\\CLASSES\\exefile\\shell\\open\\command", "exefile"},
    {kHiveClassesRoot, "txtfile\\shell\\open\\command", "txtfile"},
    {kHiveLocalMachine, "SOFTWARE\\Classes\\txtfile\\shell\\open\\command", "txtfile"},
    {kHiveClassesRoot, "batfile\\shell\\open\\command", "batfile"},
    {kHiveLocalMachine, "Software\\CLASSES\\batfile\\shell\\open\\command", "batfile"},
    {kHiveLocalMachine, "Software\\CLASSES\\batfile\\shell\\runas\\command", "batfile"},
    {kHiveClassesRoot, "comfile\\shell\\open\\command", "comfile"},
    {kHiveLocalMachine, "Software\\CLASSES\\comfile\\shell\\open\\command", "comfile"},
    {kHiveClassesRoot, "htafile\\Shell\\Open\\Command", "htafile"},
    {kHiveClassesRoot, "piffile\\shell\\open\\command", "piffile"},
    {kHiveLocalMachine, "Software\\CLASSES\\htafile\\Shell\\Open\\Command", "htafile"},
    {kHiveLocalMachine, "Software\\CLASSES\\piffile\\shell\\open\\command", "piffile"},
    {kHiveClassesRoot, "mp3file\\shell\\open\\command", "mp3file"},
    {kHiveClassesRoot, "mpegfile\\shell\\open\\command", "mpegfile"},
    {kHiveClassesRoot, "mailto\\shell\\open\\command", "mailto"},
    {kHiveClassesRoot, "htmlfile\\shell\\open\\command", "htmlfile"},
    {kHiveClassesRoot, "http\\shell\\open\\command", "http"},
    {kHiveClassesRoot, "https\\shell\\open\\command", "https"},
    {kHiveClassesRoot, "ftp\\shell\\open\\command", "ftp"}};
// The plain pass-through command, never examined and the standard command of other classes.
constexpr std::string_view kPassThroughCommand = "\"%1\" %*";
constexpr std::string_view kTextFileOpenCommand = "%SystemRoot%\\system32\\NOTEPAD.EXE %1";
struct StandardCommand {
  std::string_view fileClass;
  std::string_view command;
};
// Classes absent here (exefile, batfile, comfile, piffile, mailto, ftp) are reset to the
// pass-through command by StandardCommandOf.
constexpr StandardCommand kStandardCommands[] = {
    {"txtfile", kTextFileOpenCommand},
    {"htafile", "mshta.exe \"%1\" %*"},
    {"mp3file",
     "\"C:\\Program Files\\Windows Media Player\\wmplayer.exe\" /prefetch:6 /Open \"%L\""},
    {"mpegfile",
     "\"C:\\Program Files\\Windows Media Player\\wmplayer.exe\" /prefetch:6 /Open \"%L\""},
    {"htmlfile", "\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome"},
    {"http", "\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome"},
    {"https", "\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome"}};
// The program of a command: between quotes opening within its first characters, else before
// the first argument, else up to the program extension.
constexpr int32_t kLastOpeningQuotePosition = 3;
constexpr std::string_view kQuote = "\"";
constexpr std::string_view kFirstArgument = " %1";
constexpr std::string_view kProgramExtension = ".exe";
constexpr std::string_view kOpenCommandDisplayMiddle = " exists in Shell Open Command for ";

// The browser's start and search pages, which the resource-page form is looked for in.
constexpr std::string_view kSearchPageValue = "Search Page";
constexpr std::string_view kStartPageValue = "Start Page";
// A page served from inside a library with an anchor: the form CoolWebSearch writes.
constexpr std::string_view kResourcePageMark = "res://";
constexpr std::string_view kResourceAnchorMark = ".html#";
constexpr std::string_view kSearchPageDisplay = "Internet Explorer Search Page: ";
constexpr std::string_view kStartPageDisplay = "Internet Explorer Start Page: ";
constexpr std::string_view kPageDisplayStart = "Internet Explorer ";
constexpr std::string_view kPageDisplaySeparator = ": ";
// Our own list of what hijacked browser pages point to: host names and domain fragments of
// search hijackers, the library of a hijacking toolbar and the page of a hijacked search bar.
constexpr std::string_view kHijackerFragments[] = {
    "coolwebsearch", "xupiter.com",  "www.lop.com",    "begin2search.com",
    "igetnet.com",   "midaddle.com", "2020search.com", "hotsearchbar",
    "about-blank",   "istbar.dll",   "/sp.html"};
// The browser maker's own start, search, search bar and search assistant pages: never a hijack.
constexpr std::string_view kBrowserMakerAddresses[] = {
    modCleanerHelper::kDefaultStartPage, modCleanerHelper::kDefaultSearchPage,
    modCleanerHelper::kDefaultSearchBar, modCleanerHelper::kDefaultSearchAssistant};

// The CoolWebSearch variant that replaces the text-file viewer.
constexpr std::string_view kTextFileCommandKey = "SOFTWARE\\Classes\\txtfile\\shell\\open\\command";
constexpr std::string_view kNotepad32File = "notepad32.exe";
constexpr std::string_view kNotepad32Display =
    "Notepad32.exe trojan exists in Shell Open Command "
    "SOFTWARE\\Classes\\txtfile\\shell\\open\\command";

constexpr std::string_view kBrowserHelperObjectsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
constexpr std::string_view kClsidKey = "CLSID\\";
constexpr std::string_view kJimmyHelpProgId = "jimmyhelp.CBrowserHelper";
constexpr std::string_view kDistributionUnitsKey =
    "SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units";
constexpr std::string_view kDownloadInformationSubkey = "\\DownloadInformation";
constexpr std::string_view kCodeBaseValue = "CODEBASE";
constexpr std::string_view kLocalFileAddress = "file://";
constexpr std::string_view kCompiledHelpExtension = ".chm";
constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// OmegaSearch's helper library and its launcher have these exact sizes; the launcher is started
// by a short (8.3) path.
constexpr int64_t kOmegaSearchHelperSize = 15'526;
constexpr int64_t kOmegaSearchLauncherSize = 240'663;
constexpr std::string_view kShortNameMark = "~";

constexpr std::string_view kKeySeparator = "\\";

// Every custom location this file files is built here, so each one gets the post clean priority;
// callers add any CustomData fields afterwards.
std::shared_ptr<ThreatLocationCustom> CustomLocation(int32_t customID, std::string displayData) {
  auto location = std::make_shared<ThreatLocationCustom>();
  location->CustomID(customID);
  location->CleanPriority(CustomCleanPriorityPost);
  location->DisplayData(std::move(displayData));
  return location;
}

// The digest is computed from the file on disk at filing time, and the file scan type is used even
// when the file was found through the registry.
void FileFile(int32_t ThreatID, const std::string& path) {
  CurrentScan()->AddDetectedThreatFile(ScanTypeFiles, ThreatID, modMD5::MD5File(path), path);
}

// Files the key, then lets the registry scanner add the locations related to it, with an empty
// last argument.
void FileKeyWithRelations(int32_t ThreatID, int32_t hive, const std::string& key,
                          std::string_view valueName = "") {
  CurrentScan()->AddDetectedThreatRegKey(ScanTypeRegistry, ThreatID, hive, key, valueName);
  modScannerRegistry::AddDetectedThreatRegistryRelations(ThreatID, hive, key, valueName, "");
}

// SubkeyOf("A", "B") gives "A\B".
std::string SubkeyOf(std::string_view key, std::string_view subkey) {
  return std::string(key) + std::string(kKeySeparator) + std::string(subkey);
}

// An empty value name reads the key's default value, returned as a string.
std::string DefaultValue(int32_t hive, std::string_view key) {
  return modRegistry::RegistryGetValue(hive, key, "").AsString();
}

void CheckWininit() {
  std::string file = modFolderPaths::GetPathWindows() + std::string(kWininitFile);
  if (!modKVFileExplorer::FileExists(file)) return;
  // Each CR LF line runs under IgnoreErrors, so a line that fails is skipped; messages are pumped
  // once per line.
  for (const std::string& line : Split(modKVFileExplorer::TextFileRead(file, true), kLineBreak)) {
    IgnoreErrors([&] {
      std::string text = Trim(line);
      int32_t separator = InStr(text, kWininitSeparator);
      // A separator at position 0 or 1 means no "=" or nothing before it, so both sides are
      // non-empty from here on. Example: "a.exe=b.exe" has its separator at 6, giving left "a.exe"
      // (the destination, which must exist and is hashed) and right "b.exe".
      if (separator <= 1) return;
      std::string right = Mid(text, static_cast<std::size_t>(separator) + 1);
      if (right.empty()) return;
      std::string left = Left(text, static_cast<std::size_t>(separator) - 1);
      if (!modKVFileExplorer::FileExists(left)) return;
      std::string digest = modMD5::MD5File(left);
      // The source path on the right and the digest of the destination file go to the file test
      // together.
      int32_t threatID = modScannerFiles::IsFileThreat(right, false, false, false, digest);
      if (threatID <= 0) return;
      Scan& scan = *CurrentScan();
      // A hit is filed twice: as a file location for the destination, and as a custom location
      // whose CustomData1 holds the left side, which CleanCustom passes to the line removal for
      // wininit.ini.
      scan.AddDetectedThreatFile(ScanTypeFiles, threatID, digest, left);
      auto location = CustomLocation(kCustomIDWininit, std::string(kFileDisplayStart) + left +
                                                           std::string(kWininitDisplayEnd));
      location->CustomData1(left);
      scan.AddDetectedThreatCustom(ScanTypeFiles, threatID, std::move(location));
    });
    PumpMessages();
  }
}

// Every browser hijack is filed under the same threat ID and custom ID, so cleaning any of them
// runs the same full restore.
void FileBrowserHijack(std::string displayData) {
  CurrentScan()->AddDetectedThreatCustom(
      ScanTypeRegistry, kThreatIDBrowserHijack,
      CustomLocation(kCustomIDBrowserHijack, std::move(displayData)));
}

void CheckBrowserHijack() {
  struct Page {
    std::string_view value;
    std::string_view display;
  };
  for (const Page& page :
       {Page{kSearchPageValue, kSearchPageDisplay}, Page{kStartPageValue, kStartPageDisplay}}) {
    IgnoreErrors([&] {
      std::string text = LCase(
          modRegistry::RegistryGetValue(kHiveCurrentUser, modCleanerHelper::kIEMainKey, page.value)
              .AsString());
      if (Contains(text, kResourcePageMark) && Contains(text, kResourceAnchorMark)) {
        FileBrowserHijack(std::string(page.display) + text);
      }
    });
  }
  // The page settings of each hive, the automatic search of each hive, then the machine's own
  // pages.
  using modCleanerHelper::IEPageSetting;
  for (int32_t hive : {kHiveCurrentUser, kHiveLocalMachine}) {
    for (const IEPageSetting& setting : modCleanerHelper::kIEPageSettings) {
      // The search URL key is skipped here because the next loop examines it once per hive with an
      // empty value name.
      if (setting.key == modCleanerHelper::kIESearchUrlKey) continue;
      Helper_Custom_14831_1(hive, setting.key, setting.name);
    }
  }
  for (int32_t hive : {kHiveCurrentUser, kHiveLocalMachine}) {
    Helper_Custom_14831_1(hive, modCleanerHelper::kIESearchUrlKey, "");
  }
  // The about-URL settings are examined under the local machine hive only.
  for (const IEPageSetting& setting : modCleanerHelper::kIEAboutUrlSettings) {
    Helper_Custom_14831_1(kHiveLocalMachine, setting.key, setting.name);
  }
}

void CheckNotepad32() {
  IgnoreErrors([&] {
    // A default text-file command that names notepad32.exe anywhere, in any case, is filed as a
    // custom location; CleanCustom repairs it by writing the Notepad command back.
    if (Contains(DefaultValue(kHiveLocalMachine, kTextFileCommandKey), kNotepad32File,
                 Compare::Text)) {
      CurrentScan()->AddDetectedThreatCustom(
          ScanTypeFiles, kThreatIDNotepad32,
          CustomLocation(kCustomIDNotepad32, std::string(kNotepad32Display)));
    }
  });
  for (const std::string& folder :
       {modFolderPaths::GetPathWindows(), modFolderPaths::GetPathSystem()}) {
    IgnoreErrors([&] {
      std::string file = folder + std::string(kNotepad32File);
      // The file is looked for in both the Windows and system folders; an empty folder path is
      // skipped, so a bare file name is never tested.
      if (!folder.empty() && modKVFileExplorer::FileExists(file)) {
        FileFile(kThreatIDNotepad32, file);
      }
    });
  }
}

void CheckJimmyHelp() {
  for (const std::string& subkey :
       modRegistry::RegistryListSubKeys(kHiveLocalMachine, kBrowserHelperObjectsKey)) {
    IgnoreErrors([&] {
      // The class's default value under CLSID is compared with the ProgId, ignoring case.
      std::string progId = DefaultValue(kHiveClassesRoot, std::string(kClsidKey) + subkey);
      if (!EqualsNoCase(progId, kJimmyHelpProgId)) return;
      std::string path = modCommon::GetFilePathFromCLSID(subkey);
      // The helper key is filed even when its library is not on disk.
      if (modKVFileExplorer::FileExists(path)) FileFile(kThreatIDJimmyHelp, path);
      FileKeyWithRelations(kThreatIDJimmyHelp, kHiveLocalMachine,
                           SubkeyOf(kBrowserHelperObjectsKey, subkey));
    });
  }
}

void CheckBloodhound() {
  for (const std::string& subkey :
       modRegistry::RegistryListSubKeys(kHiveLocalMachine, kDistributionUnitsKey)) {
    IgnoreErrors([&] {
      std::string unit = SubkeyOf(kDistributionUnitsKey, subkey);
      std::string codeBase =
          modRegistry::RegistryGetValue(
              kHiveLocalMachine, unit + std::string(kDownloadInformationSubkey), kCodeBaseValue)
              .AsString();
      // A code base that holds both a local file address and a compiled help extension, each
      // tested without case, files the whole distribution unit key.
      if (Contains(codeBase, kLocalFileAddress, Compare::Text) &&
          Contains(codeBase, kCompiledHelpExtension, Compare::Text)) {
        FileKeyWithRelations(kThreatIDBloodhound, kHiveLocalMachine, unit);
      }
    });
  }
}

void CheckOmegaSearch() {
  for (const std::string& subkey :
       modRegistry::RegistryListSubKeys(kHiveLocalMachine, kBrowserHelperObjectsKey)) {
    IgnoreErrors([&] {
      std::string path = modCommon::GetFilePathFromCLSID(subkey);
      // Only the exact helper size identifies the library; no name or digest is compared. A CLSID
      // with no resolved path is skipped.
      if (path.empty() || modKVFileExplorer::FileLength(path) != kOmegaSearchHelperSize) return;
      FileFile(kThreatIDOmegaSearch, path);
      std::string key = SubkeyOf(kBrowserHelperObjectsKey, subkey);
      // Unlike FileKeyWithRelations, the key and its relations are filed separately here, and the
      // library also gets its file relations.
      CurrentScan()->AddDetectedThreatRegKey(ScanTypeRegistry, kThreatIDOmegaSearch,
                                             kHiveLocalMachine, key);
      modScannerFiles::AddDetectedThreatFileRelations(kThreatIDOmegaSearch, path);
      modScannerRegistry::AddDetectedThreatRegistryRelations(kThreatIDOmegaSearch,
                                                             kHiveLocalMachine, key, "", "");
    });
  }
  // Run entries of both hives: the launcher must exist, have the exact launcher size and be
  // started by a command containing "~"; the matching Run value is filed by its name.
  for (int32_t hive : {kHiveLocalMachine, kHiveCurrentUser}) {
    for (const std::string& name : modRegistry::RegistryListAllValueNames(hive, kRunKey)) {
      IgnoreErrors([&] {
        std::string command = modRegistry::RegistryGetValue(hive, kRunKey, name).AsString();
        std::string path = modCleanerHelper::GetFilePathFromCommandLine(command);
        if (!modKVFileExplorer::FileExists(path) ||
            modKVFileExplorer::FileLength(path) != kOmegaSearchLauncherSize ||
            !Contains(command, kShortNameMark)) {
          return;
        }
        FileFile(kThreatIDOmegaSearch, path);
        CurrentScan()->AddDetectedThreatRegKey(ScanTypeRegistry, kThreatIDOmegaSearch, hive,
                                               kRunKey, name);
        modScannerFiles::AddDetectedThreatFileRelations(kThreatIDOmegaSearch, path);
      });
    }
  }
}

struct Check {
  std::string_view message;
  void (*run)();
};
// ScanCustom runs and announces the checks in this order; each message is the location text of the
// check's StartingLocation event.
constexpr Check kChecks[] = {
    {"Polymorphic scan of wininit.ini", &CheckWininit},
    {"Polymorphic scan of shell\\open\\command", &Custom_ShellOpenCommands},
    {"Polymorphic browser hijack scan", &CheckBrowserHijack},
    {"Polymorphic CoolWebSearch scan", &CheckNotepad32},
    {"Polymorphic JimmyHelp scan", &CheckJimmyHelp},
    {"Polymorphic Bloodhound trojan exploit scan", &CheckBloodhound},
    {"Polymorphic OmegaSearch scan", &CheckOmegaSearch}};

// The program an open command runs, before quotes are removed; "" when it names none.
std::string OpenCommandProgram(const std::string& command) {
  // Three rules, tried in order. With a quote at position 1 to 3 and a closing quote, the text
  // between them: "\"c:\a b\x.exe\" \"%1\"" gives "c:\a b\x.exe". Otherwise the text before " %1":
  // "c:\x.exe %1" gives "c:\x.exe". Otherwise everything up to and including ".exe": "c:\x.exe /s"
  // gives "c:\x.exe".
  int32_t open = InStr(command, kQuote);
  if (open >= 1 && open <= kLastOpeningQuotePosition) {
    int32_t close = InStr(command, kQuote, Compare::Binary, open + 1);
    if (close > 0) {
      return Mid(command, static_cast<std::size_t>(open) + 1,
                 static_cast<std::size_t>(close - open - 1));
    }
  }
  if (int32_t argument = InStr(command, kFirstArgument); argument > 0) {
    return Left(command, static_cast<std::size_t>(argument) - 1);
  }
  if (int32_t extension = InStr(command, kProgramExtension); extension > 0) {
    return Left(command, static_cast<std::size_t>(extension) - 1 + kProgramExtension.size());
  }
  return {};
}

// A case-insensitive look-up; any class without its own entry gets the pass-through command.
std::string_view StandardCommandOf(std::string_view fileClass) {
  for (const StandardCommand& standard : kStandardCommands) {
    if (EqualsNoCase(fileClass, standard.fileClass)) return standard.command;
  }
  return kPassThroughCommand;
}

int32_t HiveFromText(std::string_view text) {
  int32_t hive = 0;
  // The whole text must parse as a decimal int, an optional leading minus allowed, so the value
  // written by std::to_string round-trips; "" or "2x" throws a type-mismatch error.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hive);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw EngineError(kErrTypeMismatch, "Type mismatch: the recorded hive \"" + std::string(text) +
                                            "\" is no number");
  }
  return hive;
}

}  // namespace

void ScanCustom() {
  Trap(kModule, "ScanCustom", [&] {
    for (const Check& check : kChecks) {
      // Every check is announced with the processes scan type. The abort test follows each check,
      // so an abort stops the run only between checks.
      CurrentScan()->EventStartingLocation(std::string(check.message), ScanTypeProcesses);
      check.run();
      PumpMessages();
      if (ScanAbortRequested()) return;
    }
  });
}

void Custom_ShellOpenCommands() {
  Trap(kModule, "Custom_ShellOpenCommands", [&] {
    // A helper's own Trap logs an error and ends only that entry, so the remaining commands are
    // still examined.
    for (const OpenCommand& command : kOpenCommands) {
      Helper_Custom_ShellOpenCommands(command.hive, command.key, command.fileClass);
    }
  });
}

void Helper_Custom_ShellOpenCommands(int32_t RegHive, std::string_view Regkey,
                                     std::string_view FileClass) {
  Trap(kModule, "Helper_Custom_ShellOpenCommands", [&] {
    // The command is lowered before the pass-through comparison and before any path is taken from
    // it; an empty command or the pass-through command is not examined.
    std::string command = LCase(DefaultValue(RegHive, Regkey));
    if (command.empty() || command == kPassThroughCommand) return;
    std::string path = OpenCommandProgram(command);
    // Quotes can survive the second and third rules of OpenCommandProgram, so both kinds are
    // stripped before environment variables such as %SystemRoot% are expanded.
    std::erase(path, '"');
    std::erase(path, '\'');
    path = modFolderPaths::TranslateEnvironmentVariablesPaths(path);
    if (!modKVFileExplorer::FileExists(path)) return;
    std::string digest = modMD5::MD5File(path);
    int32_t threatID = modScannerFiles::IsFileThreat(path, false, false, false, digest);
    // Nothing is filed when the file is not a threat or when its threat ID is on the ignored list.
    if (threatID <= 0 || modIgnoredThreats::IsIgnoredThreatID(threatID)) return;
    Scan& scan = *CurrentScan();
    scan.AddDetectedThreatFile(ScanTypeFiles, threatID, digest, path);
    auto location =
        CustomLocation(kCustomIDShellOpenCommand, std::string(kFileDisplayStart) + path +
                                                      std::string(kOpenCommandDisplayMiddle) +
                                                      std::string(Regkey));
    // CustomData1 to 3 hold the hive as decimal text, the key and the lowered class: exactly what
    // CleanCustom reads back to reset the command.
    location->CustomData1(std::to_string(RegHive));
    location->CustomData2(std::string(Regkey));
    location->CustomData3(LCase(FileClass));
    scan.AddDetectedThreatCustom(ScanTypeFiles, threatID, std::move(location));
  });
}

void Helper_Custom_14831_1(int32_t RegHive, std::string_view Regkey,
                           std::string_view RegValueName) {
  Trap(kModule, "Helper_Custom_14831_1", [&] {
    std::string value = modRegistry::RegistryGetValue(RegHive, Regkey, RegValueName).AsString();
    bool hijacked = false;
    // Any listed fragment found anywhere in the value, ignoring case, marks it as hijacked; once
    // true, the flag stays true.
    for (std::string_view fragment : kHijackerFragments) {
      hijacked = hijacked || Contains(value, fragment, Compare::Text);
    }
    if (!hijacked) {
      // Without a known hijacker, only a change from the value the user saved is a hijack.
      std::string saved =
          modSettings::View(modCleanerHelper::IEURLSettingName(RegHive, Regkey, RegValueName));
      // With no saved value there is nothing to compare against, so an unknown value is not filed;
      // the browser maker's own addresses pass even when they differ from the saved value.
      if (saved.empty() || EqualsNoCase(value, saved)) return;
      for (std::string_view address : kBrowserMakerAddresses) {
        if (Contains(value, address, Compare::Text)) return;
      }
    }
    // The display names the value: "Start Page" gives "Internet Explorer Start Page: " followed by
    // the value, while the search URL key's empty name gives "Internet Explorer : ".
    FileBrowserHijack(std::string(kPageDisplayStart) + std::string(RegValueName) +
                      std::string(kPageDisplaySeparator) + value);
  });
}

void CleanCustom(const std::shared_ptr<ThreatLocationCustom>& oThreatLocationCustom) {
  Trap(kModule, "CleanCustom", [&] {
    // A null location becomes an error inside the trap, so it is logged like any other failure.
    if (!oThreatLocationCustom) {
      throw EngineError(kErrNoObject, "Object variable not set: no custom location to repair");
    }
    const ThreatLocationCustom& location = *oThreatLocationCustom;
    // Each case undoes one kind of custom location from the fields its check stored; any other
    // CustomID changes nothing.
    switch (location.CustomID()) {
      case kCustomIDWininit:
        modCleanerHelper::RemoveFullLineFromFile(
            modFolderPaths::GetPathWindows() + std::string(kWininitFile), location.CustomData1());
        break;
      case kCustomIDShellOpenCommand:
        // HiveFromText throws on text that is not a number, and the trap then logs the error, so
        // no value is written.
        modRegistry::RegistrySetValue(HiveFromText(location.CustomData1()), location.CustomData2(),
                                      "", Variant(StandardCommandOf(location.CustomData3())),
                                      kRegTypeString);
        break;
      case kCustomIDBrowserHijack:
        modCleanerHelper::RestoreIEURLSettings();
        break;
      case kCustomIDNotepad32:
        // The text-file command is reset to the Notepad command, the same text as the txtfile
        // entry of kStandardCommands.
        modRegistry::RegistrySetValue(kHiveLocalMachine, kTextFileCommandKey, "",
                                      Variant(kTextFileOpenCommand), kRegTypeString);
        break;
      default:
        break;
    }
  });
}

}  // namespace vornex::modScannerCustom
