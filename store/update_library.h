// The definition update library "zelASSoapLib.Updates": the automation component that fetches
// missing definition files into the engine folder from the definitions source of this host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/variant.h"
#include "platform/os/platform.h"

namespace vornex {

inline constexpr std::string_view kUpdateLibraryProgId = "zelASSoapLib.Updates";
// Its members, called by name.
inline constexpr std::string_view kUpdateLibraryAuthCode = "AuthCode";
inline constexpr std::string_view kUpdateLibraryUpdateDefinitions = "UpdateDefinitions";
// The file report of a variant met by the scan: file name, full path, display name, publisher,
// version, length as decimal text, the file-name index value as text, MD5 digest, 0.
inline constexpr std::string_view kUpdateLibraryReportFile = "ReportFile";
// The kept-class report: MD5 digest, path, version, publisher, display name, size in bytes as
// decimal text, threat ID.
inline constexpr std::string_view kUpdateLibraryReportKeptClass = "ReportKeptClass";

// The host environment variable naming the definitions source: an https:// or file:// URL of
// the folder that holds the definition files.
inline constexpr std::string_view kDefinitionsUrlVariable = "VORNEX_DEFINITIONS_URL";

// True for the definitions sources the operator may name: https:// (certificates verified by
// the network layer) and file://. Any other scheme is refused. A definition's own addresses
// (custom scripts) never come this way: they are web addresses only.
bool IsAcceptedDefinitionsSource(std::string_view url);

// Property put AuthCode({code}) must come first; UpdateDefinitions({""}) then fetches each
// definition file missing from the engine folder and answers True when none is missing
// afterwards. With no definitions source it answers False. A call without an access code, a
// source of another scheme, and unknown members raise EngineError.
class DefinitionUpdates : public os::AutomationObject {
 public:
  Variant Invoke(std::string_view method, std::vector<Variant>& args) override;

 private:
  bool UpdateDefinitions();
  std::string authCode_;
};

// Makes "zelASSoapLib.Updates" creatable by name on the machine behind shell.
void RegisterUpdateLibrary(os::Shell& shell);

}  // namespace vornex
