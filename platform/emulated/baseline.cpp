/*
 * Builds the starting state of an emulated machine and writes it into that machine's files and
 * registry. BaselineState only fills a MachineState: the user's environment, shell folders, eight
 * system processes and one service. PlantBaseline then reads the state held by an open Machine and
 * creates the shell folders, the fixed folder list, the engine folder with its Quarantine, the
 * TEMP folder and the fixed system files. After that it imports the fixed registry text, joined
 * with four shell-folder sections built from the state, and finally marks the state changed and
 * flushes the machine. Any folder, file or import step that fails throws EngineError.
 */
#include "platform/emulated/baseline.h"

#include "base/error.h"
#include "base/text.h"
#include "platform/emulated/machine_json.h"
#include "platform/emulated/registry.h"

namespace vornex::emulated {
namespace {

// The baseline's system programs: image path and the bytes of its stand-in file.
struct SystemFile {
  // Full Windows path; PlantBaseline creates every folder above it before writing.
  const char* path;
  // Written as the file's whole content.
  const char* content;
};
// Written in this order. Two entries share a folder chain, so MakeFolders must accept folders that
// already exist.
constexpr SystemFile kSystemFiles[] = {
    {"C:\\WINDOWS\\explorer.exe", "MZ explorer stand-in"},
    {"C:\\WINDOWS\\notepad.exe", "MZ notepad stand-in"},
    {"C:\\WINDOWS\\regedit.exe", "MZ regedit stand-in"},
    {"C:\\WINDOWS\\win.ini", "; for 16-bit app support\r\n[fonts]\r\n[extensions]\r\n"},
    {"C:\\WINDOWS\\system.ini",
     "; for 16-bit app support\r\n[boot]\r\nshell=Explorer.exe\r\n[drivers]\r\n"},
    {"C:\\WINDOWS\\system32\\smss.exe", "MZ smss stand-in"},
    {"C:\\WINDOWS\\system32\\csrss.exe", "MZ csrss stand-in"},
    {"C:\\WINDOWS\\system32\\winlogon.exe", "MZ winlogon stand-in"},
    {"C:\\WINDOWS\\system32\\services.exe", "MZ services stand-in"},
    {"C:\\WINDOWS\\system32\\lsass.exe", "MZ lsass stand-in"},
    {"C:\\WINDOWS\\system32\\svchost.exe", "MZ svchost stand-in"},
    {"C:\\WINDOWS\\system32\\userinit.exe", "MZ userinit stand-in"},
    {"C:\\WINDOWS\\system32\\regsvr32.exe", "MZ regsvr32 stand-in"},
    {"C:\\WINDOWS\\system32\\rundll32.exe", "MZ rundll32 stand-in"},
    {"C:\\WINDOWS\\system32\\notepad.exe", "MZ notepad stand-in"},
    {"C:\\WINDOWS\\system32\\mshta.exe", "MZ mshta stand-in"},
    {"C:\\WINDOWS\\system32\\mswsock.dll", "MZ mswsock stand-in"},
    {"C:\\WINDOWS\\system32\\drivers\\etc\\hosts", "127.0.0.1       localhost\r\n"},
    {"C:\\Program Files\\Internet Explorer\\iexplore.exe", "MZ iexplore stand-in"},
    {"C:\\Program Files\\Windows Media Player\\wmplayer.exe", "MZ wmplayer stand-in"},
};

// Folders the baseline needs whether or not any file is planted in them; missing parents are
// created too.
constexpr const char* kFolders[] = {
    "C:\\WINDOWS\\Downloaded Program Files", "C:\\WINDOWS\\Temp",
    "C:\\WINDOWS\\system32\\drivers\\etc",   "C:\\Program Files\\Common Files",
    "C:\\Program Files\\Internet Explorer",  "C:\\Program Files\\Windows Media Player",
};

// Shell folder value names under "Shell Folders" / "User Shell Folders" by folder id.
struct ShellValue {
  // Key into MachineState::shellFolders; when the state has no path for an id, no value is written
  // for it.
  int32_t id;
  const char* name;
  bool common;  // an All Users folder, written under HKLM
};
// The order here is the order of the values inside each generated registry section.
constexpr ShellValue kShellValues[] = {
    {0x1A, "AppData", false},         {0x21, "Cookies", false},
    {0x10, "Desktop", false},         {0x06, "Favorites", false},
    {0x02, "Programs", false},        {0x0B, "Start Menu", false},
    {0x07, "Startup", false},         {0x1C, "Local AppData", false},
    {0x19, "Common Desktop", true},   {0x16, "Common Start Menu", true},
    {0x17, "Common Programs", true},  {0x18, "Common Startup", true},
    {0x1F, "Common Favorites", true},
};

// Registry text with the "%PROFILE%" and "%ALLUSERS%" placeholders of this file, filled per
// user before import. Values are written as regedit writes them.
constexpr char kBaselineRegistry[] = R"REG(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon]
"Shell"="Explorer.exe"
"Userinit"="C:\\WINDOWS\\system32\\userinit.exe,"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run]

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce]

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects]

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\ShellExecuteHooks]

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings]
"ActiveXCache"="C:\\WINDOWS\\Downloaded Program Files"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\IEXPLORE.EXE]
@="C:\\Program Files\\Internet Explorer\\iexplore.exe"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Internet Explorer\Main]
"Start Page"="http://www.microsoft.com/isapi/redir.dll?prd=ie&pver=6&ar=msnhome"
"Search Page"="http://www.microsoft.com/isapi/redir.dll?prd=ie&ar=iesearch"
"Default_Page_URL"="http://www.microsoft.com/isapi/redir.dll?prd=ie&pver=6&ar=msnhome"
"Default_Search_URL"="http://www.microsoft.com/isapi/redir.dll?prd=ie&ar=iesearch"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Internet Explorer\Toolbar]

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Internet Explorer\Extensions]

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Code Store Database\Distribution Units]

[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID]

[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\PROTOCOLS\Filter]

[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\exefile\shell\open\command]
@="\"%1\" %*"

[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\comfile\shell\open\command]
@="\"%1\" %*"

[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\batfile\shell\open\command]
@="\"%1\" %*"

[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\piffile\shell\open\command]
@="\"%1\" %*"

[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\txtfile\shell\open\command]
@=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,25,\
  00,5c,00,73,00,79,00,73,00,74,00,65,00,6d,00,33,00,32,00,5c,00,4e,00,4f,00,\
  54,00,45,00,50,00,41,00,44,00,2e,00,45,00,58,00,45,00,20,00,25,00,31,00,00,\
  00

[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\htafile\Shell\Open\Command]
@="C:\\WINDOWS\\system32\\mshta.exe \"%1\" %*"

[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\htmlfile\shell\open\command]
@="\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" -nohome"

[HKEY_LOCAL_MACHINE\SOFTWARE\Tessaly Software\Vornex]
"SystemFeedback"="0"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager]

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\WinSock2\Parameters\Protocol_Catalog9]
"Num_Catalog_Entries"=dword:00000003

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\WinSock2\Parameters\Protocol_Catalog9\Catalog_Entries\000000000001]
"PackedCatalogItem"=hex:25,53,79,73,74,65,6d,52,6f,6f,74,25,5c,73,79,73,74,65,6d,\
  33,32,5c,6d,73,77,73,6f,63,6b,2e,64,6c,6c,00,54,43,50,2f,49,50,00

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\WinSock2\Parameters\Protocol_Catalog9\Catalog_Entries\000000000002]
"PackedCatalogItem"=hex:25,53,79,73,74,65,6d,52,6f,6f,74,25,5c,73,79,73,74,65,6d,\
  33,32,5c,6d,73,77,73,6f,63,6b,2e,64,6c,6c,00,55,44,50,2f,49,50,00

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\WinSock2\Parameters\Protocol_Catalog9\Catalog_Entries\000000000003]
"PackedCatalogItem"=hex:25,53,79,73,74,65,6d,52,6f,6f,74,25,5c,73,79,73,74,65,6d,\
  33,32,5c,6d,73,77,73,6f,63,6b,2e,64,6c,6c,00,52,41,57,2f,49,50,00

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Eventlog]
"Type"=dword:00000020
"Start"=dword:00000002
"ImagePath"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,\
  00,25,00,5c,00,73,00,79,00,73,00,74,00,65,00,6d,00,33,00,32,00,5c,00,73,00,\
  65,00,72,00,76,00,69,00,63,00,65,00,73,00,2e,00,65,00,78,00,65,00,00,00
"DisplayName"="Event Log"

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run]

[HKEY_CURRENT_USER\Software\Microsoft\Internet Explorer\Main]
"Start Page"="http://www.microsoft.com/isapi/redir.dll?prd=ie&pver=6&ar=msnhome"
"Search Page"="http://www.microsoft.com/isapi/redir.dll?prd=ie&ar=iesearch"

[HKEY_CURRENT_USER\Software\Microsoft\Internet Explorer\URLSearchHooks]
"{CFBFAE00-17A6-11D0-99CB-00C04FD64497}"=""

[HKEY_CURRENT_USER\Software\Microsoft\Internet Explorer\Toolbar\WebBrowser]

[HKEY_CURRENT_USER\Software\Microsoft\Internet Explorer\Toolbar\ShellBrowser]
)REG";

// Escapes a path for a .reg string value.
std::string RegString(const std::string& text) {
  // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
  // doubled again: C:\a"b becomes "C:\\a\"b".
  std::string out(1, '"');
  out.append(Replace(Replace(text, "\\", "\\\\"), "\"", "\\\""));
  out.push_back('"');
  return out;
}

// Throws EngineError with the folder's path on the first creation that fails for any reason other
// than the folder already existing.
void MakeFolders(os::FileSystem& fs, const std::string& path) {
  // Creates every missing folder on the way, as FolderCreatePath would.
  std::string prefix;
  // Empty parts from leading or doubled separators are skipped. For C:\WINDOWS\Temp the prefixes
  // are C:, C:\WINDOWS and C:\WINDOWS\Temp, and only the last two are created.
  for (const auto& part : Split(path, "\\")) {
    if (part.empty()) continue;
    prefix += prefix.empty() ? part : "\\" + part;
    // A prefix of two characters or fewer is the drive (for example C:), which cannot be created.
    if (prefix.size() <= 2) continue;  // the drive itself
    uint32_t rc = fs.CreateDirectory(prefix);
    // Accepting an existing folder lets shared parents and repeated planting pass.
    if (rc != os::kErrorSuccess && rc != os::kErrorAlreadyExists) {
      throw EngineError(kErrFileIo, "cannot create folder " + prefix);
    }
  }
}

}  // namespace

// Every per-user path hangs off the profile. For user ann, USERPROFILE is C:\Documents and
// Settings\ann and TEMP and TMP are C:\Documents and Settings\ann\Local Settings\Temp.
MachineState BaselineState(const std::string& user) {
  MachineState s;
  s.user = user;
  const std::string profile = "C:\\Documents and Settings\\" + user;
  s.environment = {{"USERNAME", user},
                   {"USERPROFILE", profile},
                   {"ALLUSERSPROFILE", "C:\\Documents and Settings\\All Users"},
                   {"APPDATA", profile + "\\Application Data"},
                   {"ProgramFiles", "C:\\Program Files"},
                   {"SystemDrive", "C:"},
                   {"SystemRoot", "C:\\WINDOWS"},
                   {"windir", "C:\\WINDOWS"},
                   {"TEMP", profile + "\\Local Settings\\Temp"},
                   {"TMP", profile + "\\Local Settings\\Temp"}};
  // PlantBaseline later creates these folders and writes their registry values, so both steps see
  // the same paths.
  s.shellFolders = DefaultShellFolders(user);
  // Builds a process record marked as a system process; other ProcessRecord fields keep their
  // defaults.
  auto sys = [](uint32_t pid, uint32_t parent, const char* exe, const char* image,
                uint32_t threads) {
    ProcessRecord p;
    p.pid = pid;
    p.parentPid = parent;
    p.exe = exe;
    p.image = image;
    p.threads = threads;
    p.system = true;
    return p;
  };
  // Parent ids chain the records: smss under System (4), csrss and winlogon under smss (380),
  // services and lsass under winlogon (644), and svchost under services (688).
  s.processes = {
      sys(4, 0, "System", "", 50),
      sys(380, 4, "smss.exe", "C:\\WINDOWS\\system32\\smss.exe", 3),
      sys(620, 380, "csrss.exe", "C:\\WINDOWS\\system32\\csrss.exe", 10),
      sys(644, 380, "winlogon.exe", "C:\\WINDOWS\\system32\\winlogon.exe", 18),
      sys(688, 644, "services.exe", "C:\\WINDOWS\\system32\\services.exe", 15),
      sys(700, 644, "lsass.exe", "C:\\WINDOWS\\system32\\lsass.exe", 20),
      sys(860, 688, "svchost.exe", "C:\\WINDOWS\\system32\\svchost.exe", 12),
      sys(1400, 1380, "explorer.exe", "C:\\WINDOWS\\explorer.exe", 14),
  };
  // Indices 0 and 2 follow the list order above, so reordering the list moves the protection to
  // other processes.
  s.processes[0].isProtected = true;  // the System process cannot be opened
  s.processes[2].isProtected = true;  // nor can csrss
  // Runs under pid 688, the services.exe record above.
  s.services = {{"Eventlog", 688, "running"}};
  return s;
}

// Works from the state the machine already holds, so that state must carry shellFolders,
// environment, user and engineFolder before this is called.
void PlantBaseline(Machine& machine) {
  os::FileSystem& fs = machine.Files();
  const MachineState& s = machine.State();
  // Folders come first so that the file writes below find their parents.
  for (const auto& [id, path] : s.shellFolders) MakeFolders(fs, path);
  for (const char* folder : kFolders) MakeFolders(fs, folder);
  MakeFolders(fs, s.engineFolder);
  MakeFolders(fs, s.engineFolder + "\\Quarantine");
  // Only the TEMP variable is matched, ignoring case; TMP holds the same path in the baseline.
  for (const auto& [name, value] : s.environment) {
    if (EqualsNoCase(name, "TEMP")) MakeFolders(fs, value);
  }
  for (const auto& f : kSystemFiles) {
    std::string path = f.path;
    // The part before the last backslash is the file's folder, for example
    // C:\WINDOWS\system32\drivers\etc for the hosts file.
    MakeFolders(fs, path.substr(0, path.find_last_of('\\')));
    // Called with append false, so planting over existing files replaces their content.
    if (fs.WriteFile(path, f.content, false) != os::kErrorSuccess) {
      throw EngineError(kErrFileIo, "cannot write " + path);
    }
  }

  // The fixed template is copied so that the generated sections can be appended after it.
  std::string reg = kBaselineRegistry;
  // Each section begins with a blank line and its own header, so it stands after whatever section
  // the template ends with.
  std::string shell =
      "\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
      "Explorer\\Shell Folders]\r\n";
  std::string userShell =
      "\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion"
      "\\Explorer\\User Shell Folders]\r\n";
  std::string common =
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
      "Explorer\\Shell Folders]\r\n";
  std::string commonUser =
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
      "\\Explorer\\User Shell Folders]\r\n";
  const std::string profile = "C:\\Documents and Settings\\" + s.user;
  // A value goes either to the two HKLM sections or to the two HKCU sections, decided by its
  // common flag.
  for (const auto& v : kShellValues) {
    auto it = s.shellFolders.find(v.id);
    if (it == s.shellFolders.end()) continue;
    std::string line = RegString(v.name) + "=" + RegString(it->second) + "\r\n";
    // All Users paths do not lie under the user's profile, so both HKLM sections receive the same
    // literal path.
    if (v.common) {
      common += line;
      commonUser += line;
    } else {
      shell += line;
      // The per-user form stores the profile as %USERPROFILE%, as Windows does.
      std::string variable = Replace(it->second, profile, "%USERPROFILE%", Compare::Text);
      userShell += RegString(v.name) + "=" + RegString(variable) + "\r\n";
    }
  }
  // Local Settings appears only in the HKCU Shell Folders section and never in User Shell Folders.
  shell += RegString("Local Settings") + "=" + RegString(profile + "\\Local Settings") + "\r\n";
  reg += shell + userShell + common + commonUser;
  std::string error;
  // A rejected import throws with the importer's message; the folders and files written above stay
  // in place.
  if (!machine.Registry().Import(reg, error)) {
    throw EngineError(kErrInvalidCall, "baseline registry: " + error);
  }
  // The state is marked changed before Flush, so the flush writes it out along with the planted
  // content.
  machine.MarkStateChanged();
  machine.Flush();
}

}  // namespace vornex::emulated
