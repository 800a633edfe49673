// errors.log and Events.log lines to the character, their failures, the feedback opt-in.
#include "engine/logs.h"

#include <gtest/gtest.h>

#include "base/date.h"
#include "base/error.h"
#include "base/text.h"
#include "engine/engine_test_fixture.h"
#include "engine/system_feedback.h"
#include "store/data_manager.h"

namespace vornex {
namespace {

using testing::EngineTest;

class LogsTest : public EngineTest {
 protected:
  // Splits "<head><date text>:<version>" and checks the date is a general date of about now.
  void ExpectStampedLine(const std::string& line, const std::string& head,
                         const std::string& tail) {
    // Both ends must match before the middle is cut out as the date text; with an empty tail the
    // date runs to the end of the line.
    ASSERT_TRUE(line.starts_with(head)) << line;
    ASSERT_TRUE(line.ends_with(tail)) << line;
    std::string date = line.substr(head.size(), line.size() - head.size() - tail.size());
    auto parsed = Date::Parse(date);
    ASSERT_TRUE(parsed) << date;
    // The stamp must be within 5 seconds of now, before or after.
    EXPECT_LE(std::abs(parsed->SecondsUntil(Date::Now())), 5) << date;
  }
};

TEST_F(LogsTest, TrappedErrorsAreWrittenInOrderInTheErrorLogFormat) {
  unsigned first = 0;
  unsigned second = 0;
  // The line the error was built on is captured so the expected "ln N" text matches it.
  Trap("Manager", "IsInititalized", [&] {
    EngineError e(kErrInvalidCall, "Invalid procedure call or argument");
    first = e.Where().line();
    throw e;
  });
  Trap("modDataManager", "InitializeScanData", [&] {
    EngineError e(kErrFileNotFound, "File not found");
    second = e.Where().line();
    throw e;
  });

  std::string raw = ReadEngineFile("errors.log");
  EXPECT_TRUE(raw.ends_with("\r\n"));
  auto lines = ErrorLogLines();
  ASSERT_EQ(lines.size(), 2u) << raw;
  // The tail is ":" and the build's version text, which must equal EngineVersionText().
  const std::string tail = std::string(":") + VORNEX_VERSION_TEXT;
  ExpectStampedLine(lines[0],
                    "5::ln " + std::to_string(first) +
                        ":Invalid procedure call or argument::zelASThreatAudit:Manager:"
                        "IsInititalized::",
                    tail);
  ExpectStampedLine(lines[1],
                    "53::ln " + std::to_string(second) +
                        ":File not found::zelASThreatAudit:modDataManager:InitializeScanData::",
                    tail);
}

TEST_F(LogsTest, EngineOperationsLogUnderTheirModuleAndName) {
  // In a fresh engine state, persisting the quarantine returns false and logs exactly one line,
  // numbered 91.
  EXPECT_FALSE(modDataManager::PersistQuarantineData());
  auto lines = ErrorLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("91::ln ")) << lines[0];
  EXPECT_NE(lines[0].find("::zelASThreatAudit:modDataManager:PersistQuarantineData::"),
            std::string::npos)
      << lines[0];
}

TEST_F(LogsTest, AnErrorLogThatCannotBeWrittenIsLeftAlone) {
  // A folder at the errors.log path makes the file write fail.
  ASSERT_EQ(machine_->Files().CreateDirectory(EnginePath("errors.log")), os::kErrorSuccess);
  EXPECT_NO_THROW(modCommon::WriteErrorLog("ln 1:x", "5", "Manager", "Inititalize"));
  // With no platform at all, WriteErrorLog must still not throw.
  os::UsePlatform(nullptr);
  EXPECT_NO_THROW(modCommon::WriteErrorLog("ln 1:x", "5", "Manager", "Inititalize"));
}

TEST_F(LogsTest, EventLogLinesAndTheirFailure) {
  modCommon::EventLog(12, "Restored threat 42");
  std::string raw = ReadEngineFile("Events.log");
  ASSERT_TRUE(raw.ends_with("\r\n"));
  // Events.log lines end with the date and no version, so CR LF is stripped and the tail is empty.
  ExpectStampedLine(raw.substr(0, raw.size() - 2), "12::Restored threat 42::", "");
  EXPECT_TRUE(ErrorLogLines().empty());

  // Putting a folder in place of Events.log makes the second EventLog fail; that failure shows up
  // as one errors.log line.
  ASSERT_EQ(machine_->Files().DeleteFile(EnginePath("Events.log")), os::kErrorSuccess);
  ASSERT_EQ(machine_->Files().CreateDirectory(EnginePath("Events.log")), os::kErrorSuccess);
  modCommon::EventLog(13, "Destroyed threat 42");
  auto lines = ErrorLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(":zelASThreatAudit:modCommon:EventLog::"), std::string::npos) << lines[0];
}

TEST_F(LogsTest, WatchCollectsTheLinesWrittenWhileItLives) {
  // Written before any watch exists, so no watch collects it.
  Trap("A", "B", [] { throw EngineError(kErrInvalidCall, "before"); });
  ErrorLogWatch watch;
  {
    ErrorLogWatch inner;
    Trap("A", "B", [] { throw EngineError(kErrInvalidCall, "during"); });
    EXPECT_EQ(inner.Lines().size(), 1u);
  }
  // The line written while inner lived also reached the outer watch, and only that line.
  ASSERT_EQ(watch.Lines().size(), 1u);
  EXPECT_TRUE(watch.Lines()[0].ends_with(":during")) << watch.Lines()[0];
  // The file itself holds both lines, whatever the watches saw.
  EXPECT_EQ(ErrorLogLines().size(), 2u);
}

TEST_F(LogsTest, SystemFeedbackOnlyForTheTextOne) {
  struct Case {
    const char* value;  // nullptr: no value
    bool expected;
  } cases[] = {{"1", true}, {"0", false}, {"yes", false}, {"", false}, {nullptr, false}};
  for (const auto& c : cases) {
    auto builder = Builder();
    builder.Key("HKLM\\SOFTWARE\\Tessaly Software\\Vornex");
    if (c.value)
      builder.String("HKLM\\SOFTWARE\\Tessaly Software\\Vornex", "SystemFeedback", c.value);
    // Each case opens a freshly built machine, so the previous case's registry value is gone.
    Open(builder);
    EXPECT_EQ(modCommon::SendSystemFeedBack(), c.expected) << (c.value ? c.value : "(none)");
  }
}

}  // namespace
}  // namespace vornex
