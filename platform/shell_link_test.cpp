#include <gtest/gtest.h>

#include "platform/shell_link.h"
#include "platform/shell_link_fixture.h"

namespace vornex {
namespace {

using testing::LinkShape;
using testing::MakeLink;
using testing::Put32;

TEST(ShellLinkTest, LocalPathOfWellFormedLinks) {
  LinkShape xp;
  std::string link = MakeLink(xp);
  EXPECT_EQ(uint8_t(link[101]), uint8_t('C'));  // the drive item's letter, where XP puts it
  EXPECT_EQ(ShellLinkLocalPath(link), "C:\\WINDOWS\\notepad.exe");

  LinkShape noIdList;
  noIdList.idList = false;
  EXPECT_EQ(ShellLinkLocalPath(MakeLink(noIdList)), "C:\\WINDOWS\\notepad.exe");

  LinkShape unicode;
  unicode.unicode = true;
  unicode.ansiPath = "C:\\Caf?\\a.exe";
  unicode.unicodePath = u"C:\\Caf\u00e9\\\u65e5.exe";
  EXPECT_EQ(ShellLinkLocalPath(MakeLink(unicode)), "C:\\Caf\xC3\xA9\\\xE6\x97\xA5.exe");

  LinkShape ansi;
  ansi.ansiPath = "C:\\Caf\xE9\\x.exe";  // Windows-1252
  EXPECT_EQ(ShellLinkLocalPath(MakeLink(ansi)), "C:\\Caf\xC3\xA9\\x.exe");

  LinkShape withSuffix;
  withSuffix.ansiPath = "C:\\Program Files\\";
  withSuffix.suffix = "App\\app.exe";
  EXPECT_EQ(ShellLinkLocalPath(MakeLink(withSuffix)), "C:\\Program Files\\App\\app.exe");
}

TEST(ShellLinkTest, ForeignOrTargetlessLinksGiveNothing) {
  LinkShape network;
  network.localPath = false;
  EXPECT_EQ(ShellLinkLocalPath(MakeLink(network)), "");
  LinkShape noInfo;
  noInfo.linkInfo = false;
  EXPECT_EQ(ShellLinkLocalPath(MakeLink(noInfo)), "");

  std::string wrongSize = MakeLink(LinkShape{});
  wrongSize[0] = 0x4D;
  EXPECT_EQ(ShellLinkLocalPath(wrongSize), "");
  std::string wrongClsid = MakeLink(LinkShape{});
  wrongClsid[4] = 0x02;
  EXPECT_EQ(ShellLinkLocalPath(wrongClsid), "");
  EXPECT_EQ(ShellLinkLocalPath("[InternetShortcut]\r\nURL=http://x/\r\n"), "");
  EXPECT_EQ(ShellLinkLocalPath(""), "");
}

TEST(ShellLinkTest, DamagedLinksGiveNothing) {
  const std::string link = MakeLink(LinkShape{});
  // Every truncation that cuts into the path or before it.
  std::size_t pathEnd = link.find("notepad.exe") + std::string("notepad.exe").size();
  for (std::size_t n = 0; n <= pathEnd; ++n) {
    EXPECT_EQ(ShellLinkLocalPath(link.substr(0, n)), "") << n;
  }

  const std::size_t idListSize = 0x4C, info = 0x4C + 2 + 49;
  struct Damage {
    std::size_t at;
    uint32_t value;
    bool sixteenBits;
  } damages[] = {
      {idListSize, 0xFFFF, true},      // the ID list runs past the end
      {info, 0xFFFFFFFF, false},       // the link information claims the world
      {info, 8, false},                // ... or less than its own header
      {info + 4, 0x7FFFFFFF, false},   // header size beyond the block
      {info + 16, 0x7FFFFFFF, false},  // path offset beyond the block
      {info + 16, 4, false},           // path offset into the header
  };
  for (const auto& d : damages) {
    std::string bad = link;
    if (d.sixteenBits) {
      bad[d.at] = char(d.value & 0xFF);
      bad[d.at + 1] = char(d.value >> 8);
    } else {
      Put32(bad, d.at, d.value);
    }
    EXPECT_EQ(ShellLinkLocalPath(bad), "") << d.at;
  }

  // A path without its NUL inside the block.
  std::string unterminated = link;
  uint32_t infoSize = uint32_t(unterminated.find("notepad.exe") + 11 - info);
  Put32(unterminated, info, infoSize);
  EXPECT_EQ(ShellLinkLocalPath(unterminated), "");
}

}  // namespace
}  // namespace vornex
