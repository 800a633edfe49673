// Cookie detection: cookie files matched by the site their name carries, names that carry none,
// the abort, and the catalog's look-up of a threat by cookie.
#include "scan/scanner_cookies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/threats.h"
#include "scan/scanner_test_fixture.h"

namespace vornex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScannerTest;
using ::testing::UnorderedElementsAre;

constexpr char kCookies[] = "C:\\Documents and Settings\\user\\Cookies\\";

class CookieScanTest : public ScannerTest {
 protected:
  void SetUp() override {
    ScannerTest::SetUp();
    auto builder = BaselineBuilder();
    // Six files: two name "adserver" in different case, one names the tracker, one names a site
    // that is not listed, and two carry no site text ("nosite.txt" has no "@", and
    // "user[1]@adserver.txt" has its "[" before the "@").
    for (const char* name :
         {"user@AdServer[2].txt", "user@tracker.example[1].txt", "user@clean.example[1].txt",
          "nosite.txt", "user[1]@adserver.txt", "other@adserver[3].txt"}) {
      builder.File(std::string(kCookies) + name, "cookie");
    }
    Open(builder);
    // The sites are listed in lower case; a file name's site is lowered before the look-up, so
    // "AdServer" still hits 10.
    Listed(kCookiesKey, "adserver", 10);
    Listed(kCookiesKey, "tracker.example", 20);
  }

  // "site (file)" per cookie location of the threat.
  std::vector<std::string> Cookies(int32_t threatID) {
    std::vector<std::string> cookies;
    if (auto d = Detection(threatID)) {
      for (const auto& c : *d->ThreatLocationCookies()) {
        cookies.push_back(c->Cookie() + " (" + c->DetectedFilePath() + ")");
      }
    }
    return cookies;
  }
};

TEST_F(CookieScanTest, CookieFilesAreMatchedBySite) {
  Start();
  scanner_->ScanCookies();
  // The expected paths keep each file name's case but give the folder in lower case.
  std::string folder = "c:\\documents and settings\\user\\cookies\\";
  // Two files hit threat 10, and their order is not fixed, hence the unordered match.
  EXPECT_THAT(Cookies(10), UnorderedElementsAre("adserver (" + folder + "user@AdServer[2].txt)",
                                                "adserver (" + folder + "other@adserver[3].txt)"));
  EXPECT_THAT(Cookies(20),
              ElementsAre("tracker.example (" + folder + "user@tracker.example[1].txt)"));
  // Every file is announced and counted, also those whose name carries no site.
  EXPECT_EQ(CurrentScan()->ScannedCookieCount(), 6);
  EXPECT_TRUE(sink_->Saw("start:nosite.txt:4"));
  // Three detections: two files for 10 and one for 20.
  EXPECT_EQ(CurrentScan()->DetectedCookieCount(), 3);
  // ScanCookies run as a single step leaves the scanner Ready.
  EXPECT_EQ(scanner_->ScannerState(), ScannerStateReady);
  EXPECT_THAT(ErrorLogLines(), IsEmpty());
}

TEST_F(CookieScanTest, StopsWhenTheCallerAsksToAbort) {
  Start();
  // With abortAfterStarts at 2, only two files count as scanned, and the engine's abort flag is
  // left set.
  sink_->abortAfterStarts = 2;
  scanner_->ScanCookies();
  EXPECT_EQ(CurrentScan()->ScannedCookieCount(), 2);
  EXPECT_TRUE(CurrentEngineState().abortScan);
}

TEST_F(CookieScanTest, SiteTextLiesBetweenTheFirstAtAndTheFirstBracket) {
  struct Case {
    const char* name;
    const char* site;
  } cases[] = {
      {"user@AdServer[2].txt", "adserver"}, {"a@b@c[1].txt", "b@c"}, {"user@[1].txt", ""},
      {"user[1]@adserver.txt", ""},         {"adserver[2].txt", ""}, {"user@adserver.txt", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(modScannerCookies::CookieSiteFromFileName(c.name), c.site) << c.name;
  }
}

TEST_F(CookieScanTest, CatalogFindsTheThreatOfACookie) {
  Start();
  Threats threats;
  // The mixed-case "AdServer" still finds threat 10 through its lower-case listing.
  auto threat = threats.GetThreatByLocation("AdServer", ThreatLocationTypeCookie);
  ASSERT_TRUE(threat);
  EXPECT_EQ(threat->ThreatID(), 10);
  EXPECT_FALSE(threats.GetThreatByLocation("clean.example", ThreatLocationTypeCookie));
}

}  // namespace
}  // namespace vornex
