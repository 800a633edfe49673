/*
 * Test base that gives each test a fresh simulated machine. Builder names a new folder for it;
 * Open resets engine state, opens the machine, makes it the platform and installs the error log;
 * TearDown undoes these steps. The other helpers read and write files and data trees in the
 * machine's engine folder.
 */
#include "engine/engine_test_fixture.h"

#include "base/error.h"
#include "base/text.h"
#include "engine/logs.h"
#include "engine/state.h"
#include "platform/os/platform.h"
#include "store/kv_collection.h"
#include "store/kv_json.h"

namespace vornex::testing {

void EngineTest::SetUp() {
  MachineBuilder builder = Builder();
  Open(builder);
}

void EngineTest::TearDown() {
  ResetEngineState();
  SetErrorLogSink(nullptr);
  os::UsePlatform(nullptr);
  machine_.reset();
}

MachineBuilder EngineTest::Builder() {
  // ++builds_ gives each builder its own folder (m1, then m2), so a second Open within one test
  // starts on a new machine rather than the first one's files.
  MachineBuilder builder(dir_.Path() / ("m" + std::to_string(++builds_)));
  builder.Folder(std::string(kTestEngineFolder));
  return builder;
}

void EngineTest::Open(MachineBuilder& builder) {
  // Engine state is cleared before the machine changes, so nothing loaded from an earlier machine
  // carries over.
  ResetEngineState();
  machine_ = builder.Open();
  os::UsePlatform(machine_);
  InstallErrorLog();
}

std::string EngineTest::EnginePath(std::string_view name) {
  return std::string(kTestEngineFolder) + "\\" + std::string(name);
}

bool EngineTest::EngineFileExists(std::string_view name) {
  uint32_t attributes = 0;
  return machine_->Files().GetAttributes(EnginePath(name), attributes) == os::kErrorSuccess &&
         !(attributes & os::kAttrDirectory);
}

std::string EngineTest::ReadEngineFile(std::string_view name) {
  std::string content;
  // A missing file and an empty file both come back as "".
  if (machine_->Files().ReadFile(EnginePath(name), content) != os::kErrorSuccess) return "";
  return content;
}

void EngineTest::WriteEngineFile(std::string_view name, std::string_view bytes) {
  ASSERT_EQ(machine_->Files().WriteFile(EnginePath(name), bytes, false), os::kErrorSuccess);
}

std::shared_ptr<KVCollection> EngineTest::ReadDataFile(std::string_view name) {
  auto tree = std::make_shared<KVCollection>();
  tree->Load(machine_->Files(), EnginePath(name));
  return tree;
}

void EngineTest::WriteDataFile(std::string_view name, const KVCollection& tree) {
  tree.Save(machine_->Files(), EnginePath(name));
}

std::shared_ptr<KVCollection> EngineTest::Tree(std::string_view json) {
  return FromJsonText(std::string(json));
}

std::vector<std::string> EngineTest::ErrorLogLines() {
  std::vector<std::string> lines;
  for (auto& line : Split(ReadEngineFile(modCommon::kErrorLogFileName), "\r\n")) {
    // Empty pieces, such as one after a final line break, are skipped, and a missing log gives no
    // lines.
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> EngineTest::EngineFolderNames(std::string_view prefix) {
  std::vector<std::string> names;
  machine_->Files().Find(std::string(kTestEngineFolder) + "\\*", [&](const os::FindData& found) {
    // Prefix matching ignores case.
    if (StartsWithNoCase(found.name, prefix)) names.push_back(found.name);
    return true;
  });
  return names;
}

}  // namespace vornex::testing
