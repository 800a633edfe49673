/*
 * Tests KVCollection in memory and on disk. The in-memory tests cover key and position access, the
 * error number of each bad call, and a long random run of adds and removes checked against a plain
 * vector. The disk tests use a temporary folder and the host file system. They cover the save/load
 * round trip and the path overloads through the platform in use. They also cover failures: a
 * missing file, unstorable values, a write cut short by the file size limit, and a read-only file
 * and folder.
 */
#include "store/kv_collection.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/os/host_file_system.h"
#include "platform/os/host_io.h"
#include "store/kv_test_tree.h"
#include "tests/temp_dir.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;
using testing::EveryKindTree;
using testing::ExpectSameTree;

// Returns the number of the EngineError the call raises, or 0 when it returns normally; other
// exceptions pass through.
int32_t ErrorNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EngineError& e) {
    return e.Number();
  }
  return 0;
}

// The error code is not checked; only the text read is returned.
std::string FileText(const fs::path& path) {
  std::string content;
  std::error_code ec;
  os::ReadHostFile(path, content, ec);
  return content;
}

// Returns three entries of kinds String, Long (int32_t) and Integer (int16_t) under the keys a, b
// and c. Each call builds a new tree, so a test can compare against one that was never touched.
std::shared_ptr<KVCollection> ThreeEntries() {
  auto c = std::make_shared<KVCollection>();
  c->Add("one", "a");
  c->Add(int32_t{2}, "b");
  c->Add(int16_t{3}, "c");
  return c;
}

TEST(KVCollectionTest, ItemByKeyAndPositionWithLetKeepingThePlace) {
  auto c = ThreeEntries();
  EXPECT_EQ(c->Item("a").AsString(), "one");
  EXPECT_EQ(c->Item(int32_t{2}).AsLong(), 2);
  EXPECT_EQ(c->Item(int16_t{3}).Kind(), VariantKind::Integer);
  // A Double 2.0 works as position 2, just like an integer.
  EXPECT_EQ(c->Item(2.0).AsLong(), 2);

  c->SetItem("a", 1.25);
  c->SetItem(int32_t{3}, "three");
  EXPECT_EQ(c->Index("a"), 1);
  EXPECT_EQ(c->Item(int32_t{1}).AsDouble(), 1.25);
  EXPECT_EQ(c->Item("c").AsString(), "three");
  EXPECT_EQ(c->Count(), 3);

  // Removing position 1 drops "a". "b" moves to 1 and "c" to 2, so position 3 no longer exists.
  c->Remove(1);
  ASSERT_EQ(c->Count(), 2);
  EXPECT_EQ(c->Keys(1), "b");
  EXPECT_EQ(c->Index("c"), 2);
  EXPECT_FALSE(c->Exists("a"));
  EXPECT_TRUE(c->Exists(Variant("c")));
  EXPECT_TRUE(c->Exists(Variant(int32_t{2})));
  EXPECT_FALSE(c->Exists(Variant(int32_t{3})));
  // Position 0 is simply absent for Exists, while Item(0) raises 9.
  EXPECT_FALSE(c->Exists(Variant(int32_t{0})));

  c->Clear();
  EXPECT_EQ(c->Count(), 0);
}

// A nested collection is stored as the same shared object. Item and Child return that object, and
// Child gives nullptr for a plain value or a missing key.
TEST(KVCollectionTest, NestedCollectionsComeBackAsTheSameObject) {
  auto root = std::make_shared<KVCollection>();
  auto child = std::make_shared<KVCollection>();
  root->Add(child, "Child");
  root->Add("text", "Text");

  EXPECT_EQ(root->Item("Child").As<KVCollection>(), child);
  EXPECT_EQ(root->Child("Child"), child);
  EXPECT_EQ(root->Child("Text"), nullptr);
  EXPECT_EQ(root->Child("Missing"), nullptr);
  ASSERT_NE(root->Find("Text"), nullptr);
  EXPECT_EQ(*root->Find("Text")->GetIfString(), "text");
  EXPECT_EQ(root->Find("Missing"), nullptr);

  // Changes through the fetched object are changes of the stored tree.
  root->Item("Child").As<KVCollection>()->Add(true, "Flag");
  EXPECT_TRUE(root->Child("Child")->Exists("Flag"));
}

// Each bad call must raise its own number: 5 for a missing key, 9 for a bad position, 13 for a
// wrong kind, 457 for a duplicate key. None of them may change the collection.
TEST(KVCollectionTest, BadKeysPositionsAndKindsRaiseTheirErrors) {
  auto c = ThreeEntries();
  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t number;
  } cases[] = {
      {"missing key", [&] { c->Item("zz"); }, kErrInvalidCall},
      {"position 0", [&] { c->Item(int32_t{0}); }, kErrOutOfRange},
      {"position past the end", [&] { c->Item(int32_t{4}); }, kErrOutOfRange},
      {"Boolean index", [&] { c->Item(true); }, kErrTypeMismatch},
      {"Empty index", [&] { c->Item(Variant()); }, kErrTypeMismatch},
      {"object index", [&] { c->Item(Variant(c)); }, kErrTypeMismatch},
      {"let of a missing key", [&] { c->SetItem("zz", 1); }, kErrInvalidCall},
      {"let past the end", [&] { c->SetItem(int32_t{9}, 1); }, kErrOutOfRange},
      {"duplicate key", [&] { c->Add("again", "a"); }, kErrDuplicateKey},
      {"remove 0", [&] { c->Remove(0); }, kErrOutOfRange},
      {"remove past the end", [&] { c->Remove(4); }, kErrOutOfRange},
      {"key past the end", [&] { c->Keys(4); }, kErrOutOfRange},
      {"index of a missing key", [&] { c->Index("zz"); }, kErrInvalidCall},
      {"Exists of a Date", [&] { c->Exists(Variant(Date())); }, kErrTypeMismatch},
  };
  for (const Case& k : cases) EXPECT_EQ(ErrorNumberOf(k.call), k.number) << k.what;
  // Nothing of that changed the collection.
  ExpectSameTree(*c, *ThreeEntries());
}

TEST(KVCollectionTest, ManyAddsAndRemovesKeepKeysAndPositionsInStep) {
  // Against a plain list as the model: removals from the front, the middle and the end, with
  // enough keys that the index grows and its probe runs wrap around.
  KVCollection c;
  std::vector<std::string> model;
  uint32_t seed = 12345;
  // A fixed-seed linear congruential generator makes every run take the same steps.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  auto keyOf = [](uint32_t n) { return std::string("k").append(std::to_string(n)); };
  for (int step = 0; step < 20000; ++step) {
    // About two steps in three add a key; the rest remove one. An empty list always adds.
    if (model.empty() || next() % 3 != 0) {
      // Drawing from 5000 keys makes repeats common, so duplicate refusals are tested often.
      std::string key = keyOf(next() % 5000);
      if (c.Exists(key)) {
        EXPECT_EQ(ErrorNumberOf([&] { c.Add(1, key); }), kErrDuplicateKey);
      } else {
        c.Add(static_cast<int32_t>(model.size()), key);
        model.push_back(key);
      }
    } else {
      // A random 1-based position over the whole list covers the front, the middle and the end.
      int32_t position = static_cast<int32_t>(next() % model.size()) + 1;
      c.Remove(position);
      model.erase(model.begin() + (position - 1));
    }
    // A full comparison is slow, so it runs every 997 steps and at the last step.
    if (step % 997 == 0 || step == 19999) {
      ASSERT_EQ(c.Count(), static_cast<int32_t>(model.size()));
      for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(c.Keys(static_cast<int32_t>(i + 1)), model[i]);
        ASSERT_EQ(c.Index(model[i]), static_cast<int32_t>(i + 1)) << model[i];
      }
    }
  }
  // The final sweep covers all 5000 keys, so a removed key that still answers Exists is also
  // caught.
  for (uint32_t k = 0; k < 5000; ++k) {
    std::string key = keyOf(k);
    bool inModel = std::find(model.begin(), model.end(), key) != model.end();
    ASSERT_EQ(c.Exists(key), inModel) << key;
  }
}

// Each test gets a temporary folder and the host file system; PathOf names a file inside that
// folder.
class KVCollectionFileTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (dir_.Path() / name).string(); }

  testing::TempDir dir_;
  os::HostFileSystem files_;
};

// loaded starts with a stale entry "Old". Load replaces the contents, and the result must equal
// the saved tree.
TEST_F(KVCollectionFileTest, SaveThenLoadGivesTheSameTree) {
  auto tree = EveryKindTree();
  tree->Save(files_, PathOf("tree.kvd"));

  KVCollection loaded;
  loaded.Add("stale", "Old");
  loaded.Load(files_, PathOf("tree.kvd"));
  ExpectSameTree(*tree, loaded);
  EXPECT_FALSE(loaded.Exists("Old"));

  // Saving the loaded tree gives the same bytes: nothing was lost or reordered on the way.
  EXPECT_EQ(loaded.ToBytes(), tree->ToBytes());
}

// A platform of nothing but host files, for the calls that use the platform in use.
class HostFilesPlatform : public os::Platform {
 public:
  // Only Files works. Any other service raises kErrNoObject, so a save or load that touched one
  // would fail the test.
  os::FileSystem& Files() override { return files_; }
  os::Registry& Reg() override { throw EngineError(kErrNoObject, "no registry"); }
  os::Processes& Procs() override { throw EngineError(kErrNoObject, "no processes"); }
  os::Services& Svc() override { throw EngineError(kErrNoObject, "no services"); }
  os::Shell& Sh() override { throw EngineError(kErrNoObject, "no shell"); }
  os::Network& Net() override { throw EngineError(kErrNoObject, "no network"); }
  void Flush() override {}

 private:
  os::HostFileSystem files_;
};

// The path-only overloads go through the platform set by UsePlatform. The platform is reset before
// the comparison.
TEST_F(KVCollectionFileTest, SaveAndLoadByPathUseThePlatformInUse) {
  os::UsePlatform(std::make_shared<HostFilesPlatform>());
  auto tree = EveryKindTree();
  tree->Save(PathOf("by-path.kvd"));
  KVCollection loaded;
  loaded.Load(PathOf("by-path.kvd"));
  os::UsePlatform(nullptr);
  ExpectSameTree(*tree, loaded);
}

// An entry added before the failed load must be gone, and the message must name the file.
TEST_F(KVCollectionFileTest, LoadOfAMissingFileRaisesFileNotFoundAndLeavesItEmpty) {
  KVCollection c;
  c.Add(1, "kept?");
  try {
    c.Load(files_, PathOf("missing.kvd"));
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Number(), kErrFileNotFound);
    EXPECT_NE(e.Description().find("missing.kvd"), std::string::npos) << e.Description();
  }
  EXPECT_EQ(c.Count(), 0);
}

// An Object subclass with no stored form, used to make Save refuse a value.
class Unstorable : public Object {};

TEST_F(KVCollectionFileTest, AValueWithoutAStoredFormIsRefusedAndNothingIsWritten) {
  auto root = std::make_shared<KVCollection>();
  auto inner = std::make_shared<KVCollection>();
  inner->Add(std::make_shared<Unstorable>(), "Bad");
  root->Add(inner, "Inner");
  try {
    root->Save(files_, PathOf("bad.kvd"));
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Number(), kErrTypeMismatch);
    // The message gives the value's place in the tree as "/Inner/Bad".
    EXPECT_NE(e.Description().find("/Inner/Bad"), std::string::npos) << e.Description();
  }
  EXPECT_FALSE(fs::exists(PathOf("bad.kvd")));

  // A date outside the range of dates would save a file that Load refuses.
  auto badDate = std::make_shared<KVCollection>();
  badDate->Add(Date(1e300), "When");
  EXPECT_EQ(ErrorNumberOf([&] { badDate->Save(files_, PathOf("date.kvd")); }), kErrTypeMismatch);
  EXPECT_FALSE(fs::exists(PathOf("date.kvd")));

  // A collection that holds itself would recurse forever; the depth limit stops it.
  auto loop = std::make_shared<KVCollection>();
  // The collection holds itself. The depth limit ends the encoding with 13, and Clear releases the
  // shared-pointer cycle afterwards.
  loop->Add(loop, "Self");
  EXPECT_EQ(ErrorNumberOf([&] { loop->Save(files_, PathOf("loop.kvd")); }), kErrTypeMismatch);
  loop->Clear();  // breaks the reference cycle
}

TEST_F(KVCollectionFileTest, AFailedSaveKeepsTheOldFileAndTheTree) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to cut a write half-way (RLIMIT_FSIZE)";
#else
  std::string path = PathOf("data.kvd");
  auto old = ThreeEntries();
  old->Save(files_, path);
  std::string oldBytes = FileText(path);

  // A large tree whose write fails half-way: the file size limit cuts the temporary file.
  auto big = std::make_shared<KVCollection>();
  for (int i = 0; i < 20000; ++i) big->Add("value number " + std::to_string(i), std::to_string(i));
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  // The default action of SIGXFSZ ends the process. Ignoring it turns the oversized write into an
  // ordinary write error.
  auto previous = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  int32_t number = ErrorNumberOf([&] { big->Save(files_, path); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);

  EXPECT_EQ(number, kErrFileIo);
  // After the failure, the old bytes, the tree in memory and a folder holding only data.kvd must
  // all be intact.
  EXPECT_EQ(FileText(path), oldBytes);
  EXPECT_EQ(big->Count(), 20000);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.Path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"data.kvd"}) << "a temporary file was left behind";
#endif
}

// With the read-only attribute set on the file, the save must fail with 57 and keep the old bytes.
TEST_F(KVCollectionFileTest, SaveOverAReadOnlyFileFailsAndKeepsIt) {
  std::string path = PathOf("data.kvd");
  ThreeEntries()->Save(files_, path);
  std::string oldBytes = FileText(path);
  ASSERT_EQ(files_.SetAttributes(path, os::kAttrReadOnly), os::kErrorSuccess);
  EXPECT_EQ(ErrorNumberOf([&] { EveryKindTree()->Save(files_, path); }), kErrFileIo);
  EXPECT_EQ(FileText(path), oldBytes);
}

TEST_F(KVCollectionFileTest, SaveIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's read-only attribute does not stop writes into it on Windows";
#else
  std::string path = PathOf("data.kvd");
  ThreeEntries()->Save(files_, path);
  std::string oldBytes = FileText(path);
  auto save = [&] { return ErrorNumberOf([&] { EveryKindTree()->Save(files_, path); }); };
  // The folder loses its write permission but keeps read and execute permission.
  fs::permissions(dir_.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  if (::geteuid() != 0) {
    EXPECT_EQ(save(), kErrFileIo);
  } else {
    // A superuser writes anywhere: the save runs in a child that has given up its rights.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child switches its group and user IDs before the save and reports the result through its
    // exit code.
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      ::_exit(save() == kErrFileIo ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save did not fail as expected, 2: setuid failed";
  }
  // Owner rights on the folder are restored before the final check.
  fs::permissions(dir_.Path(), fs::perms::owner_all);
  EXPECT_EQ(FileText(path), oldBytes);
#endif
}

}  // namespace
}  // namespace vornex
