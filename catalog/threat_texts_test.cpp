// The vocabulary texts: category descriptions, level names and texts, and the advice rules.
#include "catalog/threat_texts.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace vornex {
namespace {

using modThreats::GetAdviseTypeDescription;
using modThreats::GetThreatLevelFromCategory;
using modThreats::LookupCategoryDescription;

// Each listed category is checked five ways. Its description starts with the given words. Its
// length lies between 127 and 579 characters. It holds no line break. Its upper-case spelling
// returns the same text, so the look-up ignores case.
TEST(ThreatTextsTest, EveryCategoryOpensWithItsWordsInOneParagraph) {
  struct Case {
    const char* category;
    const char* opening;
  } cases[] = {
      {"adware", "Adware is generally software that displays advertisements."},
      {"adware bundler", "A Bundler is a software program that installs adware on your computer"},
      {"aol exploit", "An AOL exploit is a Trojan program"},
      {"backdoor", "A backdoor is a means of access to a computer program"},
      {"browser hijacker", "Browser hijackers are malicious programs"},
      {"browser plug-in",
       "A browser plug-in is an application that can be installed within a user's web browser."},
      {"commercial",
       "A commercial application is software that can be purchased from a software "
       "vendor"},
      {"commercial adware", "Adware is generally software that displays advertisements."},
      {"commercial key logger",
       "A commercial key logger is a program that is installed by a user of a computer"},
      {"commercial rat", "A commercial remote administration Tool (RAT) is software"},
      {"commercial remote control",
       "Yourself or your administrator for the purpose of managing a computer remotely"},
      {"cookie", "Spyware cookies are designed to be shared among multiple unrelated sites"},
      {"dialer", "A dialer is software that dials a phone number using your computer's modem."},
      {"e-mail flooder", "An e-mail flooder is an application"},
      {"enabler",
       "While not spyware, it provides functionality that spyware products have been "
       "known to exploit."},
      {"file sharing program", "File sharing programs, also known as P2P (peer to peer)"},
      {"hostile activex control",
       "A hostile ActiveX control is an application installed in Internet Explorer"},
      {"icq exploit", "An ICQ exploit is a trojan program"},
      {"joke program",
       "A joke program is a program that will typically fake the actions of a "
       "virus but will cause no harm at all to a user's computer."},
      {"key logger", "A key logger program runs in the background"},
      {"low risk adware", "Low risk adware is an adware application"},
      {"nuker", "A nuker is a program designed to crash the user's personal computer"},
      {"password hijacker", "A password hijacker is a Trojan program"},
      {"potential privacy risk",
       "Many applications that fit into this category offer highly valuable services"},
      {"rat", "A Remote Administration Tool (RAT) is a Trojan type of software"},
      {"remote installer",
       "A remote installer is a program that is installed on a user's computer"},
      {"search hijacker",
       "A Hijacker is software that resets your browser's settings to point to other sites."},
      {"security disabler",
       "A security disabler program is designed to install itself on a user's computer"},
      {"spyware", "Spyware's primary purpose is to collect demographic and usage information"},
      {"stealth notifier",
       "A stealth notifier, also know as a call-home Trojan, is a Trojan program"},
      {"toolbar", "An Internet Explorer toolbar is a plug-in to Internet Explorer"},
      {"trojan", "A Trojan software is any software on a user's computer"},
      {"trojan downloader",
       "A Trojan Downloader is a program that is installed on a user's computer"},
      {"trojan ftp", "A Trojan FTP is an FTP server"},
      {"trojan telnet", "A Trojan Telnet is a Telnet server"},
      {"worm",
       "A worm is program that propagates by attacking other computers and copying "
       "itself to them."},
      {"virus",
       "A virus is a computer program that can reproduce by changing other programs to "
       "include a copy of itself."},
  };
  // Every case is traced with its category, so a failing row names itself in the output.
  for (const auto& c : cases) {
    std::string text = LookupCategoryDescription(c.category);
    EXPECT_TRUE(text.starts_with(c.opening)) << c.category << ": " << text;
    // The lower bound is the length of the joke program text, which is asserted exactly after the
    // loop; no listed description may be shorter.
    EXPECT_GE(text.size(), 127u) << c.category;
    EXPECT_LE(text.size(), 579u) << c.category;
    EXPECT_EQ(text.find('\n'), std::string::npos) << c.category;
    // Passing the name through UCase must return the identical text, since the header says
    // categories are compared in lower case.
    EXPECT_EQ(LookupCategoryDescription(UCase(c.category)), text) << c.category;
  }
  // The joke program description is pinned at exactly 127 characters, the same lower bound the
  // loop uses for every category.
  EXPECT_EQ(LookupCategoryDescription("joke program").size(), 127u);
  // "commercial adware" has no text of its own and returns the adware description word for word.
  EXPECT_EQ(LookupCategoryDescription("commercial adware"), LookupCategoryDescription("adware"));
  // A name outside the table returns "" rather than an error. This covers names built from listed
  // words, such as "commercial spyware", and a bare number.
  EXPECT_EQ(LookupCategoryDescription("stealth loader"), "");
  EXPECT_EQ(LookupCategoryDescription("commercial spyware"), "");
  EXPECT_EQ(LookupCategoryDescription("3"), "");
}

// Levels 0 to 6 are walked so that both neighbours of the valid range 1..5 are covered: names[]
// holds "" at 0 and 6, and the description must be empty exactly there.
TEST(ThreatTextsTest, LevelNamesTextsAndLevelsFromCategories) {
  const char* names[] = {"", "Severe", "High", "Elevated", "Moderate", "Low", ""};
  // For level 3 the name is names[3], "Elevated", and the description is non-empty because 3 lies
  // in 1..5.
  for (int32_t level = 0; level <= 6; ++level) {
    EXPECT_EQ(modThreats::GetThreatLevelName(level), names[level]);
    EXPECT_EQ(modThreats::GetThreatLevelDescription(level).empty(), level < 1 || level > 5);
  }
  EXPECT_TRUE(modThreats::GetThreatLevelDescription(3).starts_with("Elevated threats are usually"));
  EXPECT_TRUE(modThreats::GetThreatLevelDescription(5).ends_with("you knowingly installed."));

  // Category to level. Case is ignored ("Cookie", "ENABLER", "Dialer"), and "commercial rat" and
  // "rat" both give 1. "commercial spyware", "toolbar" and the empty category all fall to the
  // default 2.
  struct Case {
    const char* category;
    int32_t level;
  } cases[] = {{"Cookie", 5},
               {"ENABLER", 5},
               {"commercial rat", 1},
               {"rat", 1},
               {"Dialer", 1},
               {"hijacker", 1},
               {"key logger", 1},
               {"commercial adware", 2},
               {"adware", 2},
               {"spyware", 2},
               {"commercial spyware", 2},
               {"trojan", 2},
               {"commercial remote control", 3},
               {"Low Risk Adware", 3},
               {"toolbar", 2},
               {"", 2}};
  // Each case prints its category when the derived level differs from the expected one.
  for (const auto& c : cases) {
    EXPECT_EQ(GetThreatLevelFromCategory(c.category), c.level) << c.category;
  }
}

// With advise type 0 and an ordinary category, the stored level picks the sentence: 0 gives "", 2
// very high, 3 high, 4 remove or quarantine, 5 low risk. A dialer at level 0 still gets the
// extreme text, so the category can override the level.
TEST(ThreatTextsTest, AdviceFollowsTypeCategoryAndStoredLevel) {
  const std::string veryHigh =
      "This is a very high risk threat and should be removed immediately as to prevent harm to "
      "your computer or your privacy.";
  const std::string extreme =
      "This is an extremely high risk threat and should be removed immediately as to prevent "
      "harm to your computer or your privacy.";
  const std::string low =
      "This is a low risk application and will not cause direct harm to your computer, removing "
      "it is not required.";
  // lowEula is the low-risk sentence plus the licence and privacy sentence, joined by one space;
  // advise type 2 at level 0 expects it, while type 2 at level 5 expects the plain low text.
  const std::string lowEula =
      low +
      " However, it is strongly recommended that you review this application's End User License "
      "Agreement (EULA) as well as review the application's privacy policies.";
  // removeFrom differs from the type 0 level 4 text by its closing words; advise type 1 for adware
  // at level 5 expects it.
  const std::string removeFrom = "This threat should be removed or quarantined from your computer.";
  // Cookie advice differs between advise types 0 and 1 only by a comma. A key logger gets the
  // extreme text even at level 5, and type 3 gives "" for ordinary categories.
  struct Case {
    int32_t adviseType;
    const char* category;
    int32_t level;
    std::string expected;
  } cases[] = {
      {0, "dialer", 0, extreme},
      {0, "spyware", 0, ""},
      {0, "spyware", 2, veryHigh},
      {0, "spyware", 3,
       "This is a high risk threat and should be removed or quarantined as to prevent harm to "
       "your computer or your privacy."},
      {0, "spyware", 4, "This threat should be removed or quarantined."},
      {0, "spyware", 5, low},
      {0, "Cookie", 1, "This spyware cookie should be removed, as it serves no benefit to you."},
      {1, "cookie", 1, "This spyware cookie should be removed as it serves no benefit to you."},
      {1, "adware", 5, removeFrom},
      {1, "Key Logger", 5, extreme},
      {1, "adware", 1, veryHigh},
      {2, "spyware", 5, low},
      {2, "spyware", 0, lowEula},
      {3, "spyware", 1, ""},
      {3, "cookie", 5, ""},
  };
  // The stream message prints type, category and level so that a failing row can be found among
  // the cases.
  for (const auto& c : cases) {
    EXPECT_EQ(GetAdviseTypeDescription(c.adviseType, c.category, c.level), c.expected)
        << c.adviseType << " " << c.category << " " << c.level;
  }
  // The five special categories win whatever the advise type.
  for (int32_t adviseType : {0, 1, 2, 3}) {
    // The mixed-case "EnAbLeR" shows the five special categories also match without regard to
    // case. Each is tried with types 0 to 3, including 3, which otherwise yields "".
    EXPECT_TRUE(GetAdviseTypeDescription(adviseType, "EnAbLeR", 1)
                    .starts_with("This software is not necessarily hazardous unless"));
    // A stored level of 1 would give the very-high text for an ordinary category, so a match on
    // this opening shows the category text took precedence.
    EXPECT_TRUE(GetAdviseTypeDescription(adviseType, "commercial remote control", 1)
                    .starts_with("This is a potential high risk threat."));
    EXPECT_TRUE(GetAdviseTypeDescription(adviseType, "low risk adware", 1)
                    .starts_with("This is a low risk adware application"));
    EXPECT_TRUE(GetAdviseTypeDescription(adviseType, "potential privacy risk", 1)
                    .starts_with("This software is not necessarily hazardous however"));
    EXPECT_TRUE(GetAdviseTypeDescription(adviseType, "adware bundler", 1)
                    .starts_with("This software is not necessarily adware."));
  }
}

}  // namespace
}  // namespace vornex
