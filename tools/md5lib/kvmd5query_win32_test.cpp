// The MD5 library as other programs load it on Windows: exactly three undecorated exports, each
// filling a 32-character buffer and nothing beyond it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

using FileFn = void (*)(const char*, char*);
using StringFn = void (*)(const char*, char*);
using StringFixFn = void (*)(const char*, uint32_t, char*);

// GetProcAddress's generic function type, cast to the export's own through void (*)().
template <typename Fn>
Fn Export(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// 14 letters, a NUL and 17 spaces make 32 characters; the spaces are what Call fills in first, so
// they stand for the characters MDFile leaves untouched.
constexpr char kNotFound[] = "FILE NOT FOUND\0                 ";

class Md5LibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp skips the test body, but TearDown still runs and frees only what
    // was set.
    library_ = LoadLibraryA(KVMD5QUERY_LIBRARY);
    ASSERT_NE(library_, nullptr) << KVMD5QUERY_LIBRARY << ": error " << GetLastError();
    mdFile_ = Export<FileFn>(library_, "MDFile");
    mdString_ = Export<StringFn>(library_, "MDString");
    mdStringFix_ = Export<StringFixFn>(library_, "MDStringFix");
    ASSERT_NE(mdFile_, nullptr);
    ASSERT_NE(mdString_, nullptr);
    ASSERT_NE(mdStringFix_, nullptr);

    char temp[MAX_PATH + 1];
    ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
    // The process ID keeps this folder apart from a test process running at the same time; a
    // folder left by an earlier run with the same ID makes CreateDirectoryA fail.
    folder_ = std::string(temp) + "kvmd5query_test_" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
  }
  void TearDown() override {
    // Only files written through WriteFile are deleted, so RemoveDirectoryA can succeed only when
    // the folder is empty.
    for (const auto& file : files_) DeleteFileA(file.c_str());
    if (!folder_.empty()) RemoveDirectoryA(folder_.c_str());
    if (library_ != nullptr) FreeLibrary(library_);
  }

  std::string WriteFile(const std::string& name, const std::string& content) {
    std::string path = folder_ + "\\" + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // EXPECT rather than ASSERT, because ASSERT macros only work in functions that return void and
    // this one returns the path.
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    EXPECT_TRUE(
        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    CloseHandle(file);
    files_.insert(path);
    return path;
  }

  // Calls fn with a 32-character buffer of spaces followed by a guard byte that must stay.
  template <typename Fn, typename... Args>
  std::string Call(Fn fn, Args... args) {
    char buffer[33];
    std::memset(buffer, ' ', 32);
    buffer[32] = '#';
    // The arguments come first and the buffer last, matching each export's parameter order.
    fn(args..., buffer);
    // The guard byte catches a terminator or any other byte written after the 32 digits.
    EXPECT_EQ(buffer[32], '#') << "the call wrote past the 32 characters";
    return std::string(buffer, 32);
  }

  HMODULE library_ = nullptr;
  FileFn mdFile_ = nullptr;
  StringFn mdString_ = nullptr;
  StringFixFn mdStringFix_ = nullptr;
  std::string folder_;
  std::set<std::string> files_;
};

TEST_F(Md5LibraryTest, ExportsExactlyTheThreeUndecoratedNames) {
  // The module handle is the load address of the image, so its headers are read in place: e_lfanew
  // leads from the DOS header to the NT headers and their export directory.
  auto* base = reinterpret_cast<const unsigned char*>(library_);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(entry.VirtualAddress, 0u);
  auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::set<std::string> exported;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    exported.insert(reinterpret_cast<const char*>(base + names[i]));
  }
  // NumberOfNames counts only named exports, while NumberOfFunctions also counts exports reachable
  // only by ordinal, so both checks are needed to rule out a hidden extra.
  EXPECT_EQ(exports->NumberOfFunctions, 3u);
  EXPECT_EQ(exported, (std::set<std::string>{"MDFile", "MDString", "MDStringFix"}));
}

TEST_F(Md5LibraryTest, TextDigests) {
  EXPECT_EQ(Call(mdString_, ""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Call(mdString_, "abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Call(mdString_, "message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  // MDStringFix takes the length as given, NULs included; MDString stops at the first NUL.
  EXPECT_EQ(Call(mdStringFix_, "abc\0def", 3u), "900150983cd24fb0d6963f7d28e17f72");
  // The 7-byte digest must match MDFile over the same bytes, tying the text and file exports to
  // one result.
  EXPECT_EQ(Call(mdStringFix_, "abc\0def", 7u),
            Call(mdFile_, WriteFile("embedded.bin", std::string("abc\0def", 7)).c_str()));
  // The literal reaches MDString as a plain pointer, so it digests only "abc" and must agree with
  // the 3-byte MDStringFix call.
  EXPECT_EQ(Call(mdString_, "abc\0def"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(Md5LibraryTest, FileDigestsInBinaryMode) {
  // CR LF, a lone LF, a NUL and a byte above 127 are digested as they stand.
  const std::string bytes("line\r\nnext\n\0\xff", 13);
  std::string path = WriteFile("data.bin", bytes);
  // "line" 4 + CR LF 2 + "next" 4 + LF 1 + NUL 1 + 0xff 1 gives the 13 bytes that both calls
  // digest.
  EXPECT_EQ(Call(mdFile_, path.c_str()), Call(mdStringFix_, bytes.data(), 13u));
  // An empty file must give the same digest as the empty text above.
  EXPECT_EQ(Call(mdFile_, WriteFile("empty.txt", "").c_str()), "d41d8cd98f00b204e9800998ecf8427e");
  // Larger than any read block: 3 MiB + 5 bytes of "a".
  std::string big((3u << 20) + 5, 'a');
  // 3 MiB + 5 is 3,145,733 bytes, far below the uint32_t limit, so the cast keeps the whole
  // length.
  EXPECT_EQ(Call(mdFile_, WriteFile("big.bin", big).c_str()),
            Call(mdStringFix_, big.data(), static_cast<uint32_t>(big.size())));
}

TEST_F(Md5LibraryTest, UnreadableFilesGiveTheNotFoundText) {
  // The explicit length keeps the embedded NUL and the padding in the string being compared.
  const std::string notFound(kNotFound, 32);
  EXPECT_EQ(Call(mdFile_, (folder_ + "\\missing.txt").c_str()), notFound);
  EXPECT_EQ(Call(mdFile_, folder_.c_str()), notFound);  // a folder
  // The cast selects the const char* form of Call; a bare nullptr would be deduced as nullptr_t.
  EXPECT_EQ(Call(mdFile_, static_cast<const char*>(nullptr)), notFound);
}

}  // namespace
