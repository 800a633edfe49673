#include "tools/vornex/demo.h"

#include "base/error.h"
#include "platform/emulated/registry.h"

namespace vornex::cli {
namespace {

constexpr char kDemoProgram[] = "C:\\WINDOWS\\system32\\searchbar.exe";
constexpr char kDemoLibrary[] = "C:\\WINDOWS\\system32\\sbhelper.dll";
constexpr char kDemoFolder[] = "C:\\Program Files\\SearchBar Toolbar";

constexpr char kDemoRegistry[] = R"REG(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run]
"SearchBar"="C:\\WINDOWS\\system32\\searchbar.exe /background"

[HKEY_LOCAL_MACHINE\SOFTWARE\SearchBar Toolbar]
"Version"="2.1"
"InstallPath"="C:\\Program Files\\SearchBar Toolbar"

[HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID\{5C2B1E8A-3F0D-4B7A-9E21-6D4C8A1F0B35}\InprocServer32]
@="C:\\WINDOWS\\system32\\sbhelper.dll"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Browser Helper Objects\{5C2B1E8A-3F0D-4B7A-9E21-6D4C8A1F0B35}]
)REG";

void Write(os::FileSystem& fs, const std::string& path, const std::string& bytes) {
  if (fs.WriteFile(path, bytes, false) != os::kErrorSuccess) {
    throw EngineError(kErrFileIo, "cannot plant " + path);
  }
}

}  // namespace

void PlantDemo(emulated::Machine& machine) {
  os::FileSystem& fs = machine.Files();
  Write(fs, kDemoProgram, "MZ searchbar demo threat program");
  Write(fs, kDemoLibrary, "MZ searchbar demo browser helper");
  fs.CreateDirectory(kDemoFolder);
  Write(fs, std::string(kDemoFolder) + "\\toolbar.ini", "[toolbar]\r\nhome=search\r\n");
  Write(fs, "C:\\Documents and Settings\\user\\Cookies\\user@searchbar[1].txt",
        "id\r\n42\r\nsearchbar.example/\r\n");
  std::string error;
  if (!machine.Registry().Import(kDemoRegistry, error)) {
    throw EngineError(kErrInvalidCall, "demo registry: " + error);
  }
  emulated::ProcessRecord p;
  p.pid = 1500;
  p.parentPid = 1400;
  p.exe = "searchbar.exe";
  p.image = kDemoProgram;
  p.modules = {kDemoLibrary};
  p.threads = 2;
  machine.State().processes.push_back(p);
  machine.MarkStateChanged();
}

}  // namespace vornex::cli
