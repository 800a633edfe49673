// The definition update library and the engine's use of it: fetching missing definition files
// from the definitions source, refusals, and the access code.
#include "store/update_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/error.h"
#include "engine/engine_test_fixture.h"
#include "engine/state.h"
#include "history/settings.h"
#include "platform/os/host_io.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

using testing::EngineTest;

// Kept as a std::string so c_str() can be passed to the environment calls.
const std::string kUrlVariable(kDefinitionsUrlVariable);

// Sets the definitions source in this program's environment; nullptr removes it.
void SetSource(const char* value) {
#ifdef _WIN32
  ::_putenv_s(kUrlVariable.c_str(), value == nullptr ? "" : value);  // "" removes it
#else
  // setenv with overwrite 1 replaces a value left by an earlier call in the same test.
  if (value == nullptr) {
    ::unsetenv(kUrlVariable.c_str());
  } else {
    ::setenv(kUrlVariable.c_str(), value, 1);
  }
#endif
}

class UpdateLibraryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The source is cleared so a value set in the environment of the test run cannot reach tests
    // that expect none; TearDown clears it again for the tests that follow.
    SetSource(nullptr);
  }
  void TearDown() override {
    SetSource(nullptr);
    EngineTest::TearDown();
  }

  // A file:// definitions source in the test's folder holding the given files.
  void Source(const std::vector<std::pair<std::string, std::string>>& files) {
    auto folder = dir_.Path() / "defs";
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files) {
      std::error_code ec;
      ASSERT_TRUE(os::AtomicWriteHostFile(folder / name, bytes, ec)) << ec.message();
    }
    // file:///tmp/defs, or on Windows file:///C:/.../defs.
    const std::string path = folder.generic_string();
    SetSource(("file://" + std::string(path.front() == '/' ? "" : "/") + path).c_str());
  }

  std::string AllErrorLog() { return ReadEngineFile("errors.log"); }
};

// A stand-in library that records what the engine hands it.
class RecordingLibrary : public os::AutomationObject {
 public:
  // Holds a reference, so the vector must outlive the object. Invoke records each call as
  // Method(first argument) and always answers True.
  explicit RecordingLibrary(std::vector<std::string>& calls) : calls_(calls) {}
  Variant Invoke(std::string_view method, std::vector<Variant>& args) override {
    calls_.push_back(std::string(method) + "(" + (args.empty() ? "" : args[0].AsString()) + ")");
    return Variant(true);
  }

 private:
  std::vector<std::string>& calls_;
};

// With no library registered, scan data is still built. The log holds the missing-file line and
// then a 429 line from modDataManager's UpdateDefinitions.
TEST_F(UpdateLibraryTest, ClientWithoutTheLibraryStillStarts) {
  modDataManager::InitializeScanData();
  EXPECT_TRUE(modDataManager::IsInitializedScanData());
  EXPECT_TRUE(ReadDataFile(kScanDataFileName)->Child(kScanLocationsKey));
  auto lines = ErrorLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(":Missing file Scan Data "), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("429::")) << lines[1];
  EXPECT_NE(lines[1].find(":modDataManager:UpdateDefinitions::"), std::string::npos) << lines[1];
}

TEST_F(UpdateLibraryTest, WithoutASourceTheLibraryAnswersFalse) {
  RegisterUpdateLibrary(machine_->Sh());
  // The library is present but no source is set, so it answers False without logging anything.
  EXPECT_FALSE(modDataManager::UpdateDefinitions());
  modDataManager::InitializeThreatData();
  EXPECT_EQ(ReadDataFile(kThreatDataFileName)->Count(), 1);
  EXPECT_EQ(ErrorLogLines().size(), 1u);  // the missing file only
}

TEST_F(UpdateLibraryTest, MissingDefinitionFilesAreFetchedFromTheSource) {
  RegisterUpdateLibrary(machine_->Sh());
  Source(
      {{std::string(kScanDataFileName),
        Tree(R"({"Version": "2.5", "ScanLocations": {"FilesName": {"evil.exe": 42}}})")->ToBytes()},
       {std::string(kThreatDataFileName),
        Tree(R"({"Version": "2.5", "Threats": {"T42": {"TN": "Evil"}}})")->ToBytes()}});
  // Initializing scan data triggers the update, which fetches both definition files in one pass.
  modDataManager::InitializeScanData();
  auto& state = CurrentEngineState();
  EXPECT_EQ(state.scanData->Item(Variant(kVersionKey)).AsString(), "2.5");
  EXPECT_EQ(state.scanData->Child(kScanLocationsKey)
                ->Child(kFilesNameKey)
                ->Item(Variant("evil.exe"))
                .AsLong(),
            42);
  // Every missing definition file came in the same update.
  EXPECT_TRUE(EngineFileExists(kThreatDataFileName));
  // No partial download is left beside the final file.
  EXPECT_TRUE(EngineFolderNames("kvThreatAuditScanData.kvd.").empty());
  // Both files now exist, so every fetch is skipped and the update answers True.
  EXPECT_TRUE(modDataManager::UpdateDefinitions());
  EXPECT_EQ(ErrorLogLines().size(), 1u);  // the missing file only
}

TEST_F(UpdateLibraryTest, DamagedDownloadIsNotInstalled) {
  RegisterUpdateLibrary(machine_->Sh());
  // The junk bytes fail the data-file check and are deleted. The threat file is not in the source,
  // so its download fails too, and nothing is installed.
  Source({{std::string(kScanDataFileName), "not a data file"}});
  EXPECT_FALSE(modDataManager::UpdateDefinitions());
  EXPECT_FALSE(EngineFileExists(kScanDataFileName));
  EXPECT_FALSE(EngineFileExists(kThreatDataFileName));
  EXPECT_TRUE(EngineFolderNames("kvThreatAuditScanData.kvd").empty());
}

TEST_F(UpdateLibraryTest, OtherSchemesAreRefusedWithoutEchoingTheSource) {
  RegisterUpdateLibrary(machine_->Sh());
  // Each scheme is refused by DefinitionsSource. The message names the variable, never its value,
  // so credentials in a URL cannot reach the log.
  for (const char* url : {"http://user:pw@example.com/defs/", "ftp://example.com/", "example"}) {
    SetSource(url);
    EXPECT_FALSE(modDataManager::UpdateDefinitions()) << url;
  }
  auto lines = ErrorLogLines();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_NE(line.find("refused"), std::string::npos) << line;
    EXPECT_EQ(line.find("example"), std::string::npos) << line;
  }
}

TEST_F(UpdateLibraryTest, TheAccessCodeComesFromTheSettingAndIsNeverLogged) {
  std::vector<std::string> calls;
  machine_->Sh().RegisterClass(std::string(kUpdateLibraryProgId),
                               [&] { return std::make_shared<RecordingLibrary>(calls); });
  // With no setting saved, the engine passes a built-in code, then calls UpdateDefinitions with an
  // empty argument.
  EXPECT_TRUE(modDataManager::UpdateDefinitions());
  EXPECT_EQ(calls, (std::vector<std::string>{"AuthCode(quenbol)", "UpdateDefinitions()"}));

  modSettings::Save(kDefinitionsAccessCodeSetting, "s3cret-code");
  calls.clear();
  modDataManager::UpdateDefinitions();
  EXPECT_EQ(calls.at(0), "AuthCode(s3cret-code)");

  RegisterUpdateLibrary(machine_->Sh());
  SetSource("http://example.com/");
  modDataManager::UpdateDefinitions();
  ASSERT_FALSE(ErrorLogLines().empty());
  // Neither access code may appear in the error log, even after a refusal is logged.
  EXPECT_EQ(AllErrorLog().find("s3cret"), std::string::npos);
  EXPECT_EQ(AllErrorLog().find("quenbol"), std::string::npos);
}

TEST_F(UpdateLibraryTest, TheLibraryRefusesCallsWithoutAnAccessCode) {
  DefinitionUpdates library;
  std::vector<Variant> none{Variant("")};
  EXPECT_THROW(library.Invoke("UpdateDefinitions", none), EngineError);
  try {
    // An unknown member raises 438 even before an access code is set.
    library.Invoke("NoSuchMember", none);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Number(), 438);
  }
  EXPECT_THROW(library.Invoke(kUpdateLibraryReportFile, none), EngineError);
  EXPECT_THROW(library.Invoke(kUpdateLibraryReportKeptClass, none), EngineError);
  std::vector<Variant> code{Variant("x")};
  // Member names match without regard to case.
  library.Invoke("authcode", code);
  // An access code is set but SetUp removed the source, so the update answers False rather than
  // throwing.
  EXPECT_FALSE(library.Invoke("UpdateDefinitions", none).AsBool());
  // Both reports are accepted once the caller has identified itself.
  EXPECT_NO_THROW(library.Invoke(kUpdateLibraryReportFile, none));
  EXPECT_NO_THROW(library.Invoke(kUpdateLibraryReportKeptClass, none));
}

}  // namespace
}  // namespace vornex
