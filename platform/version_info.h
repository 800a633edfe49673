// modFileInfoAPI: the publisher, description and version texts of a file, read from its version
// resource.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex {

// Status texts and the placeholders of missing string-table values.
inline constexpr std::string_view kVersionStatusNone =
    "No version information available for this file";
inline constexpr std::string_view kVersionStatusNoFixed =
    "No fixed version information in this file";
inline constexpr std::string_view kVersionStatusFixed =
    "Fixed version information exists in this file ";
inline constexpr std::string_view kVersionValueEmpty = "None";
inline constexpr std::string_view kVersionValueMissing = "Unavailable";

// What GetFileVersionInfoStrings fills.
struct FileInfoStrings {
  std::string Status;
  std::string CompanyName;
  std::string FileDescription;
  std::string LegalCopyright;
  std::string FileVersion;
  std::string FixedFileVersion;
  std::string FixedProductVersion;
  std::string FileType;
};

namespace modFileInfoAPI {

// Fills info from the file's version resource (info is cleared first). Never raises.
void GetFileVersionInfoStrings(std::string_view path, FileInfoStrings& info);
// One string-table value of a version block in the translation the block prefers (US English,
// else its last); "None" when empty, "Unavailable" when missing.
std::string GetInfoString(std::string_view name, std::string_view buffer);
// A version double word as " high.low" (the high word with the sign position of the default
// number format: 0x00050001 gives " 5.1").
std::string CalcVersion(uint32_t pair);

}  // namespace modFileInfoAPI
}  // namespace vornex
