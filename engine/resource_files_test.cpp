// The carried program files: installed where missing, never replaced, and the MD5 library that
// is installed answers as the engine's own digest does.
#include "engine/resource_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "engine/engine_test_fixture.h"
#include "engine/manager.h"
#include "engine/shared_library_test_util.h"
#include "platform/emulated/file_system.h"
#include "platform/md5.h"

namespace vornex {
namespace {

using testing::EngineTest;

// The system folder that SetUp gives the machine; kLibraryPath is this folder, a backslash and
// kMD5LibraryFileName, which is where the tests expect the library to be installed.
constexpr char kSystemFolder[] = "C:\\WINDOWS\\system32";
constexpr char kLibraryPath[] = "C:\\WINDOWS\\system32\\kvmd5query.dll";

// Each case starts on an emulated machine that has a system folder and no carried file yet; the
// failure case reopens a machine without that folder.
class ResourceFilesTest : public EngineTest {
 protected:
  void SetUp() override {
    auto builder = Builder();
    builder.Folder(kSystemFolder);
    Open(builder);
  }

  // A failed read marks the test failed but lets it go on, and the returned "" then fails the
  // comparison that follows.
  std::string Read(std::string_view path) {
    std::string content;
    EXPECT_EQ(machine_->Files().ReadFile(path, content), os::kErrorSuccess) << path;
    return content;
  }
  // The host path is needed where the host's own file calls or loader must reach the file; an
  // empty path when the emulated path has none.
  std::filesystem::path Host(std::string_view path) {
    auto host = machine_->FileSystem().HostPath(path);
    EXPECT_TRUE(host.has_value()) << path;
    return host.value_or(std::filesystem::path());
  }
  // The registered bytes of a carried file, or "" together with a failure when no resource has
  // that name.
  static std::string_view Carried(std::string_view name) {
    std::string_view data;
    EXPECT_TRUE(modResourceFiles::FindResource(name, data)) << name;
    return data;
  }
  // Matches failures in the form the header promises: one log line that names both the module and
  // the procedure.
  bool Logged(std::string_view procedure) {
    for (const auto& line : ErrorLogLines()) {
      if (Contains(line, "modResourceFiles") && Contains(line, procedure)) return true;
    }
    return false;
  }
};

TEST_F(ResourceFilesTest, InititalizeWritesTheMissingLibraryByteForByte) {
  EXPECT_FALSE(modResourceFiles::IsFilekvmd5queryDLLInstalled());
  Manager().Inititalize();
  EXPECT_TRUE(modResourceFiles::IsFilekvmd5queryDLLInstalled());
  std::string_view carried = Carried(modResourceFiles::kMD5LibraryResource);
  // More than four bytes, so the magic checks below compare whole prefixes.
  ASSERT_GT(carried.size(), 4u);
#ifdef _WIN32
  // The carried library must be a native image for the host, because the last case loads it.
  EXPECT_EQ(carried.substr(0, 2), "MZ");  // a PE image
#else
  EXPECT_EQ(carried.substr(0, 4),
            "\x7f"
            "ELF");
#endif
  EXPECT_EQ(Read(kLibraryPath), carried);
  EXPECT_TRUE(ErrorLogLines().empty());
}

TEST_F(ResourceFilesTest, PresentFilesAreNeverReplaced) {
  machine_->Files().WriteFile(kLibraryPath, "an older library", false);
  const std::string cleaner = EnginePath(modResourceFiles::kCleanerFileName);
  machine_->Files().WriteFile(cleaner, "an older cleaner", false);
  // Stamps set 48 hours back make any rewrite show, even one with the same content.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(Host(kLibraryPath), old);
  std::filesystem::last_write_time(Host(cleaner), old);
  // The stamps as the host keeps them (the C runtime of a Windows build sets whole seconds).
  const auto libraryTime = std::filesystem::last_write_time(Host(kLibraryPath));
  const auto cleanerTime = std::filesystem::last_write_time(Host(cleaner));
  // Guards that the host took the old stamp; without it, an unchanged stamp would prove nothing.
  ASSERT_LT(libraryTime, std::filesystem::file_time_type::clock::now() - std::chrono::hours(47));

  // Three separate routes that could write the files: start-up, the cleaner install and a direct
  // extraction.
  Manager().Inititalize();
  modResourceFiles::InstallFilekvASCleanerEXE();
  modResourceFiles::ExtractResourceFile(modResourceFiles::kMD5LibraryResource, kLibraryPath);

  EXPECT_EQ(Read(kLibraryPath), "an older library");
  EXPECT_EQ(Read(cleaner), "an older cleaner");
  EXPECT_EQ(std::filesystem::last_write_time(Host(kLibraryPath)), libraryTime);
  EXPECT_EQ(std::filesystem::last_write_time(Host(cleaner)), cleanerTime);
  EXPECT_TRUE(ErrorLogLines().empty());
}

TEST_F(ResourceFilesTest, CleanerCountsAsInstalledOnlyInTheEngineFolder) {
  const std::string elsewhere =
      std::string(kSystemFolder) + "\\" + std::string(modResourceFiles::kCleanerFileName);
  // A file with the cleaner's name, but in the system folder instead of the engine folder.
  machine_->Files().WriteFile(elsewhere, "MZ", false);
  EXPECT_FALSE(modResourceFiles::IsFilekvASCleanerEXEInstalled());
  modResourceFiles::InstallFilekvASCleanerEXE();
  EXPECT_TRUE(modResourceFiles::IsFilekvASCleanerEXEInstalled());
  EXPECT_EQ(ReadEngineFile(modResourceFiles::kCleanerFileName),
            Carried(modResourceFiles::kCleanerResource));
  // The copy in the other folder is left as it was.
  EXPECT_EQ(Read(elsewhere), "MZ");
}

TEST_F(ResourceFilesTest, FailuresAreLoggedLeaveNoFileAndTheCallerGoesOn) {
  // A resource the program does not carry.
  modResourceFiles::ExtractResourceFile("NOSUCHRESOURCE", EnginePath("nothing.bin"));
  EXPECT_FALSE(EngineFileExists("nothing.bin"));
  EXPECT_TRUE(Logged("ExtractResourceFile"));

  // A machine without a system folder: the library cannot go anywhere, the engine still starts.
  auto builder = Builder();
  // The builder adds no folder, so this machine has no system folder for the library.
  Open(builder);
  Manager manager;
  manager.Inititalize();
  EXPECT_FALSE(modResourceFiles::IsFilekvmd5queryDLLInstalled());
  EXPECT_TRUE(Logged("InstallFilekvmd5queryDLL"));
  // The failure is only logged, and initialization still completes.
  EXPECT_TRUE(manager.IsInititalized());
}

// The installed library, loaded as other programs load it, digests files and texts exactly as
// the engine's modMD5 does.
TEST_F(ResourceFilesTest, InstalledLibraryExportsMatchTheEngineDigest) {
  modResourceFiles::InstallFilekvmd5queryDLL();
  // The host path is used because the host loader opens the file directly.
  testing::SharedLibrary library(Host(kLibraryPath));
  ASSERT_TRUE(library.Loaded()) << library.Error();
  using FileFn = void (*)(const char*, char*);
  using StringFn = void (*)(const char*, char*);
  using StringFixFn = void (*)(const char*, uint32_t, char*);
  auto mdFile = library.Export<FileFn>("MDFile");
  auto mdString = library.Export<StringFn>("MDString");
  auto mdStringFix = library.Export<StringFixFn>("MDStringFix");
  ASSERT_NE(mdFile, nullptr);
  ASSERT_NE(mdString, nullptr);
  ASSERT_NE(mdStringFix, nullptr);
  // Passes a kMD5DigestLength buffer of spaces as the last argument and returns what the export
  // leaves in it; for example, call(mdString, "abc") gives the 32-character text below.
  auto call = [](auto fn, auto... args) {
    std::string digest(kMD5DigestLength, ' ');
    fn(args..., digest.data());
    return digest;
  };

  // The length 18 counts 17 written bytes plus the literal's closing NUL, and the length-taking
  // constructor keeps the embedded NUL that a C string would cut off.
  const std::string bytes("binary\0content\r\n\xff", 18);
  machine_->Files().WriteFile("C:\\data.bin", bytes, false);
  machine_->Files().WriteFile("C:\\abc.txt", "abc", false);
  machine_->Files().WriteFile("C:\\empty.txt", "", false);
  // The library opens host paths, while modMD5 opens the same file through its emulated path.
  EXPECT_EQ(call(mdFile, Host("C:\\data.bin").string().c_str()), modMD5::MD5File("C:\\data.bin"));
  // The well-known digest of empty input.
  EXPECT_EQ(call(mdFile, Host("C:\\empty.txt").string().c_str()),
            "d41d8cd98f00b204e9800998ecf8427e");
  // A path that does not exist gives the kMD5FileNotFound text instead of a digest.
  EXPECT_EQ(call(mdFile, (Host("C:\\data.bin").string() + ".missing").c_str()),
            std::string(kMD5FileNotFound));
  EXPECT_EQ(call(mdString, "abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(call(mdString, "abc"), modMD5::MD5File("C:\\abc.txt"));
  // MDStringFix is given an explicit length, so bytes after the embedded NUL still count toward
  // the digest.
  EXPECT_EQ(call(mdStringFix, bytes.data(), static_cast<uint32_t>(bytes.size())),
            modMD5::MD5File("C:\\data.bin"));
}

}  // namespace
}  // namespace vornex
