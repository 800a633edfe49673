// Fuzz target of the custom removal script runner: any bytes, run as a script in both phases on
// a small emulated machine, give errNone (or errCustomScriptFailedScriptBlank for a blank
// script), raise nothing, log no error, and leave a registry that exports to .reg text that
// loads again as the same registry.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "clean/custom_scripts.h"
#include "clean/result_codes.h"
#include "fuzz/fuzz_check.h"
#include "platform/emulated/machine.h"
#include "platform/emulated/registry.h"
#include "platform/os/platform.h"
#include "tests/machine_builder.h"
#include "tests/temp_dir.h"

namespace {

using vornex::fuzz::Require;

constexpr char kEngineFolder[] = "C:\\Program Files\\Tessaly Software\\Vornex";
constexpr char kCleanerLog[] = "C:\\Program Files\\Tessaly Software\\Vornex\\cleaner.log";
constexpr char kMemoryTemp[] = "/dev/shm";
// A small registry keeps the check of every changed registry cheap: hijacked browser pages, a
// few trusted-zone domains, and a key the registry commands may write below.
constexpr char kRegistry[] = R"REG(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Microsoft\Internet Explorer\Main]
"Start Page"="http://evil.example/"
"Search Page"=""

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Internet Explorer\AboutURLs]
"blank"="http://evil.example/blank"

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings\ZoneMap\Domains\evil.example]
"http"=dword:00000002

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings\ZoneMap\Domains\evil.example.net\www]
"*"=dword:00000002

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings\ZoneMap\Domains\good.example]
"https"=dword:00000002

[HKEY_LOCAL_MACHINE\SOFTWARE\Evil Co]
"n"=dword:00000001
)REG";

struct TextFile {
  const char* path;
  const char* content;
};
// The files the line-removal commands work on, put back after every script that may have
// changed them.
constexpr TextFile kTextFiles[] = {
    {"C:\\WINDOWS\\system32\\drivers\\etc\\hosts",
     "127.0.0.1 localhost\r\n127.0.0.1 ads.example\r\n\r\n  127.0.0.1 keep.example  \r\n"},
    {"C:\\WINDOWS\\system.ini", "[boot]\r\nshell=Explorer.exe\r\nshell=evil.exe\r\n"},
    {"C:\\WINDOWS\\win.ini", "[windows]\r\nload=evil.exe\r\nrun=\r\n"},
};

// The machine of the whole run: built once, in a temporary folder that goes with the process.
struct FuzzMachine {
  FuzzMachine() {
    vornex::testing::MachineBuilder builder(dir.Path() / "machine");
    builder.Baseline().Folder(kEngineFolder);
    for (const TextFile& file : kTextFiles) builder.File(file.path, file.content);
    machine = builder.Open();
    vornex::os::UsePlatform(machine);
    // Changes stay in memory: writing the image after every script would only slow the run.
    vornex::SetOperationEndHook(nullptr);
    vornex::SetErrorLogSink([this](const std::string& text, int32_t, std::string_view module,
                                   std::string_view procedure) {
      lastError = std::string(module) + "." + std::string(procedure) + ": " + text;
      ++errors;
    });
    ClearRegistry();
    std::string error;
    Require(machine->Registry().Import(kRegistry, error), "the fuzz registry imports");
    baseRegistry = machine->Registry().ExportAll();
  }

  void ClearRegistry() {
    auto& registry = machine->Registry();
    for (uint32_t hive :
         {vornex::os::kHkeyLocalMachine, vornex::os::kHkeyCurrentUser, vornex::os::kHkeyUsers}) {
      std::vector<std::string> keys;
      registry.EnumKeys(hive, "", keys);
      for (const auto& key : keys) registry.DeleteKeyTree(hive, key);
    }
  }

  // Puts the registry back as it was built.
  void ResetRegistry() {
    auto& registry = machine->Registry();
    ClearRegistry();
    std::string error;
    Require(registry.Import(baseRegistry, error), "the built registry imports again");
    Require(registry.ExportAll() == baseRegistry, "the registry is put back as it was built");
    registry.ClearDirty();
  }

  // The engine's atomic writes sync every file to disk, which is most of the time of a run; a
  // memory-backed temporary folder, where the host has one, makes that free.
  static bool UseMemoryTemp() {
    std::error_code ec;
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory(kMemoryTemp, ec)) {
      ::setenv("TMPDIR", kMemoryTemp, 1);
    }
    return true;
  }

  bool memoryTemp = UseMemoryTemp();
  vornex::testing::TempDir dir;
  std::shared_ptr<vornex::emulated::Machine> machine;
  std::string baseRegistry;
  int errors = 0;
  std::string lastError;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static FuzzMachine fuzz;
  std::string_view script = vornex::fuzz::AsText(data, size);
  const bool blank = vornex::Trim(script).size() < 2;

  vornex::emulated::Machine& machine = *fuzz.machine;
  machine.Registry().ClearDirty();
  for (std::string_view phase :
       {vornex::modCleanerHelper::kScriptPhasePre, vornex::modCleanerHelper::kScriptPhasePost}) {
    vornex::enCleanerErrors result = vornex::errNone;
    bool raised = false;
    try {
      result = vornex::modCleanerHelper::RunCustomScript(phase, script);
    } catch (...) {
      raised = true;
    }
    Require(!raised, "the script runner raises nothing");
    Require(result == (blank ? vornex::errCustomScriptFailedScriptBlank
                             : static_cast<vornex::enCleanerErrors>(vornex::errNone)),
            "a script gives errNone, a blank one errCustomScriptFailedScriptBlank");
    if (fuzz.errors != 0) std::fprintf(stderr, "fuzz: %s\n", fuzz.lastError.c_str());
    Require(fuzz.errors == 0, "a script logs no error");
  }

  if (machine.Registry().Dirty()) {
    std::string exported = machine.Registry().ExportAll();
    vornex::emulated::EmulatedRegistry copy;
    std::string error;
    Require(copy.Import(exported, error), "the changed registry exports to .reg text that loads");
    Require(copy.ExportAll() == exported, "the changed registry loads as the same registry");
    fuzz.ResetRegistry();
  }
  // Only the three line-removal commands change the files.
  if (vornex::Contains(script, "Remove", vornex::Compare::Text)) {
    for (const TextFile& file : kTextFiles) {
      machine.Files().WriteFile(file.path, file.content, false);
    }
  }
  machine.Files().DeleteFile(kCleanerLog);
  return 0;
}
