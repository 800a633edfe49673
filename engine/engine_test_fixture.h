// EngineTest: a test fixture that runs the engine on a fresh machine image with the engine
// folder in place, errors.log as the trap's destination, and a clean engine state.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulated/machine.h"
#include "tests/machine_builder.h"
#include "tests/temp_dir.h"

namespace vornex {
class KVCollection;
}

namespace vornex::testing {

inline constexpr std::string_view kTestEngineFolder = "C:\\Program Files\\Tessaly Software\\Vornex";

class EngineTest : public ::testing::Test {
 protected:
  // The machine of the test: drive C with the engine folder. Tests that need more build it with
  // Builder() and pass it to Open().
  void SetUp() override;
  void TearDown() override;

  MachineBuilder Builder();
  void Open(MachineBuilder& builder);

  // Engine folder + "\" + name, a machine path.
  static std::string EnginePath(std::string_view name);
  bool EngineFileExists(std::string_view name);
  // The file's content through the machine; "" when it cannot be read.
  std::string ReadEngineFile(std::string_view name);
  void WriteEngineFile(std::string_view name, std::string_view bytes);
  // A data file of the engine folder read as a tree, and written from one.
  std::shared_ptr<KVCollection> ReadDataFile(std::string_view name);
  void WriteDataFile(std::string_view name, const KVCollection& tree);
  // Builds a tree from its JSON form (as `vornex kv import` reads it).
  static std::shared_ptr<KVCollection> Tree(std::string_view json);
  // Lines of errors.log without their CR LF.
  std::vector<std::string> ErrorLogLines();
  // Names in the engine folder that begin with prefix.
  std::vector<std::string> EngineFolderNames(std::string_view prefix);

  TempDir dir_;
  std::shared_ptr<emulated::Machine> machine_;
  int builds_ = 0;
};

}  // namespace vornex::testing
