// Manager: initialisation and release, the objects it hands out, the user and the user's rights.
#include "engine/manager.h"

#include <gtest/gtest.h>

#include "catalog/threats.h"
#include "clean/cleaner.h"
#include "engine/engine_test_fixture.h"
#include "history/ignored_threats.h"
#include "history/settings.h"
#include "quarantine/quarantine.h"
#include "scan/scanner.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

using testing::EngineTest;

class ManagerTest : public EngineTest {
 protected:
  // With the Windows system folder, which receives the carried MD5 library.
  void SetUp() override {
    // Adds C:\WINDOWS\system32 to the machine so Inititalize has somewhere to install the MD5
    // library.
    auto builder = Builder();
    builder.Folder("C:\\WINDOWS\\system32");
    Open(builder);
  }
};

TEST_F(ManagerTest, InititalizeWithoutArgumentsOpensTheIgnoreList) {
  Manager manager;
  EXPECT_FALSE(manager.IsInititalized());
  // Inititalize returns false even on success; IsInititalized then turns true.
  EXPECT_FALSE(manager.Inititalize());
  EXPECT_TRUE(manager.IsInititalized());
  EXPECT_EQ(manager.CurrentLanguage(), LanguageEnglish);
  EXPECT_EQ(manager.CurrentVersionType(), VersionTypeClient);

  // The ignore list file holds one root key, whose child list is empty.
  auto ignoreList = ReadDataFile(kIgnoredThreatsDataFileName);
  ASSERT_EQ(ignoreList->Count(), 1);
  EXPECT_EQ(ignoreList->Keys(1), kIgnoredThreatsRoot);
  EXPECT_EQ(ignoreList->Child(kIgnoredThreatsRoot)->Count(), 0);
  // Only the ignore list is opened at start.
  EXPECT_FALSE(EngineFileExists(kSettingsDataFileName));
  // Neither the settings file nor the scan data file was created by Inititalize.
  EXPECT_FALSE(EngineFileExists(kScanDataFileName));
  EXPECT_TRUE(ErrorLogLines().empty());
}

TEST_F(ManagerTest, InititalizeStoresLanguageAndVersionType) {
  Manager manager;
  // Values stored here live in the thread's engine state, not in this Manager.
  manager.Inititalize(LanguageFrench, VersionTypeServer);
  EXPECT_EQ(manager.CurrentLanguage(), LanguageFrench);
  EXPECT_EQ(manager.CurrentVersionType(), VersionTypeServer);
  // Another Manager on the same thread sees the same engine state.
  EXPECT_EQ(Manager().CurrentLanguage(), LanguageFrench);
}

// Settings are loaded before the release so the test can show that UnInititalize leaves them
// loaded.
TEST_F(ManagerTest, UnInititalizeReleasesAllButTheSettings) {
  Manager manager;
  manager.Inititalize();
  modDataManager::InitializeSettingsData();
  modDataManager::InitializeQuarantineData();
  EXPECT_FALSE(manager.UnInititalize());
  EXPECT_FALSE(manager.IsInititalized());
  EXPECT_FALSE(modDataManager::IsInitializedQuarantineData());
  EXPECT_TRUE(modDataManager::IsInitializedSettingsData());
  // Later use loads again on demand.
  EXPECT_EQ(manager.IgnoredThreats()->GetIgnoredThreatCount(), 0);
  EXPECT_TRUE(manager.IsInititalized());
}

TEST_F(ManagerTest, TransientObjectsAreFreshOnEveryRequest) {
  Manager manager;
  auto first = manager.Threats();
  auto second = manager.Threats();
  ASSERT_TRUE(first && second);
  // Each request gives a distinct pointer, yet all of them share the data: the ignored ID added
  // through one object is seen through the next.
  EXPECT_NE(first, second);
  EXPECT_NE(manager.Settings(), manager.Settings());
  EXPECT_NE(manager.IgnoredThreats(), manager.IgnoredThreats());
  // Two objects from two requests see the same data.
  manager.IgnoredThreats()->AddIgnoredThreat(7);
  EXPECT_TRUE(manager.IgnoredThreats()->IsIgnoredThreatID(7));
  manager.Settings()->Save("A", "1");
  EXPECT_EQ(manager.Settings()->View("A"), "1");
  auto quarantine = manager.Quarantine();
  ASSERT_TRUE(quarantine);
  // A fresh quarantine object reports 0 entries in a clean engine state.
  EXPECT_NE(quarantine, manager.Quarantine());
  EXPECT_EQ(quarantine->Count(), 0);
}

// Repeated requests on one Manager return the same pointer; a second Manager makes its own.
TEST_F(ManagerTest, ScannerAndCleanerAreHeldForTheLifeOfTheManager) {
  Manager manager;
  auto scanner = manager.Scanner();
  auto cleaner = manager.Cleaner();
  ASSERT_TRUE(scanner && cleaner);
  EXPECT_EQ(scanner, manager.Scanner());
  EXPECT_EQ(cleaner, manager.Cleaner());
  // Another Manager holds its own.
  Manager other;
  EXPECT_NE(cleaner, other.Cleaner());
  EXPECT_TRUE(ErrorLogLines().empty());
}

TEST_F(ManagerTest, UserNameComesFromTheEnvironment) {
  Manager manager;
  // The fixture's default machine has USERNAME set to "user".
  EXPECT_EQ(manager.UserName(), "user");
  // Removing the variable from the machine makes UserName fall back to "".
  std::erase_if(machine_->State().environment,
                [](const auto& variable) { return variable.first == "USERNAME"; });
  EXPECT_EQ(manager.UserName(), "");
}

TEST_F(ManagerTest, AdminPermissionFollowsTheTokenGroups) {
  for (bool admin : {true, false}) {
    auto builder = Builder();
    // Each pass builds a machine whose user is alice, with or without administrator rights.
    builder.User("alice", admin);
    Open(builder);
    Manager manager;
    EXPECT_EQ(manager.HasAdminPermission(), admin);
    EXPECT_EQ(manager.UserName(), "alice");
  }
}

}  // namespace
}  // namespace vornex
