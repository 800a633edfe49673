// Fuzz target of machine.json (ParseMachineState, MachineStateToJson): any bytes are either
// refused with error 5 and a "machine.json: " reason, or read into a state that writes back as
// text which reads again as the same state; the Windows paths the state holds are settled by the
// path mapper without a fault.
#include <filesystem>
#include <string>

#include "base/error.h"
#include "fuzz/fuzz_check.h"
#include "platform/emulated/machine_json.h"
#include "platform/emulated/path_mapper.h"

namespace {

using vornex::fuzz::Require;

// Every Windows path of the state goes through the mapper's text-only form (nothing on the host
// is read: the root does not exist). What it settles names a drive.
void NormalizePaths(const vornex::emulated::MachineState& state) {
  vornex::emulated::PathMapper mapper("/nonexistent/vornex-fuzz-machine", state);
  auto settle = [&](const std::string& path) {
    std::string out;
    if (mapper.Normalize(path, out) == vornex::os::kErrorSuccess) {
      Require(out.size() >= 2 && out[1] == ':', "a settled path starts with its drive");
    }
  };
  settle(state.engineFolder);
  for (const auto& [id, path] : state.shellFolders) settle(path);
  for (const auto& process : state.processes) {
    settle(process.image);
    for (const auto& module : process.modules) settle(module);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vornex::emulated::MachineState state;
  try {
    state = vornex::emulated::ParseMachineState(vornex::fuzz::AsText(data, size));
  } catch (const vornex::EngineError& e) {
    Require(e.Number() == vornex::kErrInvalidCall, "a refused machine.json is error 5");
    Require(e.Description().starts_with("machine.json: "), "a refusal names machine.json");
    return 0;
  }

  std::string written = vornex::emulated::MachineStateToJson(state);
  vornex::emulated::MachineState again;
  try {
    again = vornex::emulated::ParseMachineState(written);
  } catch (const vornex::EngineError&) {
    Require(false, "a written machine.json reads again");
  }
  Require(vornex::emulated::MachineStateToJson(again) == written,
          "a written machine.json reads as the same state");
  NormalizePaths(state);
  return 0;
}
