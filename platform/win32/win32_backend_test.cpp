// The Win32 backend against the machine it runs on (under Wine in the cross build). Files live
// in a folder of their own under the temporary folder, registry keys under
// HKCU\Software\VornexTest<n>; both are removed at the end. Global state that a test must use
// (PendingFileRenameOperations, a service, HKLM\SOFTWARE\Classes) is restored or removed.
#include "platform/win32/win32_api.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/win32/http_download.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_platform.h"

namespace vornex::win32 {
namespace {

// A path of the build machine as the test program sees it (Wine maps the host's root to Z:).
std::string ProgramPath(std::string path) {
  // Slashes become backslashes, and a path that starts at the host's root gets the Z: drive:
  // "/build/child.exe" becomes "Z:\build\child.exe", while "C:/x" becomes just "C:\x".
  std::replace(path.begin(), path.end(), '/', '\\');
  return path.rfind('\\', 0) == 0 ? "Z:" + path : path;
}

const std::string& ChildProgram() {
  // Computed once, on first use, from the path the build passes in VORNEX_TEST_CHILD.
  static const std::string path = ProgramPath(VORNEX_TEST_CHILD);
  return path;
}

const std::string& TreeTerminator() {
  // The process-tree terminator program, found through the same path mapping as the child program.
  static const std::string path = ProgramPath(VORNEX_PROCESS_TREE);
  return path;
}

// A program started by the test, ended when the test is done with it.
class Child {
 public:
  // The program is quoted on the command line so a path with spaces stays one argument; when
  // CreateProcessW fails, the Child keeps no handle and Pid() stays 0, which is what the tests
  // assert against.
  explicit Child(const std::string& program, const std::string& arguments) {
    std::wstring command = L"\"" + Widen(program) + L"\" " + Widen(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // No console at all: a hidden one would be a conhost process of its own, which can outlive
    // a child whose threads the test ends and keep ctest's output pipe open.
    if (::CreateProcessW(Widen(program).c_str(), command.data(), nullptr, nullptr, FALSE,
                         DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
      ::CloseHandle(info.hThread);
      // The thread handle is closed at once; only the process handle is kept, for waiting, reading
      // the exit code and terminating.
      process_.Reset(info.hProcess);
      pid_ = info.dwProcessId;
    }
  }
  ~Child() {
    // A child still running when the object leaves scope is ended with code 1, so a failed
    // assertion leaves no sleeping process behind.
    if (process_.Valid() && !Ended(0)) ::TerminateProcess(process_.Get(), 1);
  }
  uint32_t Pid() const { return pid_; }
  bool Ended(DWORD waitMs) const {
    // Waits up to waitMs for the process to end; 0 only polls.
    return ::WaitForSingleObject(process_.Get(), waitMs) == WAIT_OBJECT_0;
  }
  DWORD ExitCode() const {
    DWORD code = 0;
    ::GetExitCodeProcess(process_.Get(), &code);
    // Gives STILL_ACTIVE while the process runs, and 0 if the query fails.
    return code;
  }

 private:
  Handle process_;
  uint32_t pid_ = 0;
};

// Waits (bounded) until the condition holds; the condition's last answer.
template <class F>
bool Eventually(F&& condition) {
  // 200 tries 50 ms apart bound the wait to about ten seconds, and one last check runs after the
  // final sleep.
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    ::Sleep(50);
  }
  return condition();
}

// Wine's ntdll exports its version; Windows' does not.
bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool Running(uint32_t pid) {
  Handle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  // A process that cannot be opened counts as not running, as does one whose handle is already
  // signalled.
  return process.Valid() && ::WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

class Win32Backend : public ::testing::Test {
 protected:
  // Runs once for the whole suite: the suffix joins the process ID and the tick count, for example
  // "4120-987654", so concurrent or repeated runs get their own folder and key. The temporary path
  // already ends in a backslash, so the folder name is appended directly.
  static void SetUpTestSuite() {
    platform_ = MakeWin32Platform();
    wchar_t temp[MAX_PATH];
    DWORD n = ::GetTempPathW(MAX_PATH, temp);
    std::string unique =
        std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64());
    root_ = Narrow(std::wstring_view(temp, n)) + "vornex-test-" + unique;
    regKey_ = "Software\\VornexTest" + unique;
    // Every file test writes below this folder, so the suite stops here if it cannot be created.
    ASSERT_EQ(platform_->Files().CreateDirectory(root_), 0u);
  }
  static void TearDownTestSuite() {
    // Cleanup results are not checked; the platform is released only after it has removed the
    // folder.
    platform_->Files().ShellDeleteTree(root_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, Widen(regKey_).c_str());
    platform_.reset();
  }

  static os::Platform& P() { return *platform_; }
  static os::FileSystem& Files() { return platform_->Files(); }
  static os::Registry& Reg() { return platform_->Reg(); }
  // Joins a name below the suite's folder; the folder is shared by all tests, so each test uses
  // names of its own.
  static std::string Path(std::string_view name) { return root_ + "\\" + std::string(name); }
  static const std::string& Key() { return regKey_; }
  // A failed read becomes a test failure that names the path, and the test goes on with empty
  // content.
  static std::string Read(const std::string& path) {
    std::string content;
    EXPECT_EQ(Files().ReadFile(path, content), 0u) << path;
    return content;
  }
  static std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> names;
    // The callback returns true so that every match is collected.
    Files().Find(pattern, [&](const os::FindData& d) {
      names.push_back(d.name);
      return true;
    });
    return names;
  }

  // Shared by all tests of the suite and set only in SetUpTestSuite, so tests must not depend on
  // one another's leftovers.
  static inline std::shared_ptr<os::Platform> platform_;
  static inline std::string root_;
  static inline std::string regKey_;
};

// ---------------------------------------------------------------------------------------------
// Files

TEST_F(Win32Backend, PathsMatchWithoutRegardToCaseAndKeepTheirCase) {
  ASSERT_EQ(Files().CreateDirectory(Path("Case")), 0u);
  ASSERT_EQ(Files().WriteFile(Path("Case\\Mixed Name.TXT"), "abc", false), 0u);
  uint32_t attributes = 0;
  // Lookups with a different case reach the file written as "Mixed Name.TXT"; the test expects
  // case to be ignored by attributes, reading, length and search alike.
  EXPECT_EQ(Files().GetAttributes(Path("CASE\\mixed name.txt"), attributes), 0u);
  EXPECT_FALSE(attributes & os::kAttrDirectory);
  EXPECT_EQ(Read(Path("case\\MIXED NAME.txt")), "abc");
  uint64_t length = 0;
  EXPECT_EQ(Files().GetLength(Path("CASE\\MIXED NAME.TXT"), length), 0u);
  EXPECT_EQ(length, 3u);
  std::vector<os::FindData> found;
  EXPECT_EQ(Files().Find(Path("CASE\\MIXED*.TXT"),
                         [&](const os::FindData& d) {
                           found.push_back(d);
                           return true;
                         }),
            0u);
  ASSERT_EQ(found.size(), 1u);
  // Find reports the name as it was written, not as it was asked for.
  EXPECT_EQ(found[0].name, "Mixed Name.TXT");
  EXPECT_EQ(found[0].size, 3u);
  // Text beyond ASCII survives the trip through the wide API.
  ASSERT_EQ(Files().WriteFile(Path("Case\\Grüße €.txt"), "x", false), 0u);
  // Only the non-ASCII file starts with "Gr" in this folder, so the pattern must return exactly
  // its UTF-8 name.
  EXPECT_EQ(Names(Path("Case\\Gr*")), std::vector<std::string>{"Grüße €.txt"});
}

TEST_F(Win32Backend, ShortNamesOfLongNames) {
  ASSERT_EQ(Files().CreateDirectory(Path("Short")), 0u);
  ASSERT_EQ(Files().WriteFile(Path("Short\\A rather long file name.text"), "1", false), 0u);
  ASSERT_EQ(Files().WriteFile(Path("Short\\plain.txt"), "2", false), 0u);
  std::string longShort;
  // Starts as "unset" so that an empty result shows the file was found and had no short name,
  // rather than not being visited.
  std::string plainShort = "unset";
  Files().Find(Path("Short\\*"), [&](const os::FindData& d) {
    if (d.name == "A rather long file name.text") longShort = d.shortName;
    if (d.name == "plain.txt") plainShort = d.shortName;
    return true;
  });
  EXPECT_FALSE(longShort.empty());
  // An 8.3 name is at most 8 characters, a dot and 3 more: 12 in all.
  EXPECT_LE(longShort.size(), 12u);
  EXPECT_NE(longShort.find('~'), std::string::npos);
  // A name that already fits 8.3 has no short name of its own.
  EXPECT_EQ(plainShort, "");

  std::string shortPath;
  ASSERT_EQ(Files().GetShortPathName(Path("Short\\A rather long file name.text"), shortPath), 0u);
  // The parent folders may be shortened too, so only the final component of the short path is
  // compared.
  EXPECT_TRUE(EndsWithNoCase(shortPath, "\\" + longShort)) << shortPath;
  std::string longPath;
  // Expanding the short path must give back the original long path, compared without regard to
  // case.
  ASSERT_EQ(Files().GetLongPathName(shortPath, longPath), 0u);
  EXPECT_TRUE(EqualsNoCase(longPath, Path("Short\\A rather long file name.text"))) << longPath;
  EXPECT_EQ(Files().GetShortPathName(Path("Short\\missing.txt"), shortPath),
            os::kErrorFileNotFound);
}

TEST_F(Win32Backend, FindResultsAndDots) {
  ASSERT_EQ(Files().CreateDirectory(Path("Find")), 0u);
  ASSERT_EQ(Files().CreateDirectory(Path("Find\\sub")), 0u);
  ASSERT_EQ(Files().WriteFile(Path("Find\\a.txt"), "", false), 0u);
  ASSERT_EQ(Files().WriteFile(Path("Find\\b.dat"), "12345", false), 0u);

  std::vector<std::string> names = Names(Path("Find\\*"));
  std::sort(names.begin(), names.end());
  // A pattern inside a subfolder lists "." and ".." as well; the names are sorted because
  // enumeration order is not fixed.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", "b.dat", "sub"}));
  uint32_t subAttributes = 0;
  Files().FindKinds(Path("Find\\*"), [&](const os::FindData& d) {
    if (d.name == "sub") subAttributes = d.attributes;
    return true;
  });
  // The attributes FindKinds reports for "sub" must carry the directory bit.
  EXPECT_TRUE(subAttributes & os::kAttrDirectory);

  int visits = 0;
  // A false return stops the search: the first visit returns 1 < 2, true; the second returns 2 <
  // 2, false, so two visits occur and stopping early is still success.
  EXPECT_EQ(Files().Find(Path("Find\\*"), [&](const os::FindData&) { return ++visits < 2; }), 0u);
  EXPECT_EQ(visits, 2);
  // A pattern that matches nothing in an existing folder is FileNotFound; a pattern in a missing
  // folder is PathNotFound.
  EXPECT_EQ(Files().Find(Path("Find\\*.none"), [](const os::FindData&) { return true; }),
            os::kErrorFileNotFound);
  EXPECT_EQ(Files().Find(Path("Missing\\*"), [](const os::FindData&) { return true; }),
            os::kErrorPathNotFound);
  // A drive root lists no dots.
  for (const std::string& name : Names("C:\\*")) EXPECT_NE(name, ".");
}

TEST_F(Win32Backend, MoveCopyDeleteAndFolderErrors) {
  ASSERT_EQ(Files().CreateDirectory(Path("Ops")), 0u);
  ASSERT_EQ(Files().WriteFile(Path("Ops\\one"), "1", false), 0u);
  ASSERT_EQ(Files().WriteFile(Path("Ops\\two"), "2", false), 0u);
  // A move never overwrites an existing target; a copy overwrites only when failIfExists is false,
  // and the two report different codes.
  EXPECT_EQ(Files().MoveFile(Path("Ops\\one"), Path("Ops\\two")), os::kErrorAlreadyExists);
  EXPECT_EQ(Files().CopyFile(Path("Ops\\one"), Path("Ops\\two"), true), os::kErrorFileExists);
  EXPECT_EQ(Files().CopyFile(Path("Ops\\one"), Path("Ops\\two"), false), 0u);
  EXPECT_EQ(Read(Path("Ops\\two")), "1");
  EXPECT_EQ(Files().MoveFile(Path("Ops\\one"), Path("Ops\\three")), 0u);
  // "one" was moved to "three" just above, so deleting it finds nothing.
  EXPECT_EQ(Files().DeleteFile(Path("Ops\\one")), os::kErrorFileNotFound);
  EXPECT_EQ(Files().CreateDirectory(Path("Ops")), os::kErrorAlreadyExists);
  // "Ops" still holds "two" and "three", so removing it fails.
  EXPECT_EQ(Files().RemoveDirectory(Path("Ops")), os::kErrorDirNotEmpty);
  uint32_t attributes = 0;
  EXPECT_EQ(Files().GetAttributes(Path("Ops\\nothing"), attributes), os::kErrorFileNotFound);
  // A failed attribute query also sets the output to kInvalidAttributes.
  EXPECT_EQ(attributes, os::kInvalidAttributes);
  EXPECT_EQ(Files().GetAttributes(Path("Nowhere\\nothing"), attributes), os::kErrorPathNotFound);
  uint64_t length = 0;
  // Asking the length of a folder is refused with access denied rather than answered.
  EXPECT_EQ(Files().GetLength(Path("Ops"), length), os::kErrorAccessDenied);
  EXPECT_EQ(Files().SetAttributes(Path("Ops\\two"), os::kAttrReadOnly | os::kAttrHidden), 0u);
  EXPECT_EQ(Files().GetAttributes(Path("Ops\\two"), attributes), 0u);
  EXPECT_EQ(attributes & (os::kAttrReadOnly | os::kAttrHidden),
            os::kAttrReadOnly | os::kAttrHidden);
  // A read-only file cannot be deleted; it stays in the suite folder until teardown removes the
  // whole tree.
  EXPECT_EQ(Files().DeleteFile(Path("Ops\\two")), os::kErrorAccessDenied);
}

TEST_F(Win32Backend, ShellDeleteTreeRemovesEverythingBelowButFollowsNoLink) {
  ASSERT_EQ(Files().CreateDirectory(Path("Tree")), 0u);
  ASSERT_EQ(Files().CreateDirectory(Path("Tree\\a")), 0u);
  ASSERT_EQ(Files().CreateDirectory(Path("Tree\\a\\b")), 0u);
  ASSERT_EQ(Files().WriteFile(Path("Tree\\a\\b\\deep.txt"), "d", false), 0u);
  ASSERT_EQ(Files().WriteFile(Path("Tree\\locked.txt"), "r", false), 0u);
  // The read-only file checks that the tree deletion also removes files that a plain delete
  // refuses.
  ASSERT_EQ(Files().SetAttributes(Path("Tree\\locked.txt"), os::kAttrReadOnly), 0u);
  ASSERT_EQ(Files().CreateDirectory(Path("Outside")), 0u);
  ASSERT_EQ(Files().WriteFile(Path("Outside\\keep.txt"), "k", false), 0u);
  // Creating the link may fail without the needed privilege; the test runs either way, and the
  // message records whether a link existed.
  bool linked =
      ::CreateSymbolicLinkW(
          Widen(Path("Tree\\link")).c_str(), Widen(Path("Outside")).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;

  // With the link present, the deletion must remove the link itself and leave the folder it points
  // to untouched.
  EXPECT_EQ(Files().ShellDeleteTree(Path("Tree")), 0u);
  uint32_t attributes = 0;
  EXPECT_EQ(Files().GetAttributes(Path("Tree"), attributes), os::kErrorFileNotFound);
  EXPECT_EQ(Read(Path("Outside\\keep.txt")), "k")
      << "link was " << (linked ? "" : "not ") << "made";
  // Deleting a tree that is already gone reports FileNotFound.
  EXPECT_EQ(Files().ShellDeleteTree(Path("Tree")), os::kErrorFileNotFound);
  // A drive root is refused outright.
  EXPECT_EQ(Files().ShellDeleteTree("C:\\"), os::kErrorAccessDenied);
}

TEST_F(Win32Backend, ReadsWritesAndReplacesAtomically) {
  std::string path = Path("content.bin");
  std::string data(200000, '\0');
  // i * 7 taken modulo 256 goes through all 256 byte values, since 7 and 256 share no factor, so
  // zero bytes and high bytes both appear in the data.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  ASSERT_EQ(Files().WriteFile(path, data, false), 0u);
  // The append flag adds "tail" after the existing 200000 bytes.
  ASSERT_EQ(Files().WriteFile(path, "tail", true), 0u);
  EXPECT_EQ(Read(path), data + "tail");

  uint32_t error = 1;
  std::unique_ptr<os::FileReader> reader = Files().OpenRead(path, error);
  ASSERT_TRUE(reader);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(reader->Length(), data.size() + 4);
  std::string back;
  char buffer[65536];
  // Reads 64 KiB at a time until Read returns a value that is not positive.
  for (int64_t n; (n = reader->Read(buffer, sizeof buffer)) > 0;) back.append(buffer, n);
  EXPECT_EQ(back, data + "tail");
  // The reader is released before the next write so that its open handle cannot get in the way of
  // truncation or replacement.
  reader.reset();

  // A shorter write truncates; the atomic replacement leaves nothing beside the file.
  ASSERT_EQ(Files().WriteFile(path, "short", false), 0u);
  EXPECT_EQ(Read(path), "short");
  ASSERT_EQ(Files().WriteFileAtomic(path, "replaced"), 0u);
  EXPECT_EQ(Read(path), "replaced");
  ASSERT_EQ(Files().WriteFileAtomic(Path("fresh.bin"), "new"), 0u);
  EXPECT_EQ(Read(Path("fresh.bin")), "new");
  // The suite folder must hold no leftover *.tmp file after the atomic writes.
  EXPECT_EQ(Names(Path("*.tmp")), std::vector<std::string>{});
  ASSERT_EQ(Files().SetAttributes(Path("fresh.bin"), os::kAttrReadOnly), 0u);
  // Atomic replacement of a read-only file fails and leaves the old content in place.
  EXPECT_EQ(Files().WriteFileAtomic(Path("fresh.bin"), "no"), os::kErrorAccessDenied);
  EXPECT_EQ(Read(Path("fresh.bin")), "new");

  EXPECT_FALSE(Files().OpenRead(Path("missing.bin"), error));
  EXPECT_EQ(error, os::kErrorFileNotFound);
  // Opening a folder for reading fails with access denied and no reader.
  EXPECT_FALSE(Files().OpenRead(root_, error));
  EXPECT_EQ(error, os::kErrorAccessDenied);
}

TEST_F(Win32Backend, DeleteAtRestartLandsInPendingFileRenameOperations) {
  std::string path = Path("at-restart.txt");
  ASSERT_EQ(Files().WriteFile(path, "x", false), 0u);
  os::RegValue before;
  // The machine-wide value is saved before the test adds its own request to it.
  bool existed = Reg().QueryValue(os::kHkeyLocalMachine, os::kSessionManagerKey,
                                  os::kPendingFileRenameOperations, before) == 0;

  uint32_t error = Files().DeleteAtRestart(path);
  os::RegValue after;
  uint32_t read = Reg().QueryValue(os::kHkeyLocalMachine, os::kSessionManagerKey,
                                   os::kPendingFileRenameOperations, after);
  // The machine's own list goes back to what it was.
  if (existed) {
    // The value is restored or deleted before any assertion runs, so a failing ASSERT cannot leave
    // the test's request for the next restart.
    Reg().SetValue(os::kHkeyLocalMachine, os::kSessionManagerKey, os::kPendingFileRenameOperations,
                   before.type, before.data);
  } else {
    Reg().DeleteValue(os::kHkeyLocalMachine, os::kSessionManagerKey,
                      os::kPendingFileRenameOperations);
  }

  ASSERT_EQ(error, 0u);
  ASSERT_EQ(read, 0u);
  EXPECT_EQ(after.type, os::kRegMultiSz);
  // The value holds source and target pairs; a delete request is the native-prefixed path followed
  // by an empty target.
  std::vector<std::string> requests = os::DecodeMultiString(after.data);
  auto it = std::find_if(requests.begin(), requests.end(), [&](const std::string& r) {
    return EqualsNoCase(r, std::string(os::kNativePathPrefix) + path);
  });
  ASSERT_NE(it, requests.end()) << after.data;
  // Makes sure the target entry exists before it is read.
  ASSERT_NE(it + 1, requests.end());
  EXPECT_EQ(*(it + 1), "");
}

// ---------------------------------------------------------------------------------------------
// Registry

TEST_F(Win32Backend, RegistryValuesRoundTrip) {
  std::string key = Key() + "\\Values\\Deep";
  ASSERT_EQ(Reg().CreateKey(os::kHkeyCurrentUser, key), 0u);
  // The key was created in mixed case and is found under its upper-case spelling.
  EXPECT_TRUE(Reg().KeyExists(os::kHkeyCurrentUser, UCase(key)));
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
  };
  // Each case's bytes must come back unchanged: string data with and without a terminator, the
  // unnamed default value, a multi-string, and UTF-8 "Grüße €", which is 11 bytes plus the null,
  // 12 in all.
  const Case cases[] = {
      {"text", os::kRegSz, std::string("text\0", 5)},
      {"no terminator", os::kRegSz, "raw"},
      {"", os::kRegSz, std::string("default\0", 8)},
      {"expand", os::kRegExpandSz, std::string("%TEMP%\\x\0", 9)},
      {"multi", os::kRegMultiSz, std::string("one\0\0three\0\0", 12)},
      {"non-ASCII", os::kRegSz, std::string("Grüße €\0", 12)},
      {"dword", os::kRegDword, std::string("\x01\x02\x03\x04", 4)},
      {"qword", os::kRegQword, std::string("\x01\x00\x00\x00\x00\x00\x00\x80", 8)},
      {"binary", os::kRegBinary, std::string("\x00\xff\x00", 3)},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Reg().SetValue(os::kHkeyCurrentUser, key, c.name, c.type, c.data), 0u) << c.name;
    os::RegValue value;
    // Key and value name are both asked for in upper case to show that neither lookup depends on
    // case.
    ASSERT_EQ(Reg().QueryValue(os::kHkeyCurrentUser, UCase(key), UCase(c.name), value), 0u)
        << c.name;
    EXPECT_EQ(value.type, c.type) << c.name;
    EXPECT_EQ(value.data, c.data) << c.name;
  }
  os::RegValue value;
  EXPECT_EQ(Reg().QueryValue(os::kHkeyCurrentUser, key, "missing", value), os::kErrorFileNotFound);
  // SetValue does not create a missing key.
  EXPECT_EQ(Reg().SetValue(os::kHkeyCurrentUser, Key() + "\\NoSuchKey", "v", os::kRegSz, "x"),
            os::kErrorFileNotFound);
  EXPECT_FALSE(Reg().KeyExists(os::kHkeyCurrentUser, Key() + "\\NoSuchKey"));
  EXPECT_EQ(Reg().DeleteValue(os::kHkeyCurrentUser, key, "text"), 0u);
  EXPECT_EQ(Reg().DeleteValue(os::kHkeyCurrentUser, key, "text"), os::kErrorFileNotFound);
  // A root value outside the predefined keys is reported as an invalid handle.
  EXPECT_EQ(Reg().QueryValue(0x80000010u, "Software", "x", value), os::kErrorInvalidHandle);
}

TEST_F(Win32Backend, RegistryEnumerationOrdersAndKeyDeletion) {
  std::string key = Key() + "\\Order";
  for (const char* sub : {"b", "_under", "A", "c"}) {
    ASSERT_EQ(Reg().CreateKey(os::kHkeyCurrentUser, key + "\\" + sub), 0u);
  }
  // Sorted by upper case: '_' comes after the letters.
  std::vector<std::string> names;
  // Subkeys come back sorted rather than in creation order.
  ASSERT_EQ(Reg().EnumKeys(os::kHkeyCurrentUser, key, names), 0u);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c", "_under"}));

  for (const char* name : {"zeta", "alpha", "Mid"}) {
    // Each value is a DWORD of four zero bytes; only the order of the names is checked.
    ASSERT_EQ(Reg().SetValue(os::kHkeyCurrentUser, key, name, os::kRegDword, std::string(4, '\0')),
              0u);
  }
  std::vector<os::RegValue> values;
  ASSERT_EQ(Reg().EnumValues(os::kHkeyCurrentUser, key, values), 0u);
  std::vector<std::string> valueNames;
  for (const auto& v : values) valueNames.push_back(v.name);
  if (UnderWine()) {
    // Wine: the registry server keeps a key's values sorted by name and enumerates them so;
    // Windows enumerates them in creation order.
    EXPECT_EQ(valueNames, (std::vector<std::string>{"alpha", "Mid", "zeta"}));
  } else {
    EXPECT_EQ(valueNames, (std::vector<std::string>{"zeta", "alpha", "Mid"}));
  }

  EXPECT_EQ(Reg().EnumKeys(os::kHkeyCurrentUser, key + "\\missing", names), os::kErrorFileNotFound);
  // A key that still has subkeys ("b", "_under", "c") is refused rather than deleted recursively.
  EXPECT_EQ(Reg().DeleteKey(os::kHkeyCurrentUser, key), os::kErrorAccessDenied);
  EXPECT_EQ(Reg().DeleteKey(os::kHkeyCurrentUser, key + "\\A"), 0u);
  EXPECT_EQ(Reg().DeleteKey(os::kHkeyCurrentUser, key + "\\A"), os::kErrorFileNotFound);
  // An empty subkey would name the root key itself, and that deletion is refused.
  EXPECT_EQ(Reg().DeleteKey(os::kHkeyCurrentUser, ""), os::kErrorAccessDenied);
}

TEST_F(Win32Backend, ClassesRootIsTheMergedView) {
  // Key() is "Software\VornexTest<suffix>"; rfind finds "VornexTest" and adding 10 skips its
  // letters, so "Software\VornexTest12-34" gives "VornexTest12-34".
  std::string name = "VornexTest" + Key().substr(Key().rfind("VornexTest") + 10);
  std::string user = "Software\\Classes\\" + name;
  std::string machine = "SOFTWARE\\Classes\\" + name;
  ASSERT_EQ(Reg().CreateKey(os::kHkeyLocalMachine, machine + "\\MachineOnly"), 0u);
  ASSERT_EQ(
      Reg().SetValue(os::kHkeyLocalMachine, machine, "", os::kRegSz, std::string("machine\0", 8)),
      0u);
  // Checked before the user's key exists, when the merged view can only show the machine's key.
  bool machineOnlyFirst = Reg().KeyExists(os::kHkeyClassesRoot, name + "\\MachineOnly");
  ASSERT_EQ(Reg().CreateKey(os::kHkeyCurrentUser, user + "\\UserOnly"), 0u);
  ASSERT_EQ(Reg().SetValue(os::kHkeyCurrentUser, user, "", os::kRegSz, std::string("user\0", 5)),
            0u);

  os::RegValue value;
  uint32_t read = Reg().QueryValue(os::kHkeyClassesRoot, name, "", value);
  bool userOnly = Reg().KeyExists(os::kHkeyClassesRoot, name + "\\UserOnly");
  bool machineOnly = Reg().KeyExists(os::kHkeyClassesRoot, name + "\\MachineOnly");
  std::vector<std::string> names;
  Reg().EnumKeys(os::kHkeyClassesRoot, name, names);
  // A write through the view goes to the user's key, which exists.
  uint32_t written =
      Reg().SetValue(os::kHkeyClassesRoot, name, "written", os::kRegSz, std::string("w\0", 2));
  os::RegValue landed;
  bool inUser = Reg().QueryValue(os::kHkeyCurrentUser, user, "written", landed) == 0;
  bool inMachine = Reg().QueryValue(os::kHkeyLocalMachine, machine, "written", landed) == 0;
  ::RegDeleteTreeW(HKEY_CURRENT_USER, Widen(user).c_str());
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, Widen(machine).c_str());

  // Both trees were removed above before any assertion, so a failure cannot leave keys under HKLM.
  EXPECT_TRUE(machineOnlyFirst);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(read, 0u);
  if (UnderWine()) {
    // Wine: HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes alone; the user's classes under
    // HKCU\Software\Classes are not merged into it as Windows merges them.
    EXPECT_EQ(value.data, std::string("machine\0", 8));
    EXPECT_FALSE(userOnly);
    EXPECT_TRUE(machineOnly);
    EXPECT_EQ(names, std::vector<std::string>{"MachineOnly"});
    EXPECT_TRUE(inMachine);
    return;
  }
  EXPECT_TRUE(inUser);
  EXPECT_FALSE(inMachine);
  // Where the user and the machine both set the default value, the view shows the user's.
  EXPECT_EQ(value.data, std::string("user\0", 5));
  EXPECT_TRUE(userOnly);
  EXPECT_TRUE(machineOnly);
  // The subkeys of both sides appear together under the one name.
  EXPECT_EQ(names, (std::vector<std::string>{"MachineOnly", "UserOnly"}));
}

// ---------------------------------------------------------------------------------------------
// Processes, threads and the process-tree terminator

TEST_F(Win32Backend, ChildProcessInSnapshotWithModulesThenEnded) {
  Child child(ChildProgram(), "sleep");
  // A pid of 0 means the child could not be started at all.
  ASSERT_NE(child.Pid(), 0u);
  os::Processes& procs = P().Procs();
  EXPECT_EQ(procs.CurrentProcessId(), ::GetCurrentProcessId());

  std::vector<os::ProcessEntry> processes;
  ASSERT_EQ(procs.Snapshot(processes), 0u);
  auto entry = std::find_if(processes.begin(), processes.end(),
                            [&](const os::ProcessEntry& e) { return e.pid == child.Pid(); });
  ASSERT_NE(entry, processes.end());
  // The snapshot names the test process as the child's parent.
  EXPECT_EQ(entry->parentPid, ::GetCurrentProcessId());
  EXPECT_TRUE(EqualsNoCase(entry->exeName, "win32_test_child.exe")) << entry->exeName;
  EXPECT_GE(entry->threads, 1u);

  std::vector<os::ThreadEntry> threads;
  ASSERT_EQ(procs.ThreadSnapshot(threads), 0u);
  EXPECT_TRUE(std::any_of(threads.begin(), threads.end(),
                          [&](const os::ThreadEntry& t) { return t.ownerPid == child.Pid(); }));

  std::vector<std::string> modules;
  // Right after start the loader may not have mapped every module yet, so the list is read again
  // until kernel32 appears.
  EXPECT_TRUE(Eventually([&] {
    return procs.GetModules(child.Pid(), modules) == 0 &&
           std::any_of(modules.begin(), modules.end(),
                       [](const std::string& m) { return EndsWithNoCase(m, "\\kernel32.dll"); });
  }));
  ASSERT_FALSE(modules.empty());
  // The first module is the child's executable, at the same path the test started it from.
  EXPECT_TRUE(EqualsNoCase(modules[0], ChildProgram())) << modules[0];

  uint32_t exitCode = 0;
  EXPECT_EQ(procs.GetExitCode(child.Pid(), exitCode), 0u);
  // A running process reports STILL_ACTIVE as its exit code.
  EXPECT_EQ(exitCode, STILL_ACTIVE);
  // The code given to Terminate becomes the process's exit code, read back through the Child's own
  // handle.
  EXPECT_EQ(procs.Terminate(child.Pid(), 7), 0u);
  EXPECT_TRUE(child.Ended(5000));
  EXPECT_EQ(child.ExitCode(), 7u);

  // An ID no process has.
  EXPECT_EQ(procs.OpenProcess(0xFFFFFFF0u, os::kProcessTerminate), os::kErrorInvalidParameter);
  EXPECT_EQ(procs.GetModules(0xFFFFFFF0u, modules), os::kErrorInvalidParameter);
  EXPECT_EQ(procs.SuspendThread(0xFFFFFFF0u), os::kErrorInvalidParameter);
}

TEST_F(Win32Backend, ThreadsSuspendedAndEndedEndTheProcess) {
  Child child(ChildProgram(), "sleep");
  ASSERT_NE(child.Pid(), 0u);
  os::Processes& procs = P().Procs();
  std::vector<os::ThreadEntry> threads;
  ASSERT_EQ(procs.ThreadSnapshot(threads), 0u);
  std::vector<uint32_t> own;
  for (const auto& t : threads) {
    if (t.ownerPid == child.Pid()) own.push_back(t.tid);
  }
  ASSERT_FALSE(own.empty());
  // Suspending every thread the child has leaves the process alive.
  for (uint32_t tid : own) EXPECT_EQ(procs.SuspendThread(tid), 0u);
  EXPECT_FALSE(child.Ended(0));
  // Threads the process may have started meanwhile go as well.
  EXPECT_TRUE(Eventually([&] {
    // Each try takes a fresh snapshot and ends every thread the child owns; ending its last thread
    // ends the process, whose exit code is then that thread's code, 3.
    procs.ThreadSnapshot(threads);
    for (const auto& t : threads) {
      if (t.ownerPid == child.Pid()) procs.TerminateThread(t.tid, 3);
    }
    return child.Ended(0);
  }));
  EXPECT_EQ(child.ExitCode(), 3u);
}

TEST_F(Win32Backend, ProcessTreeTerminatorEndsATwoLevelTree) {
  Child parent(ChildProgram(), "tree");
  ASSERT_NE(parent.Pid(), 0u);
  os::Processes& procs = P().Procs();
  uint32_t grandchild = 0;
  // The "tree" child starts its own child only after launch, so the snapshot is taken again until
  // a process names the parent as its parent.
  ASSERT_TRUE(Eventually([&] {
    std::vector<os::ProcessEntry> processes;
    procs.Snapshot(processes);
    for (const auto& e : processes) {
      if (e.parentPid == parent.Pid()) grandchild = e.pid;
    }
    return grandchild != 0;
  }));

  // The terminator takes the root's process ID as decimal text.
  Child terminator(TreeTerminator(), std::to_string(parent.Pid()));
  ASSERT_TRUE(terminator.Ended(30000));
  EXPECT_EQ(terminator.ExitCode(), 0u);
  EXPECT_TRUE(parent.Ended(5000));
  // The grandchild is checked by its ID, since the test holds no handle to it.
  EXPECT_TRUE(Eventually([&] { return !Running(grandchild); }));

  // It never ends its caller, and it refuses a malformed argument.
  Child caller(TreeTerminator(), std::to_string(::GetCurrentProcessId()));
  ASSERT_TRUE(caller.Ended(30000));
  // Asked to end the process that started it, the terminator ends with a nonzero code.
  EXPECT_NE(caller.ExitCode(), 0u);
  Child malformed(TreeTerminator(), "12abc");
  ASSERT_TRUE(malformed.Ended(30000));
  // An argument that is not a plain number is refused with exit code 2.
  EXPECT_EQ(malformed.ExitCode(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Services

TEST_F(Win32Backend, ServiceCreatedStartedStoppedAndRemoved) {
  // The name includes the process ID, so concurrent test runs register different services.
  std::string name = "VornexTest" + std::to_string(::GetCurrentProcessId());
  os::Services& svc = P().Svc();
  // Before the service exists, ServiceState gives the empty string and StopService reports a
  // missing service.
  EXPECT_EQ(svc.ServiceState(name), "");
  EXPECT_EQ(svc.StopService(name), os::kErrorServiceDoesNotExist);

  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_TRUE(manager);
  // The service runs the child program in service mode under the same name it is registered with;
  // the path is quoted because it may contain spaces.
  std::wstring binary = L"\"" + Widen(ChildProgram()) + L"\" service " + Widen(name);
  SC_HANDLE service =
      ::CreateServiceW(manager, Widen(name).c_str(), Widen(name).c_str(), SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                       binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(service) << ::GetLastError();

  EXPECT_EQ(svc.ServiceState(name), "stopped");
  // Stopping a service that was never started reports that it is not active.
  EXPECT_EQ(svc.StopService(name), os::kErrorServiceNotActive);
  bool started = ::StartServiceW(service, 0, nullptr) != 0;
  EXPECT_TRUE(started) << ::GetLastError();
  if (started) {
    // StartServiceW can return before the service reports running, so the state is polled until it
    // does.
    EXPECT_TRUE(Eventually([&] {
      SERVICE_STATUS status{};
      return ::QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
    }));
    EXPECT_EQ(svc.ServiceState(name), "running");
    // StopService returns only after the service reports stopped, so the next query already sees
    // "stopped".
    EXPECT_EQ(svc.StopService(name), 0u);
    EXPECT_EQ(svc.ServiceState(name), "stopped");
  }

  EXPECT_TRUE(::DeleteService(service));
  ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  // Removal takes effect after the last handle is closed, so the test waits until the name no
  // longer resolves.
  EXPECT_TRUE(Eventually([&] { return svc.ServiceState(name).empty(); }));
}

// ---------------------------------------------------------------------------------------------
// Shell

TEST_F(Win32Backend, ShellFoldersEnvironmentVersionDrivesAndToken) {
  os::Shell& sh = P().Sh();
  wchar_t windows[MAX_PATH];
  ::GetWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_TRUE(EqualsNoCase(sh.GetFolderPath(0x24), Narrow(windows)));  // CSIDL_WINDOWS
  wchar_t system[MAX_PATH];
  ::GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_TRUE(EqualsNoCase(sh.GetFolderPath(0x25), Narrow(system)));  // CSIDL_SYSTEM
  EXPECT_FALSE(sh.GetFolderPath(0x1A).empty());                       // CSIDL_APPDATA
  // A folder ID for which the shell returns no existing folder gives the empty string.
  EXPECT_EQ(sh.GetFolderPath(0x7F), "");

  ::SetEnvironmentVariableW(L"VORNEX_TEST_VALUE", Widen("wert ü").c_str());
  // The name is asked in lower case and matched regardless of case; the non-ASCII value arrives as
  // UTF-8.
  EXPECT_EQ(sh.GetEnvironment("vornex_test_value"), std::optional<std::string>("wert ü"));
  // An unset variable gives no value at all, unlike a variable set to empty text.
  EXPECT_EQ(sh.GetEnvironment("VORNEX_TEST_UNSET"), std::nullopt);

  os::OsVersion version = sh.GetVersion();
  EXPECT_GE(version.major, 5u);
  EXPECT_GT(version.build, 0u);
  // Platform ID 2 is the NT family.
  EXPECT_EQ(version.platformId, 2u);

  std::vector<std::string> drives = sh.LogicalDrives();
  EXPECT_NE(std::find(drives.begin(), drives.end(), "C:\\"), drives.end());
  // The roots come back in the order of their drive letters.
  EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end()));
  EXPECT_EQ(sh.DriveType("C:\\"), os::kDriveFixed);

  std::vector<std::string> sids;
  ASSERT_EQ(sh.TokenGroups(sids), 0u);
  ASSERT_FALSE(sids.empty());
  for (const auto& sid : sids) EXPECT_EQ(sid.rfind("S-1-", 0), 0u) << sid;

  // The engine's file is the module that holds the backend: here the test program.
  wchar_t self[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string selfPath = Narrow(std::wstring_view(self, n));
  // Folder, separator and file name together give the full path of the module that holds the
  // backend.
  EXPECT_EQ(sh.EngineFolder() + "\\" + sh.EngineFileName(), selfPath);
  EXPECT_TRUE(EqualsNoCase(sh.EngineFileName(), "win32_backend_test.exe"));

  // A result above 32 means the program was started; the child run with "exit" ends at once.
  EXPECT_GT(sh.ShellExecute("open", ChildProgram(), "exit", "", SW_HIDE), 32u);
  // A missing program gives a result of 32 or below.
  EXPECT_LE(sh.ShellExecute("open", Path("no-such-program.exe"), "", "", SW_HIDE), 32u);
}

// ---------------------------------------------------------------------------------------------
// Automation objects

class Recorder : public os::AutomationObject {
 public:
  Variant Invoke(std::string_view method, std::vector<Variant>&) override {
    // Answers each call with the name of the method, so the test can see which object served it.
    return Variant(std::string(method));
  }
};

TEST_F(Win32Backend, ObjectsByNameFromRegisteredFactoriesThenCom) {
  os::Shell& sh = P().Sh();
  // The factory is found under a name spelled in a different case.
  sh.RegisterClass("Vornex.Recorder", [] { return std::make_shared<Recorder>(); });
  auto recorder = sh.CreateObject("VORNEX.recorder");
  ASSERT_TRUE(recorder);
  std::vector<Variant> none;
  EXPECT_EQ(recorder->Invoke("Hello", none), Variant("Hello"));
  // A name with no factory and no COM class gives a null object.
  EXPECT_EQ(sh.CreateObject("Vornex.NoSuchClass"), nullptr);

  // A name without a registered factory falls through to COM.
  auto dictionary = sh.CreateObject("Scripting.Dictionary");
  ASSERT_TRUE(dictionary);
  std::vector<Variant> add{Variant("key"), Variant(int32_t{5})};
  dictionary->Invoke("Add", add);
  Date when = Date::FromParts(2026, 12, 13, 9, 30, 0);
  std::vector<Variant> addDate{Variant("when"), Variant(when)};
  dictionary->Invoke("Add", addDate);
  std::vector<Variant> key{Variant("KEY")};
  EXPECT_EQ(dictionary->Invoke("Exists", key), Variant(false));  // binary compare by default
  key = {Variant("key")};
  EXPECT_EQ(dictionary->Invoke("Exists", key), Variant(true));
  EXPECT_EQ(dictionary->Invoke("Item", key), Variant(int32_t{5}));
  std::vector<Variant> whenKey{Variant("when")};
  // A date stored in the dictionary comes back equal after the trip through COM.
  EXPECT_EQ(dictionary->Invoke("Item", whenKey), Variant(when));
  EXPECT_EQ(dictionary->Invoke("Count", none), Variant(int32_t{2}));

  try {
    // A method the object does not have raises an EngineError rather than returning a value.
    dictionary->Invoke("NoSuchMethod", none);
    ADD_FAILURE() << "no error raised";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Number(), 438);
  }
  try {
    // Adding "key" a second time makes the dictionary refuse the duplicate, which arrives as the
    // engine's duplicate-key error with a description.
    dictionary->Invoke("Add", add);
    ADD_FAILURE() << "no error raised";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Number(), kErrDuplicateKey) << e.Description();
    EXPECT_FALSE(e.Description().empty());
  }
}

// A COM class of the test's own, registered in this process under a programmatic name:
// Concat(a, b) gives a & b, Bump(x) adds one to x through its reference, Same(v) gives v back.
const CLSID kTestClsid = {
    0x5f1c2d3e, 0x4b5a, 0x4c6d, {0x9e, 0x8f, 0x70, 0x61, 0x52, 0x43, 0x34, 0x25}};

// COM objects are released through Release, never deleted through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
class TestDispatch final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Only IUnknown and IDispatch are served; each pointer handed out adds a reference that the
    // caller must release.
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    // The object deletes itself when the last reference is released.
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    static const wchar_t* const kNames[] = {L"Concat", L"Bump", L"Same"};
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (int k = 0; k < 3; ++k) {
        // Names match without regard to case, and the DISPIDs follow kNames: Concat 1, Bump 2,
        // Same 3.
        if (_wcsicmp(names[i], kNames[k]) == 0) ids[i] = k + 1;
      }
      // The first unknown name ends the lookup, leaving the IDs after it unset.
      if (ids[i] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    // Arguments come last to first.
    auto arg = [&](UINT i) -> VARIANT& {
      // rgvarg holds arguments last to first, so with two arguments arg(0) is rgvarg[1]; a
      // by-reference variant is followed so that Bump writes into the caller's variant.
      VARIANT& v = params->rgvarg[params->cArgs - 1 - i];
      return v.vt == (VT_BYREF | VT_VARIANT) ? *v.pvarVal : v;
    };
    switch (id) {
      case 1: {
        if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        VARIANT a, b;
        ::VariantInit(&a);
        ::VariantInit(&b);
        ::VariantChangeType(&a, &arg(0), 0, VT_BSTR);
        ::VariantChangeType(&b, &arg(1), 0, VT_BSTR);
        // Both arguments are turned into text and joined: "first " and 2 give "first 2".
        std::wstring text = std::wstring(a.bstrVal) + b.bstrVal;
        ::VariantClear(&a);
        ::VariantClear(&b);
        result->vt = VT_BSTR;
        result->bstrVal = ::SysAllocString(text.c_str());
        return S_OK;
      }
      case 2: {
        if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        VARIANT& x = arg(0);
        if (x.vt != VT_I4) return DISP_E_TYPEMISMATCH;
        // The change reaches the caller only because the argument came by reference.
        x.lVal += 1;
        return S_OK;
      }
      case 3:
        if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        // Same gives back a copy of its argument, and VariantCopy's result is the call's result.
        return ::VariantCopy(result, &arg(0));
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  // The count starts at 1 for the reference the creator holds.
  ULONG refs_ = 1;
};

class TestFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is a static object, so fixed counts stand in for reference counting and it is
  // never deleted.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new TestDispatch;
    // QueryInterface adds the caller's reference; Release then drops the creator's, leaving
    // exactly one, or deletes the object when the interface was refused.
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};
#pragma GCC diagnostic pop

TEST_F(Win32Backend, ComCallsPassArgumentsInOrderAndWriteReferencesBack) {
  // COM must be set up on this thread before a class object can be registered and created.
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  // Static so that it outlives its registration with COM.
  static TestFactory factory;
  DWORD cookie = 0;
  // The registration lets creation by class ID in this process reach the factory without a server
  // on disk.
  ASSERT_EQ(::CoRegisterClassObject(kTestClsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
            S_OK);
  std::string progId = "VornexTest.Calls" + std::to_string(::GetCurrentProcessId());
  wchar_t clsid[64];
  ::StringFromGUID2(kTestClsid, clsid, 64);
  // The class ID is stored as REG_SZ data with its terminator.
  std::string clsidText = Narrow(clsid) + std::string(1, '\0');
  Reg().CreateKey(os::kHkeyClassesRoot, progId + "\\CLSID");
  // The ProgID's CLSID key maps the programmatic name to the registered class.
  Reg().SetValue(os::kHkeyClassesRoot, progId + "\\CLSID", "", os::kRegSz, clsidText);
  {
    // The object lives in an inner scope so it is released before the class is revoked and COM is
    // shut down.
    auto object = P().Sh().CreateObject(progId);
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, Widen(progId).c_str());
    ASSERT_TRUE(object);
    std::vector<Variant> args{Variant("first "), Variant(int32_t{2})};
    // "concat" in lower case reaches Concat, and the arguments arrive in order: "first " then 2.
    EXPECT_EQ(object->Invoke("concat", args), Variant("first 2"));
    args = {Variant(int32_t{41})};
    // Bump returns nothing and writes 42 back into the caller's argument.
    EXPECT_EQ(object->Invoke("Bump", args), Variant());
    EXPECT_EQ(args[0], Variant(int32_t{41 + 1}));

    const Variant kinds[] = {Variant(),
                             Variant("Grüße"),
                             Variant(int16_t{-3}),
                             Variant(int32_t{70000}),
                             Variant(2.5),
                             Variant(true),
                             Variant(Date::FromParts(2026, 12, 13, 8, 0, 0))};
    // Each kind of value, from empty through date, must survive the trip out and back unchanged.
    for (const Variant& kind : kinds) {
      args = {kind};
      EXPECT_EQ(object->Invoke("Same", args), kind) << KindName(kind.Kind());
    }
    // An object goes out as itself and comes back usable.
    args = {Variant(object)};
    // The object passed out as an argument comes back as a usable object.
    Variant same = object->Invoke("Same", args);
    auto back = same.As<os::AutomationObject>();
    ASSERT_TRUE(back);
    args = {Variant("a"), Variant("b")};
    EXPECT_EQ(back->Invoke("Concat", args), Variant("ab"));

    args = {};
    try {
      object->Invoke("Concat", args);
      ADD_FAILURE() << "no error raised";
    } catch (const EngineError& e) {
      // A wrong argument count, which the object refuses with DISP_E_BADPARAMCOUNT, arrives as
      // engine error 450.
      EXPECT_EQ(e.Number(), 450);
    }
  }
  ::CoRevokeClassObject(cookie);
  ::CoUninitialize();
}

// ---------------------------------------------------------------------------------------------
// Downloads

TEST_F(Win32Backend, DownloadsRefuseLocalFilesExceptFromTheOperatorSource) {
  std::string source = Path("source file.kvd");
  ASSERT_EQ(Files().WriteFile(source, "definitions", false), 0u);
  std::string url = "file:///" + source;
  std::replace(url.begin(), url.end(), '\\', '/');
  std::string target = Path("downloaded.kvd");
  os::Network& net = P().Net();

  // A plain download refuses a local file and creates no target.
  EXPECT_EQ(net.Download(url, target), os::kErrorNotSupported);
  uint32_t attributes = 0;
  EXPECT_EQ(Files().GetAttributes(target, attributes), os::kErrorFileNotFound);

  // The operator-source download accepts the same local URL and copies the file.
  ASSERT_EQ(net.DownloadFromOperatorSource(url, target), 0u);
  EXPECT_EQ(Read(target), "definitions");
  // A failed operator-source download leaves the existing target unchanged.
  EXPECT_NE(net.DownloadFromOperatorSource("file:///" + Path("missing.kvd"), target), 0u);
  EXPECT_EQ(Read(target), "definitions");

  // Nothing listens on port 1 of the loopback address: the download fails and leaves nothing.
  std::string failed = Path("failed.kvd");
  EXPECT_NE(net.Download("http://127.0.0.1:1/file.kvd", failed), 0u);
  EXPECT_EQ(Files().GetAttributes(failed, attributes), os::kErrorFileNotFound);
  // No partial or temporary file named after the target is left behind.
  EXPECT_EQ(Names(Path("failed.kvd*")), std::vector<std::string>{});
  // DownloadToHostFile refuses a scheme other than those it handles.
  EXPECT_EQ(DownloadToHostFile("ftp://127.0.0.1/x", Widen(failed)), os::kErrorNotSupported);
}

// A web server on the loopback address that answers each connection with the next canned
// answer, then closes it. It waits at most a few seconds for each connection.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<std::string> answers) {
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    // The address is zeroed, so the port is 0 and the system picks a free one, read back through
    // getsockname.
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // The answers move into the thread, which serves one answer per connection in the order given.
    thread_ = std::thread([this, answers = std::move(answers)] {
      for (const std::string& answer : answers) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(listener_, &ready);
        timeval wait{10, 0};
        // Waits at most ten seconds for a connection and stops serving when none comes, so the
        // destructor's join cannot hang.
        if (::select(0, &ready, nullptr, nullptr, &wait) != 1) return;
        SOCKET client = ::accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        std::string request;
        char buffer[4096];
        // Reads only up to the end of the request headers; anything after them is ignored.
        while (request.find("\r\n\r\n") == std::string::npos) {
          int n = ::recv(client, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, n);
        }
        ::send(client, answer.data(), static_cast<int>(answer.size()), 0);
        ::shutdown(client, SD_BOTH);
        ::closesocket(client);
      }
    });
  }
  ~LoopbackServer() {
    // Waits until every answer is served or a connection wait has timed out.
    thread_.join();
    ::closesocket(listener_);
    ::WSACleanup();
  }
  std::string Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(Win32Backend, WebDownloadReplacesTheFileOnlyOnACompleteSuccess) {
  // The five answers are taken in order by five connections: the first three downloads use one
  // each, and the redirected download uses the last two.
  LoopbackServer server({
      "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\ncontent",
      "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone",
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\ncut short",
      "HTTP/1.1 302 Found\r\nLocation: /moved.kvd\r\nContent-Length: 0\r\n"
      "Connection: close\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved",
  });
  std::string target = Path("web.kvd");
  os::Network& net = P().Net();
  ASSERT_EQ(net.Download(server.Url("/web.kvd"), target), 0u);
  EXPECT_EQ(Read(target), "content");
  // A 404 answer is reported as file not found and leaves the earlier content in place.
  EXPECT_EQ(net.Download(server.Url("/missing.kvd"), target), os::kErrorFileNotFound);
  EXPECT_EQ(Read(target), "content");
  // The answer promises 100 bytes but sends 9, so the download counts as failed and the old file
  // stays.
  EXPECT_NE(net.Download(server.Url("/cut.kvd"), target), 0u);
  EXPECT_EQ(Read(target), "content");
  // The failed downloads leave no second file beside the target.
  EXPECT_EQ(Names(Path("web.kvd*")), std::vector<std::string>{"web.kvd"});
  // A redirect within http is followed.
  EXPECT_EQ(net.Download(server.Url("/old.kvd"), target), 0u);
  // The 302 answer leads to /moved.kvd, whose body replaces the file.
  EXPECT_EQ(Read(target), "moved");
}

}  // namespace
}  // namespace vornex::win32
