// modCommon's platform helpers: COM registration through the system's tool, the CLSIDs of a
// library and the library of a CLSID, file download, and the browser's executable.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/collection.h"

namespace vornex::modCommon {

// Starts the system's registration tool silently for the file ("regsvr32.exe -s" or "-u -s");
// true when the tool was started (not when it succeeded). False for a missing file.
bool RegisterSvrEx(std::string_view path);
bool UnRegisterSvrEx(std::string_view path);

// The CLSIDs (subkeys of HKEY_CLASSES_ROOT\CLSID) whose in-process server is the file, in
// registry order; nullptr when the file does not exist.
std::shared_ptr<Collection<std::string>> GetDllCLSIDs(std::string_view path);
// The resolved, lower-case path of the CLSID's in-process server; "" when it names no existing
// file.
std::string GetFilePathFromCLSID(std::string_view clsid);

// Replaces the local file with the URL's content; true only for a complete transfer. The old
// file is gone either way.
bool DownloadFile(std::string_view localPath, std::string_view url);

// The browser's executable; "" when it cannot be found.
std::string GetBrowserPath();

}  // namespace vornex::modCommon
