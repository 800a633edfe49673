// The ignore list: adding, removing, testing and listing threat IDs, and its file.
#include "history/ignored_threats.h"

#include <gtest/gtest.h>

#include "engine/engine_test_fixture.h"
#include "engine/state.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

using testing::EngineTest;

class IgnoredThreatsTest : public EngineTest {
 protected:
  // Copies the listed IDs into a vector. A null list, which is what an error inside
  // GetIgnoredThreatIDs returns, gives an empty vector.
  std::vector<std::string> Ids(IgnoredThreats& ignored) {
    std::vector<std::string> ids;
    auto list = ignored.GetIgnoredThreatIDs();
    if (list) ids.assign(list->begin(), list->end());
    return ids;
  }
};

TEST_F(IgnoredThreatsTest, AddingTwiceKeepsOneEntryStoredUnderItsThreatKey) {
  IgnoredThreats ignored;
  ignored.AddIgnoredThreat(42);
  ignored.AddIgnoredThreat(42);
  // A negative ID is kept in the same way as a positive one, and the second add of 42 must not
  // create a second entry.
  ignored.AddIgnoredThreat(-7);
  EXPECT_EQ(ignored.GetIgnoredThreatCount(), 2);
  EXPECT_EQ(Ids(ignored), (std::vector<std::string>{"42", "-7"}));
  EXPECT_TRUE(ignored.IsIgnoredThreatID(42));
  EXPECT_FALSE(ignored.IsIgnoredThreatID(4));

  // The saved file is read back directly: keys and values are both "T"-prefixed texts, in the
  // order they were added.
  auto list = ReadDataFile(kIgnoredThreatsDataFileName)->Child(kIgnoredThreatsRoot);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Keys(1), "T42");
  EXPECT_EQ(list->Item(Variant("T42")), Variant("T42"));
  EXPECT_EQ(list->Keys(2), "T-7");
}

TEST_F(IgnoredThreatsTest, RemovingSavesAndAnUnknownIdLeavesTheFileAlone) {
  IgnoredThreats ignored;
  for (int32_t id : {1, 2, 3}) ignored.AddIgnoredThreat(id);
  // Removing ID 2 has to save, so the file's count drops to 2 as well as the listed IDs.
  ignored.RemoveIgnoredThreat(2);
  EXPECT_EQ(Ids(ignored), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(ReadDataFile(kIgnoredThreatsDataFileName)->Child(kIgnoredThreatsRoot)->Count(), 2);

  // The file is changed behind the engine's back: removing an ID that is not ignored must not
  // write the loaded list over it.
  WriteDataFile(kIgnoredThreatsDataFileName, *Tree(R"({"IgnoredThreats": {"T9": "T9"}})"));
  ignored.RemoveIgnoredThreat(99);
  EXPECT_TRUE(ReadDataFile(kIgnoredThreatsDataFileName)->Child(kIgnoredThreatsRoot)->Exists("T9"));
}

// The file is written before any use, so the first module call is the one that has to load it.
TEST_F(IgnoredThreatsTest, ModuleLoadsTheListOnDemand) {
  WriteDataFile(kIgnoredThreatsDataFileName, *Tree(R"({"IgnoredThreats": {"T5": "T5"}})"));
  EXPECT_FALSE(modDataManager::IsInitializedIgnoredThreatsData());
  EXPECT_TRUE(modIgnoredThreats::IsIgnoredThreatID(5));
  EXPECT_TRUE(modDataManager::IsInitializedIgnoredThreatsData());
}

// 40,000 entries is more than 32,767, the largest 16-bit position. The count and the last ID must
// still come back whole, with nothing logged.
TEST_F(IgnoredThreatsTest, ListsBeyondSixteenBitsAreCountedAndListedWhole) {
  constexpr int32_t kCount = 40000;
  auto tree = std::make_shared<KVCollection>();
  auto list = std::make_shared<KVCollection>();
  list->Reserve(kCount);
  for (int32_t id = 1; id <= kCount; ++id) list->Add(Variant(ThreatKey(id)), ThreatKey(id));
  tree->Add(list, std::string(kIgnoredThreatsRoot));
  WriteDataFile(kIgnoredThreatsDataFileName, *tree);

  IgnoredThreats ignored;
  EXPECT_EQ(ignored.GetIgnoredThreatCount(), kCount);
  auto ids = ignored.GetIgnoredThreatIDs();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->Count(), kCount);
  EXPECT_EQ(ids->Item(kCount), "40000");
  // An empty error log shows that no position overflowed while listing.
  EXPECT_TRUE(ErrorLogLines().empty());
}

TEST_F(IgnoredThreatsTest, AnUnreadableListAnswersDefaultsAndLogs) {
  // A folder in the file's place: the list cannot be created or read.
  ASSERT_EQ(machine_->Files().CreateDirectory(EnginePath(kIgnoredThreatsDataFileName)),
            os::kErrorSuccess);
  IgnoredThreats ignored;
  // Adding fails inside the class's Trap. The calls that follow each fail the same way, and each
  // answers its default.
  ignored.AddIgnoredThreat(1);
  EXPECT_FALSE(ignored.IsIgnoredThreatID(1));
  EXPECT_EQ(ignored.GetIgnoredThreatCount(), 0);
  EXPECT_FALSE(ignored.GetIgnoredThreatIDs());
  auto lines = ErrorLogLines();
  ASSERT_FALSE(lines.empty());
  bool classLine = false;
  bool moduleLine = false;
  // The log must contain a ":Module:Procedure::" line for both the class and the module names.
  for (const auto& line : lines) {
    classLine = classLine || line.find(":IgnoredThreats:AddIgnoredThreat::") != std::string::npos;
    moduleLine =
        moduleLine || line.find(":modIgnoredThreats:GetIgnoredThreatIDs::") != std::string::npos;
  }
  EXPECT_TRUE(classLine);
  EXPECT_TRUE(moduleLine);
}

}  // namespace
}  // namespace vornex
