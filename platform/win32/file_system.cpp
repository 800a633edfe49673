// Files and folders through the wide Win32 file API.
#include <atomic>
#include <climits>

#include "platform/win32/parts.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_api.h"

namespace vornex::win32 {
namespace {

// Reads the last error only on failure, so it must wrap the API call directly, before anything
// else can change that error.
uint32_t Result(BOOL ok) { return ok ? os::kErrorSuccess : LastError(); }

// Joins the two 32-bit halves of a size: high 1 and low 5 give 4294967301.
uint64_t SizeOf(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// A drive root ("C:\", "C:") or nothing but separators: no tree operation may take it.
bool IsRoot(std::wstring_view path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.remove_suffix(1);
  // After trailing separators are stripped, "C:\" becomes "C:" and is a root, and "\\" becomes
  // empty and is a root, while "C:\x" is not.
  return path.empty() || (path.size() == 2 && path[1] == L':');
}

// Lists the entries matching pattern and stops early when visit returns false; only full fills in
// short names. One FindData is reused for every entry, folders report size 0, and a first call
// that finds nothing maps to the file-not-found code.
uint32_t FindWith(std::string_view pattern, bool full,
                  const std::function<bool(const os::FindData&)>& visit) {
  std::wstring wide = Widen(pattern);
  WIN32_FIND_DATAW found;
  // The basic level skips the short names; a large fetch reads the folder in bigger pieces.
  HANDLE h =
      ::FindFirstFileExW(wide.c_str(), full ? FindExInfoStandard : FindExInfoBasic, &found,
                         FindExSearchNameMatch, nullptr, full ? 0 : FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    uint32_t error = LastError();
    return error == ERROR_NO_MORE_FILES ? os::kErrorFileNotFound : error;
  }
  os::FindData data;
  do {
    data.attributes = found.dwFileAttributes;
    data.size = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? 0
                    : SizeOf(found.nFileSizeHigh, found.nFileSizeLow);
    data.name = Narrow(found.cFileName);
    if (full) data.shortName = Narrow(found.cAlternateFileName);
    if (!visit(data)) break;
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  return os::kErrorSuccess;
}

// Deletes a folder and everything below it. Links (junctions, symbolic links) below it are
// removed themselves, never followed; read-only files are deleted as the shell deletes them.
// Goes on past a failure and returns the first one.
uint32_t DeleteTree(const std::wstring& folder) {
  // first keeps the earliest failure; later ones are dropped and the walk goes on.
  uint32_t first = os::kErrorSuccess;
  auto note = [&first](uint32_t error) {
    if (first == os::kErrorSuccess) first = error;
  };
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                FindExSearchNameMatch, nullptr, 0);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = folder + L"\\" + found.cFileName;
      DWORD attributes = found.dwFileAttributes;
      // DeleteFileW refuses read-only files, so the attribute is cleared before the child is
      // deleted; folders get the same treatment.
      if (attributes & FILE_ATTRIBUTE_READONLY) {
        ::SetFileAttributesW(child.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
      }
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A folder that is a reparse point is removed with RemoveDirectoryW, which takes away the
        // link and leaves its target alone. A plain folder is emptied by recursion first.
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
          note(DeleteTree(child));
        else if (!::RemoveDirectoryW(child.c_str()))
          note(LastError());
      } else if (!::DeleteFileW(child.c_str())) {
        note(LastError());
      }
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
  } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
    // Only a listing failure other than ERROR_FILE_NOT_FOUND counts; either way the folder itself
    // is still tried below.
    note(LastError());
  }
  // The folder goes last because RemoveDirectoryW removes only an empty folder. If a child
  // survived, this fails too, but the earlier error is the one returned.
  if (!::RemoveDirectoryW(folder.c_str())) note(LastError());
  return first;
}

// Owns the handle for its lifetime; Length is the size taken at open time and does not follow
// later growth.
class Win32FileReader : public os::FileReader {
 public:
  Win32FileReader(Handle file, uint64_t length) : file_(std::move(file)), length_(length) {}
  int64_t Read(char* buffer, std::size_t size) override {
    // One call reads at most 1 GiB (1 << 30), so the count fits a DWORD. The result is the number
    // of bytes read, 0 at end of file, or -1 on failure.
    DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(file_.Get(), buffer, want, &got, nullptr)) return -1;
    return got;
  }
  uint64_t Length() const override { return length_; }

 private:
  Handle file_;
  uint64_t length_;
};

uint32_t OpenForReading(std::string_view path, Handle& file, uint64_t& length) {
  // Every sharing mode is granted, so others may keep writing, renaming or deleting the file while
  // it is read; the sequential-scan flag is a hint to the cache.
  file.Reset(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.Valid()) return LastError();
  LARGE_INTEGER size;
  // If the size cannot be read, the handle stays in file and closes with it.
  if (!::GetFileSizeEx(file.Get(), &size)) return LastError();
  length = static_cast<uint64_t>(size.QuadPart);
  return os::kErrorSuccess;
}

// WriteFile may write less than asked, so the loop advances by written and tries again, with at
// most 1 GiB per call.
uint32_t WriteAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr)) return LastError();
    data.remove_prefix(written);
  }
  return os::kErrorSuccess;
}

// The query returns the needed size including the NUL when the buffer is too small, and the length
// without it on success, so n < buffer.size() means done. For example, a 300-character result in
// the 260-slot buffer first returns 301; the buffer grows to 301 and the second call returns 300.
uint32_t PathQuery(std::string_view path, std::string& out,
                   DWORD(WINAPI* query)(LPCWSTR, LPWSTR, DWORD)) {
  out.clear();
  std::wstring wide = Widen(path);
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = query(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return LastError();
    if (n < buffer.size()) {
      buffer.resize(n);
      out = Narrow(buffer);
      return os::kErrorSuccess;
    }
    buffer.resize(n);
  }
}

}  // namespace

uint32_t Win32FileSystem::Find(std::string_view pattern,
                               const std::function<bool(const os::FindData&)>& visit) {
  return FindWith(pattern, true, visit);
}

uint32_t Win32FileSystem::FindKinds(std::string_view pattern,
                                    const std::function<bool(const os::FindData&)>& visit) {
  return FindWith(pattern, false, visit);
}

uint32_t Win32FileSystem::GetAttributes(std::string_view path, uint32_t& attributes) {
  // On failure, attributes holds INVALID_FILE_ATTRIBUTES and the last error is returned.
  attributes = ::GetFileAttributesW(Widen(path).c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ? LastError() : os::kErrorSuccess;
}

uint32_t Win32FileSystem::SetAttributes(std::string_view path, uint32_t attributes) {
  return Result(::SetFileAttributesW(Widen(path).c_str(), attributes));
}

uint32_t Win32FileSystem::GetLength(std::string_view path, uint64_t& length) {
  length = 0;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) {
    return LastError();
  }
  // A folder has no length here: the result is access denied, with length left at 0.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return os::kErrorAccessDenied;
  length = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
  return os::kErrorSuccess;
}

uint32_t Win32FileSystem::MoveFile(std::string_view source, std::string_view destination) {
  // MoveFileW without flags fails when the destination already exists.
  return Result(::MoveFileW(Widen(source).c_str(), Widen(destination).c_str()));
}

uint32_t Win32FileSystem::CopyFile(std::string_view source, std::string_view destination,
                                   bool failIfExists) {
  return Result(
      ::CopyFileW(Widen(source).c_str(), Widen(destination).c_str(), failIfExists ? TRUE : FALSE));
}

uint32_t Win32FileSystem::DeleteFile(std::string_view path) {
  return Result(::DeleteFileW(Widen(path).c_str()));
}

uint32_t Win32FileSystem::CreateDirectory(std::string_view path) {
  return Result(::CreateDirectoryW(Widen(path).c_str(), nullptr));
}

uint32_t Win32FileSystem::RemoveDirectory(std::string_view path) {
  return Result(::RemoveDirectoryW(Widen(path).c_str()));
}

uint32_t Win32FileSystem::ShellDeleteTree(std::string_view path) {
  std::wstring wide = Widen(path);
  while (wide.size() > 1 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  // Trimming stops at one character, so "\" reaches IsRoot whole and is refused.
  if (IsRoot(wide)) return os::kErrorAccessDenied;
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  // The item's own read-only bit is cleared so the deletions below are not refused.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(wide.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Result(::DeleteFileW(wide.c_str()));
  // A link to a folder: only the link goes.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Result(::RemoveDirectoryW(wide.c_str()));
  return DeleteTree(wide);
}

uint32_t Win32FileSystem::DeleteAtRestart(std::string_view path) {
  // With no destination, MOVEFILE_DELAY_UNTIL_REBOOT schedules the file's deletion at the next
  // start instead of moving it.
  return Result(::MoveFileExW(Widen(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
}

std::unique_ptr<os::FileReader> Win32FileSystem::OpenRead(std::string_view path, uint32_t& error) {
  Handle file;
  uint64_t length = 0;
  error = OpenForReading(path, file, length);
  if (error != os::kErrorSuccess) return nullptr;
  return std::make_unique<Win32FileReader>(std::move(file), length);
}

// Files announced above INT_MAX bytes are refused with ERROR_NOT_ENOUGH_MEMORY; content is empty
// after any failure.
uint32_t Win32FileSystem::ReadFile(std::string_view path, std::string& content) {
  content.clear();
  Handle file;
  uint64_t length = 0;
  if (uint32_t error = OpenForReading(path, file, length)) return error;
  if (length > static_cast<uint64_t>(INT_MAX)) return ERROR_NOT_ENOUGH_MEMORY;
  // Read the announced length, then whatever the file grew by meanwhile.
  content.resize(static_cast<std::size_t>(length));
  std::size_t filled = 0;
  for (;;) {
    // A full buffer grows by 64 KiB, and reading goes on until ReadFile reports 0 bytes. A
    // 100-byte file fills 100, grows to 65636, then reads 0 and is cut back to 100.
    if (filled == content.size()) content.resize(filled + 65536);
    DWORD got = 0;
    if (!::ReadFile(file.Get(), content.data() + filled,
                    static_cast<DWORD>(content.size() - filled), &got, nullptr)) {
      uint32_t error = LastError();
      content.clear();
      return error;
    }
    if (got == 0) break;
    filled += got;
  }
  content.resize(filled);
  return os::kErrorSuccess;
}

uint32_t Win32FileSystem::WriteFile(std::string_view path, std::string_view data, bool append) {
  // OPEN_ALWAYS and an explicit truncation keep a hidden or system file's attributes, where
  // CREATE_ALWAYS would refuse such a file.
  Handle file(::CreateFileW(Widen(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                            FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return LastError();
  // Only an overwrite truncates; SetEndOfFile at the start position empties the opened file before
  // writing.
  if (!append && !::SetEndOfFile(file.Get())) return LastError();
  if (uint32_t error = WriteAll(file.Get(), data)) return error;
  file.Reset();
  return os::kErrorSuccess;
}

// Folders and read-only targets are refused with access denied. The temporary name joins the
// process id and a counter shared by all threads, as in "a.txt.~1234-0.tmp", and CREATE_NEW fails
// rather than reuse an existing file.
uint32_t Win32FileSystem::WriteFileAtomic(std::string_view path, std::string_view data) {
  static std::atomic<unsigned> counter{0};
  std::wstring target = Widen(path);
  DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
    return os::kErrorAccessDenied;
  }
  // The new content goes to a file beside the target, reaches the disk, and then takes the
  // target's place in one rename.
  std::wstring temp = target + L".~" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(counter++) + L".tmp";
  Handle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return LastError();
  uint32_t error = WriteAll(file.Get(), data);
  if (error == os::kErrorSuccess && !::FlushFileBuffers(file.Get())) error = LastError();
  // The handle is closed before the rename because it was opened without sharing.
  file.Reset();
  if (error == os::kErrorSuccess &&
      !::MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastError();
  }
  // After any failure the temporary file is removed.
  if (error != os::kErrorSuccess) ::DeleteFileW(temp.c_str());
  return error;
}

uint32_t Win32FileSystem::GetLongPathName(std::string_view path, std::string& out) {
  return PathQuery(path, out, &::GetLongPathNameW);
}

uint32_t Win32FileSystem::GetShortPathName(std::string_view path, std::string& out) {
  return PathQuery(path, out, &::GetShortPathNameW);
}

}  // namespace vornex::win32
