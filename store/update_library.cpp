#include "store/update_library.h"

#include <cstdlib>

#include "base/error.h"
#include "base/text.h"
#include "platform/file_explorer.h"
#include "store/data_manager.h"
#include "store/kv_collection.h"

namespace vornex {
namespace {

constexpr int32_t kErrNoSuchMember = 438;
constexpr int32_t kErrArgumentNotOptional = 449;
constexpr std::string_view kDownloadSuffix = ".download";

// The files that a definitions source provides: the scan locations and the catalog.
constexpr std::string_view kDefinitionFiles[] = {kScanDataFileName, kThreatDataFileName};

// The source from the host environment, ending in "/"; "" when none is set. A source that is
// neither https:// nor file:// is refused (the text of the variable is not repeated: it may
// carry credentials).
std::string DefinitionsSource() {
  const char* value = std::getenv(std::string(kDefinitionsUrlVariable).c_str());
  if (value == nullptr) return "";
  std::string url = Trim(value);
  if (url.empty()) return "";
  if (!IsAcceptedDefinitionsSource(url)) {
    throw EngineError(kErrInvalidCall, "The definitions source " +
                                           std::string(kDefinitionsUrlVariable) +
                                           " is refused: only https:// and file:// are accepted");
  }
  if (url.back() != '/') url.push_back('/');
  return url;
}

// Fetches one file beside its final place, checks that it is a data file, and only then puts
// it in place, so that a broken transfer never stands in for a definition file.
bool Fetch(os::Platform& platform, const std::string& source, std::string_view name,
           const std::string& path) {
  os::FileSystem& files = platform.Files();
  std::string partial = path + std::string(kDownloadSuffix);
  files.DeleteFile(partial);
  if (platform.Net().DownloadFromOperatorSource(source + std::string(name), partial) !=
      os::kErrorSuccess) {
    files.DeleteFile(partial);
    return false;
  }
  bool valid = IgnoreErrors([&] {
    KVCollection check;
    check.Load(files, partial);
  });
  if (!valid || files.MoveFile(partial, path) != os::kErrorSuccess) {
    files.DeleteFile(partial);
    return false;
  }
  return true;
}

}  // namespace

bool IsAcceptedDefinitionsSource(std::string_view url) {
  return StartsWithNoCase(url, "https://") || StartsWithNoCase(url, "file://");
}

Variant DefinitionUpdates::Invoke(std::string_view method, std::vector<Variant>& args) {
  if (EqualsNoCase(method, kUpdateLibraryAuthCode)) {
    if (args.size() != 1) {
      throw EngineError(kErrArgumentNotOptional, "Argument not optional: AuthCode takes a value");
    }
    authCode_ = args[0].AsString();
    return Variant();
  }
  if (EqualsNoCase(method, kUpdateLibraryUpdateDefinitions)) {
    return Variant(UpdateDefinitions());
  }
  if (EqualsNoCase(method, kUpdateLibraryReportFile) ||
      EqualsNoCase(method, kUpdateLibraryReportKeptClass)) {
    // Reports are taken only from a caller that identified itself. This build carries no
    // feedback transport, so an accepted report goes no further.
    if (authCode_.empty()) {
      throw EngineError(kErrInvalidCall,
                        std::string(method) + " is refused: no access code was set (AuthCode)");
    }
    return Variant();
  }
  throw EngineError(kErrNoSuchMember,
                    "Object doesn't support this property or method: " + std::string(method));
}

bool DefinitionUpdates::UpdateDefinitions() {
  if (authCode_.empty()) {
    throw EngineError(kErrInvalidCall,
                      "UpdateDefinitions is refused: no access code was set (AuthCode)");
  }
  std::string source = DefinitionsSource();
  if (source.empty()) return false;
  os::Platform& platform = os::CurrentPlatform();
  bool complete = true;
  for (std::string_view name : kDefinitionFiles) {
    std::string path = modDataManager::DataFilePath(name);
    if (modKVFileExplorer::FileExists(path)) continue;
    if (!Fetch(platform, source, name, path)) complete = false;
  }
  return complete;
}

void RegisterUpdateLibrary(os::Shell& shell) {
  shell.RegisterClass(std::string(kUpdateLibraryProgId),
                      [] { return std::make_shared<DefinitionUpdates>(); });
}

}  // namespace vornex
