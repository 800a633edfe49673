// Settings: saving, viewing and deleting named values, each operation reading the file afresh.
#include "history/settings.h"

#include <gtest/gtest.h>

#include "engine/engine_test_fixture.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

using testing::EngineTest;

// Stored reads the settings file straight from disk, past modSettings, so its checks see only what
// was persisted.
class SettingsTest : public EngineTest {
 protected:
  std::shared_ptr<KVCollection> Stored() {
    return ReadDataFile(kSettingsDataFileName)->Child(kSettingsRoot);
  }
};

TEST_F(SettingsTest, SaveAddsThenReplacesInPlace) {
  Settings settings;
  settings.Save("A", "1");
  settings.Save("B", "2");
  EXPECT_EQ(settings.View("A"), "1");
  settings.Save("A", "3");
  EXPECT_EQ(settings.View("A"), "3");
  EXPECT_EQ(settings.View("a"), "");  // names are case-exact
  auto stored = Stored();
  // There are two keys, not three, because the second Save of A replaced its value; Keys counts
  // from 1, and A keeps the first place.
  ASSERT_EQ(stored->Count(), 2);
  EXPECT_EQ(stored->Keys(1), "A");
  EXPECT_EQ(stored->Item(Variant("A")), Variant("3"));
  EXPECT_EQ(stored->Keys(2), "B");
}

TEST_F(SettingsTest, EmptyNameChangesNothing) {
  Settings settings;
  settings.Save("", "x");
  // No file appears, because the empty-name check returns before WithSettings loads or persists
  // anything.
  EXPECT_FALSE(EngineFileExists(kSettingsDataFileName));
  EXPECT_EQ(settings.View(""), "");
  settings.Delete("");
  EXPECT_FALSE(EngineFileExists(kSettingsDataFileName));
}

TEST_F(SettingsTest, DeleteReachesTheFile) {
  Settings settings;
  settings.Save("A", "1");
  settings.Save("B", "2");
  settings.Delete("A");
  EXPECT_EQ(settings.View("A"), "");
  auto stored = Stored();
  ASSERT_EQ(stored->Count(), 1);
  EXPECT_EQ(stored->Keys(1), "B");
  settings.Delete("missing");
  EXPECT_EQ(Stored()->Count(), 1);
}

TEST_F(SettingsTest, EveryOperationReadsTheFileAfresh) {
  Settings settings;
  settings.Save("A", "1");
  EXPECT_FALSE(modDataManager::IsInitializedSettingsData());
  // The file is rewritten behind the module; View can only see "changed" and "5" if the earlier
  // Save released its loaded copy.
  WriteDataFile(kSettingsDataFileName, *Tree(R"({"Settings": {"A": "changed", "N": 5}})"));
  EXPECT_EQ(settings.View("A"), "changed");
  EXPECT_EQ(settings.View("N"), "5");
  EXPECT_FALSE(modDataManager::IsInitializedSettingsData());
}

TEST_F(SettingsTest, DamagedFileIsKeptAsideAndSavingGoesOn) {
  // The file holds text that is not a valid tree; saving still works, and one copy whose name
  // carries the ".damaged-" suffix is left in the folder.
  WriteEngineFile(kSettingsDataFileName, "damaged");
  Settings settings;
  settings.Save("A", "1");
  EXPECT_EQ(settings.View("A"), "1");
  EXPECT_EQ(EngineFolderNames(std::string(kSettingsDataFileName) + ".damaged-").size(), 1u);
}

}  // namespace
}  // namespace vornex
