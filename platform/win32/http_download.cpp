// Web downloads through WinHTTP: the server's certificate is checked (WinHTTP's default, left
// on), redirects are followed but never from https to http, and the target file is replaced
// only by a complete transfer with a success status.
#include "platform/win32/http_download.h"

// windows.h comes before the other system headers, which need its types.
#include "platform/win32/win32_api.h"

#include <winhttp.h>

#include <atomic>
#include <string>

#include "base/text.h"
#include "platform/os/platform.h"
#include "platform/win32/parts.h"
#include "platform/win32/wide.h"

namespace vornex::win32 {
namespace {

// Timeouts in milliseconds: 30 seconds each to resolve the host and to connect, and 60 seconds
// each to send and to wait on the answer.
constexpr int kResolveTimeoutMs = 30000;
constexpr int kConnectTimeoutMs = 30000;
constexpr int kSendTimeoutMs = 60000;
constexpr int kReceiveTimeoutMs = 60000;
// Nothing the engine downloads comes near this; a larger answer is refused.
constexpr uint64_t kMaxDownload = 256ull << 20;

// Owns one WinHTTP handle and closes it once, on destruction. DownloadToHostFile declares the
// session, connection and request in that order, so every return closes the request first and the
// session last.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
  ~InternetHandle() {
    if (h_) ::WinHttpCloseHandle(h_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET Get() const { return h_; }

 private:
  HINTERNET h_;
};

// In Fail(file, temp, LastError()) the argument is read before CloseHandle and DeleteFileW run, so
// their results cannot replace the code that is returned.
uint32_t Fail(HANDLE file, const std::wstring& temp, uint32_t error) {
  ::CloseHandle(file);
  ::DeleteFileW(temp.c_str());
  return error;
}

// The error for an answer that is no success.
uint32_t StatusError(DWORD status) {
  if (status == 404 || status == 410) return os::kErrorFileNotFound;
  if (status == 401 || status == 403) return os::kErrorAccessDenied;
  // Any other status outside 200 to 299, such as 500, gets the generic invalid-response code.
  return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
}

}  // namespace

// For C:\d\f.bin in process 1234, the first call gives C:\d\f.bin.~1234-0.part. The process id
// keeps processes apart and the atomic counter keeps calls apart. Sharing path's directory keeps
// the later move on one volume.
std::wstring TemporaryBeside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  return path.wstring() + L".~" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++) + L".part";
}

uint32_t PutInPlace(const std::wstring& temp, const std::filesystem::path& path) {
  // MOVEFILE_REPLACE_EXISTING lets the new file take the place of an existing target.
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move has reached the disk.
  if (::MoveFileExW(temp.c_str(), path.wstring().c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return os::kErrorSuccess;
  }
  // The code is read before DeleteFileW, whose own outcome would overwrite it. The temporary file
  // is then removed, so a failed move leaves none behind.
  uint32_t error = LastError();
  ::DeleteFileW(temp.c_str());
  return error;
}

uint32_t DownloadToHostFile(std::string_view url, const std::filesystem::path& path) {
  bool secure = StartsWithNoCase(url, "https://");
  if (!secure && !StartsWithNoCase(url, "http://")) return os::kErrorNotSupported;
  std::wstring wideUrl = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Null pointers with lengths of -1 make WinHttpCrackUrl point into wideUrl rather than copy. The
  // parts are copied out below while wideUrl is still alive.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts)) {
    return LastError();
  }
  std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (object.empty()) object = L"/";

  InternetHandle session(::WinHttpOpen(L"Vornex", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.Get()) return LastError();
  ::WinHttpSetTimeouts(session.Get(), kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs,
                       kReceiveTimeoutMs);
  InternetHandle connection(::WinHttpConnect(session.Get(), host.c_str(), parts.nPort, 0));
  if (!connection.Get()) return LastError();
  InternetHandle request(::WinHttpOpenRequest(connection.Get(), L"GET", object.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request.Get()) return LastError();
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  ::WinHttpSetOption(request.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  if (!::WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.Get(), nullptr)) {
    return LastError();
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return LastError();
  }
  if (status < 200 || status > 299) return StatusError(status);
  // The announced length, when there is one, must all arrive.
  uint64_t announced = 0;
  bool hasLength = false;
  {
    // textSize counts bytes, 64 here. A longer header makes the query fail and is treated as no
    // length.
    wchar_t text[32];
    DWORD textSize = sizeof text;
    if (::WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_CONTENT_LENGTH,
                              WINHTTP_HEADER_NAME_BY_INDEX, text, &textSize,
                              WINHTTP_NO_HEADER_INDEX)) {
      announced = wcstoull(text, nullptr, 10);
      hasLength = true;
    }
  }
  // kMaxDownload is 256 MiB. A larger announced size is refused before any file exists.
  if (hasLength && announced > kMaxDownload) return os::kErrorDiskFull;

  std::wstring temp = TemporaryBeside(path);
  // CREATE_NEW will not overwrite a file of the same name, and share mode 0 keeps others from
  // opening it while it is written.
  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  std::string buffer(64 * 1024, '\0');
  uint64_t received = 0;
  for (;;) {
    DWORD got = 0;
    if (!::WinHttpReadData(request.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      return Fail(file, temp, LastError());
    }
    if (got == 0) break;
    received += got;
    // The total is checked before each write, so even an answer without Content-Length never puts
    // more than kMaxDownload bytes in the file.
    if (received > kMaxDownload) return Fail(file, temp, os::kErrorDiskFull);
    DWORD written = 0;
    if (!::WriteFile(file, buffer.data(), got, &written, nullptr) || written != got) {
      return Fail(file, temp, LastError());
    }
  }
  // A Content-Length of 1000 with 900 bytes read means the transfer stopped early, and path stays
  // untouched.
  if (hasLength && received != announced) {
    return Fail(file, temp, ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
  }
  // The file is flushed and then closed before the move. The data must be on disk before it
  // replaces path, and the handle, opened without sharing, would keep the move from taking the
  // file.
  if (!::FlushFileBuffers(file)) return Fail(file, temp, LastError());
  ::CloseHandle(file);
  return PutInPlace(temp, path);
}

}  // namespace vornex::win32
