/*
 * Exercises HostFileSystem against a real folder on the host: each test gets its own fixture with
 * a fresh TempDir and a HostFileSystem, and the helpers build every path inside that folder. The
 * tests cover plain, appending and atomic writes with streamed reads, attribute mapping and
 * read-only protection, the Windows error codes that failing calls answer with, moves, copies and
 * tree deletion, and wildcard Find with its order and early stop.
 */
#include "platform/os/host_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/temp_dir.h"

namespace vornex::os {
namespace {

namespace fs = std::filesystem;

class HostFileSystemTest : public ::testing::Test {
 protected:
  // Joins name to the temporary folder; names may hold '/' to reach subfolders, as "full/inner"
  // does.
  std::string P(const std::string& name) const { return (dir_.Path() / name).string(); }
  void Put(const std::string& name, const std::string& text) {
    // The false argument writes the file afresh rather than appending. A fatal assertion inside
    // this void helper returns from the helper only, so the test goes on after a failed Put.
    ASSERT_EQ(files_.WriteFile(P(name), text, false), kErrorSuccess);
  }
  std::string Get(const std::string& name) {
    std::string content;
    // EXPECT rather than ASSERT so the helper can return a value; the name is streamed into any
    // failure message.
    EXPECT_EQ(files_.ReadFile(P(name), content), kErrorSuccess) << name;
    return content;
  }
  // Collects names in the order Find visits them; the visitor returns true so the walk runs to the
  // end.
  std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> names;
    files_.Find(P(pattern), [&](const FindData& d) {
      names.push_back(d.name);
      return true;
    });
    return names;
  }

  testing::TempDir dir_;
  HostFileSystem files_;
};

TEST_F(HostFileSystemTest, WritesAppendsReplacesAndStreams) {
  Put("a.txt", "hello");
  // true appends, so " world" is added after "hello".
  ASSERT_EQ(files_.WriteFile(P("a.txt"), " world", true), kErrorSuccess);
  EXPECT_EQ(Get("a.txt"), "hello world");
  ASSERT_EQ(files_.WriteFileAtomic(P("a.txt"), "replaced"), kErrorSuccess);
  EXPECT_EQ(Get("a.txt"), "replaced");
  uint64_t length = 0;
  ASSERT_EQ(files_.GetLength(P("a.txt"), length), kErrorSuccess);
  // 8 is the length of "replaced", so the atomic write left none of the old 11 bytes.
  EXPECT_EQ(length, 8u);

  std::string big(300000, 'x');
  // A repeating a..z pattern, so a chunk streamed out of place would not compare equal.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  Put("big.bin", big);
  // Seeded with a value other than success, so the check below proves OpenRead writes the error.
  uint32_t error = 99;
  auto reader = files_.OpenRead(P("big.bin"), error);
  ASSERT_EQ(error, kErrorSuccess);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Length(), big.size());
  std::string streamed;
  char buffer[65536];
  // Read answers the byte count, and 0 or less ends the loop. With the 65536-byte buffer, 300000
  // bytes take four full reads and one of 37856.
  for (int64_t n; (n = reader->Read(buffer, sizeof buffer)) > 0;) streamed.append(buffer, n);
  EXPECT_EQ(streamed, big);
}

TEST_F(HostFileSystemTest, AttributesFollowTheHostAndReadOnlyFilesAreProtected) {
  Put("f.txt", "x");
  ASSERT_EQ(files_.CreateDirectory(P("d")), kErrorSuccess);
  uint32_t attributes = 0;
  EXPECT_EQ(files_.GetAttributes(P("f.txt"), attributes), kErrorSuccess);
  // A freshly written file reports only the archive bit.
  EXPECT_EQ(attributes, kAttrArchive);
  EXPECT_EQ(files_.GetAttributes(P("d"), attributes), kErrorSuccess);
  EXPECT_EQ(attributes, kAttrDirectory);
  EXPECT_EQ(files_.GetAttributes(P("none"), attributes), kErrorFileNotFound);
  // A failed lookup also resets the out value to kInvalidAttributes rather than leaving the
  // folder's value from before.
  EXPECT_EQ(attributes, kInvalidAttributes);

  ASSERT_EQ(files_.SetAttributes(P("f.txt"), kAttrReadOnly | kAttrHidden), kErrorSuccess);
  EXPECT_EQ(files_.GetAttributes(P("f.txt"), attributes), kErrorSuccess);
  // Hidden was asked for but is not kept; only read-only is added to archive.
  EXPECT_EQ(attributes, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(files_.WriteFile(P("f.txt"), "y", false), kErrorAccessDenied);
  EXPECT_EQ(files_.WriteFileAtomic(P("f.txt"), "y"), kErrorAccessDenied);
  EXPECT_EQ(files_.DeleteFile(P("f.txt")), kErrorAccessDenied);
  Put("g.txt", "g");
  EXPECT_EQ(files_.CopyFile(P("g.txt"), P("f.txt"), false), kErrorAccessDenied);
  // None of the four refused calls altered the file's content.
  EXPECT_EQ(Get("f.txt"), "x");

  ASSERT_EQ(files_.SetAttributes(P("f.txt"), kAttrNormal), kErrorSuccess);
  EXPECT_EQ(files_.GetAttributes(P("f.txt"), attributes), kErrorSuccess);
  // kAttrNormal clears read-only and leaves archive as it was before.
  EXPECT_EQ(attributes, kAttrArchive);
  EXPECT_EQ(files_.DeleteFile(P("f.txt")), kErrorSuccess);
}

// Every case runs against the same three files and one folder, so the checks at the end also prove
// that none of the failing calls changed them.
TEST_F(HostFileSystemTest, FailuresAnswerWithWindowsErrorCodes) {
  Put("file", "1");
  Put("other", "2");
  ASSERT_EQ(files_.CreateDirectory(P("full")), kErrorSuccess);
  Put("full/inner", "3");
  std::string content;
  uint64_t length = 0;
  std::string out;
  struct Case {
    const char* what;
    std::function<uint32_t()> call;
    uint32_t expected;
  } cases[] = {
      {"read a missing file", [&] { return files_.ReadFile(P("none"), content); },
       kErrorFileNotFound},
      {"read in a missing folder", [&] { return files_.ReadFile(P("no/x"), content); },
       kErrorPathNotFound},
      {"read a folder", [&] { return files_.ReadFile(P("full"), content); }, kErrorAccessDenied},
      {"length of a folder", [&] { return files_.GetLength(P("full"), length); },
       kErrorAccessDenied},
      {"create an existing folder", [&] { return files_.CreateDirectory(P("full")); },
       kErrorAlreadyExists},
      {"create below a missing folder", [&] { return files_.CreateDirectory(P("no/new")); },
       kErrorPathNotFound},
      {"remove a full folder", [&] { return files_.RemoveDirectory(P("full")); },
       kErrorDirNotEmpty},
      {"remove a file as folder", [&] { return files_.RemoveDirectory(P("file")); },
       kErrorDirectory},
      {"remove a missing folder", [&] { return files_.RemoveDirectory(P("none")); },
       kErrorFileNotFound},
      {"delete a folder as file", [&] { return files_.DeleteFile(P("full")); }, kErrorAccessDenied},
      {"delete a missing file", [&] { return files_.DeleteFile(P("none")); }, kErrorFileNotFound},
      {"move onto an existing file", [&] { return files_.MoveFile(P("file"), P("other")); },
       kErrorAlreadyExists},
      {"move a missing file", [&] { return files_.MoveFile(P("none"), P("new")); },
       kErrorFileNotFound},
      {"move into a missing folder", [&] { return files_.MoveFile(P("file"), P("no/x")); },
       kErrorPathNotFound},
      {"copy onto an existing file", [&] { return files_.CopyFile(P("file"), P("other"), true); },
       kErrorFileExists},
      {"copy a folder", [&] { return files_.CopyFile(P("full"), P("copy"), false); },
       kErrorAccessDenied},
      {"delete tree of nothing", [&] { return files_.ShellDeleteTree(P("none")); },
       kErrorFileNotFound},
      {"atomic write over a folder", [&] { return files_.WriteFileAtomic(P("full"), "x"); },
       kErrorAccessDenied},
      {"atomic write in a missing folder", [&] { return files_.WriteFileAtomic(P("no/x"), "x"); },
       kErrorPathNotFound},
      {"long name of nothing", [&] { return files_.GetLongPathName(P("none"), out); },
       kErrorFileNotFound},
      {"delete at restart", [&] { return files_.DeleteAtRestart(P("file")); }, kErrorNotSupported},
  };
  // c.what labels which case failed.
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
  // The failed calls changed nothing.
  EXPECT_EQ(Get("file"), "1");
  EXPECT_EQ(Get("other"), "2");
  EXPECT_EQ(Get("full/inner"), "3");
}

TEST_F(HostFileSystemTest, MovesCopiesAndDeletesTrees) {
  Put("a", "A");
  ASSERT_EQ(files_.MoveFile(P("a"), P("b")), kErrorSuccess);
  EXPECT_FALSE(fs::exists(P("a")));
  EXPECT_EQ(Get("b"), "A");
  Put("c", "C");
  // false lets the copy replace the existing "b".
  ASSERT_EQ(files_.CopyFile(P("c"), P("b"), false), kErrorSuccess);
  EXPECT_EQ(Get("b"), "C");
  EXPECT_EQ(Get("c"), "C");

  ASSERT_EQ(files_.CreateDirectory(P("tree")), kErrorSuccess);
  ASSERT_EQ(files_.CreateDirectory(P("tree/sub")), kErrorSuccess);
  Put("tree/sub/leaf", "L");
  // A read-only file deep in the tree shows that the folder move carries it and that
  // ShellDeleteTree removes it.
  ASSERT_EQ(files_.SetAttributes(P("tree/sub/leaf"), kAttrReadOnly), kErrorSuccess);
  ASSERT_EQ(files_.MoveFile(P("tree"), P("moved")), kErrorSuccess);
  EXPECT_EQ(Get("moved/sub/leaf"), "L");
  EXPECT_EQ(files_.ShellDeleteTree(P("moved")), kErrorSuccess);
  EXPECT_FALSE(fs::exists(P("moved")));

  std::string out;
  EXPECT_EQ(files_.GetLongPathName(P("b"), out), kErrorSuccess);
  // For an existing path that is already in long form, the answer equals the input.
  EXPECT_EQ(out, P("b"));
}

TEST_F(HostFileSystemTest, FindMatchesWildcardsWithoutCaseInNameOrder) {
  Put("b.TXT", "1");
  Put("a.txt", "22");
  Put("c.log", "3");
  Put("noext", "4");
  ASSERT_EQ(files_.CreateDirectory(P("Dir")), kErrorSuccess);

  // Matching ignores case ("b.TXT" matches "*.txt"), and results come in name order, "a.txt"
  // before "b.TXT".
  EXPECT_EQ(Names("*.txt"), (std::vector<std::string>{"a.txt", "b.TXT"}));
  // Each '?' stands for one character and the letters match without case, so "?.l?G" matches
  // "c.log".
  EXPECT_EQ(Names("?.l?G"), (std::vector<std::string>{"c.log"}));
  EXPECT_EQ(Names("*"),
            (std::vector<std::string>{".", "..", "a.txt", "b.TXT", "c.log", "Dir", "noext"}));
  // "*.*" also matches "noext", a name with no dot.
  EXPECT_EQ(Names("*.*"), Names("*"));
  // A plain name matches without case and answers the name as stored.
  EXPECT_EQ(Names("NOEXT"), (std::vector<std::string>{"noext"}));

  std::vector<FindData> found;
  EXPECT_EQ(files_.Find(P("*"),
                        [&](const FindData& d) {
                          found.push_back(d);
                          // Returns false once three entries are held, which ends the walk.
                          return found.size() < 3;
                        }),
            kErrorSuccess);
  ASSERT_EQ(found.size(), 3u);  // the visitor stopped the walk
  // The order is ".", "..", "a.txt", so the third visit is "a.txt", whose content "22" gives size
  // 2.
  EXPECT_EQ(found[2].name, "a.txt");
  EXPECT_EQ(found[2].size, 2u);
  EXPECT_EQ(found[2].attributes, kAttrArchive);
  // The first entry, ".", is the folder itself.
  EXPECT_EQ(found[0].attributes, kAttrDirectory);

  auto ignore = [](const FindData&) { return true; };
  // A pattern matching nothing answers file-not-found, while a missing folder in the pattern
  // answers path-not-found.
  EXPECT_EQ(files_.Find(P("*.none"), ignore), kErrorFileNotFound);
  EXPECT_EQ(files_.Find(P("missing/*"), ignore), kErrorPathNotFound);
}

}  // namespace
}  // namespace vornex::os
