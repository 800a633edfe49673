#include <gtest/gtest.h>

#include "platform/path_match.h"

namespace vornex {
namespace {

TEST(PathMatchTest, PatternLists) {
  const char* kKnownFiles =
      "*.exe;*.dll;*.ocx;*.vbs;*.bat;*.cmd;*.COM;*.JS;*.MSI;*.REG;*.SHS;*.SYS;*.VB;*.VBE;*.WSC;"
      "*.WSF;*.WSH;*.scr;*.asm;*.zip;*.ini;*.pif";
  struct Case {
    const char* name;
    const char* patterns;
    bool match;
  } cases[] = {
      {"evil.EXE", kKnownFiles, true},
      {"run.com", kKnownFiles, true},
      {"script.js", kKnownFiles, true},
      {"notes.txt", kKnownFiles, false},
      {"archive.exe.txt", kKnownFiles, false},
      {"a.vb", kKnownFiles, true},
      {"a.vbx", kKnownFiles, false},
      {"noext", "*.*", true},
      {"noext", "*", true},
      {"a.b.c", "*.c", true},
      {".EXE", "*.exe", true},  // the ending alone
      {"exe", "*.exe", false},  // shorter than the ending
      {"a.exe", "*e", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"x.dll", " *.exe; *.dll", true},
      {"x.dll", "", false},
      {"x.dll", ";;", false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
      {"\xC3\x89VIL.exe", "\xC3\xA9vil.*", true},  // every letter without regard to case
      {"\xCE\xA3.exe", "?.EXE", true},             // "?" is one letter, two bytes here
      {"x.\xCF\x82\xCF\x83", "*.\xCE\xA3\xCE\xA3", true},
      {"bad\xFF.exe", "bad?.exe", true},  // a byte that is not UTF-8 is one character
      {"bad\xFF.exe", "*\xFE.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PathMatchSpec(c.name, c.patterns), c.match) << c.name;
}

}  // namespace
}  // namespace vornex
