// Removal of whole lines from a text file: what is kept, read-only files, and the texts that
// must leave a file alone.
#include "clean/file_lines.h"

#include <gtest/gtest.h>

#include "engine/engine_test_fixture.h"
#include "platform/file_explorer.h"
#include "platform/os/platform.h"

namespace vornex {
namespace {

using testing::EngineTest;

constexpr char kHosts[] = "C:\\WINDOWS\\system32\\drivers\\etc\\hosts";
// Traced with the text "ADS.example": the localhost and keep.example lines are kept. The blank
// line and "x" go under the one-character rule. The padded "Ads.Example" line and the
// "ads.example.net" line match when case is ignored.
constexpr char kContent[] =
    "127.0.0.1 localhost\r\n\r\n  127.0.0.1 Ads.Example  \r\nx\r\n"
    "127.0.0.1 keep.example\n127.0.0.1 ads.example.net";

class FileLinesTest : public EngineTest {
 protected:
  // Each call plants kContent with the given read-only flag, so every pass of a loop starts from
  // the same file.
  void Plant(bool readOnly) {
    auto builder = Builder();
    builder.File(kHosts, kContent, readOnly);
    Open(builder);
  }
  // Reads the bytes through the platform layer rather than through the code under test.
  static std::string Content() {
    std::string content;
    os::CurrentPlatform().Files().ReadFile(kHosts, content);
    return content;
  }
};

TEST_F(FileLinesTest, KeepsEveryOtherLineTrimmedAndDropsEmptyOnes) {
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly);
    Plant(readOnly);
    modCleanerHelper::RemoveFullLineFromFile(kHosts, "ADS.example");
    EXPECT_EQ(Content(), "127.0.0.1 localhost\r\n127.0.0.1 keep.example\r\n");
    // The read-only attribute must survive the rewrite.
    EXPECT_EQ(modKVFileExplorer::FileIsReadOnlyAtt(kHosts), readOnly);
  }
}

TEST_F(FileLinesTest, EmptyTextOrMissingFileChangesNothing) {
  Plant(false);
  modCleanerHelper::RemoveFullLineFromFile(kHosts, "");
  EXPECT_EQ(Content(), kContent);
  modCleanerHelper::RemoveFullLineFromFile("C:\\WINDOWS\\gone.ini", "x");
  EXPECT_FALSE(modKVFileExplorer::FileExists("C:\\WINDOWS\\gone.ini"));
  // Neither call may take an error path inside Trap.
  EXPECT_TRUE(ErrorLogLines().empty());
}

}  // namespace
}  // namespace vornex
