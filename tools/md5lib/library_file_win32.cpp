#include <windows.h>

#include <climits>
#include <string>

#include "tools/md5lib/library_file.h"

namespace vornex::md5lib {
namespace {

class HandleReader : public os::FileReader {
 public:
  HandleReader(HANDLE file, uint64_t length) : file_(file), length_(length) {}
  ~HandleReader() override { CloseHandle(file_); }
  HandleReader(const HandleReader&) = delete;
  HandleReader& operator=(const HandleReader&) = delete;

  int64_t Read(char* buffer, std::size_t size) override {
    DWORD want = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(file_, buffer, want, &got, nullptr)) return -1;
    return got;
  }
  uint64_t Length() const override { return length_; }

 private:
  HANDLE file_;
  uint64_t length_;
};

}  // namespace

std::unique_ptr<os::FileReader> OpenLibraryFile(const char* path) {
  // The ANSI path goes to the wide API, so that long paths and every code page work alike.
  int count = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (count <= 0) return nullptr;
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), count) != count) return nullptr;
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size;
  BY_HANDLE_FILE_INFORMATION info;
  // A folder opens too (with backup semantics only), but guard against any non-file handle.
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return nullptr;
  }
  return std::make_unique<HandleReader>(file, static_cast<uint64_t>(size.QuadPart));
}

}  // namespace vornex::md5lib
