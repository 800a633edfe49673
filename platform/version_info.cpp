/*
 * Turns a file's version resource into display strings. GetFileVersionInfoStrings reads the
 * resource block through version_resource, takes the file type and version numbers from the fixed
 * record, then asks GetInfoString for four string-table values. GetInfoString picks a translation
 * from \VarFileInfo\Translation and builds the query path \StringFileInfo\<language><code
 * page>\<name>. Both run their work inside Trap with this module's name, and the status text
 * records how far the reading got.
 */
#include "platform/version_info.h"

#include <cstdio>

#include "base/error.h"
#include "platform/version_resource.h"

namespace vornex::modFileInfoAPI {
namespace {

constexpr std::string_view kModule = "modFileInfoAPI";
constexpr std::string_view kRootBlock = "\\";
constexpr std::string_view kTranslationBlock = "\\VarFileInfo\\Translation";
constexpr std::string_view kStringFileInfo = "\\StringFileInfo\\";
constexpr uint32_t kUsEnglish = 1033;

// Size of the fixed record, and byte offsets of its file version halves, its product version high
// half and its file type.
constexpr std::size_t kFixedInfoSize = 52;
constexpr std::size_t kFileVersionMs = 8;
constexpr std::size_t kFileVersionLs = 12;
constexpr std::size_t kProductVersionMs = 16;
constexpr std::size_t kFileTypeOffset = 36;

// File type names of the fixed block; types without an entry leave the text empty.
constexpr std::string_view kFileTypeNames[] = {
    "Unknown",
    "Application",
    "Dynamic link library",
    "Device driver \"",
    "Font resource \"",
    "Virtual device \"",
    "",
    "Static link library \"",
};

uint32_t U32(std::string_view b, std::size_t at) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  }
  return v;
}

}  // namespace

std::string CalcVersion(uint32_t pair) {
  char text[16];
  // Both half words print unsigned, so the longest result, " 65535.65535", fits in the 16 bytes
  // with its NUL.
  std::snprintf(text, sizeof text, " %u.%u", pair >> 16, pair & 0xFFFF);
  return text;
}

std::string GetInfoString(std::string_view name, std::string_view buffer) {
  std::string text;
  Trap(kModule, "GetInfoString", [&] {
    uint32_t language = kUsEnglish;
    uint32_t codePage = 0;
    std::string translations;
    if (version_resource::VerQueryValue(buffer, kTranslationBlock, translations) &&
        translations.size() >= 4) {
      // Each entry is a language word followed by a code-page word; the loop keeps the last entry
      // unless a US English one (1033) stops it early. Without a usable translation list, language
      // 1033 with code page 0 is tried.
      for (std::size_t at = 0; at + 4 <= translations.size(); at += 4) {
        uint32_t entry = U32(translations, at);
        language = entry & 0xFFFF;
        codePage = entry >> 16;
        if (language == kUsEnglish) break;
      }
    }
    char table[16];
    // E.g. language 1033 with code page 1200 gives "040904B0".
    std::snprintf(table, sizeof table, "%04X%04X", language, codePage);
    std::string value;
    if (!version_resource::VerQueryValue(
            buffer, std::string(kStringFileInfo) + table + "\\" + std::string(name), value)) {
      text = kVersionValueMissing;
      return;
    }
    // Anything from the first NUL on is dropped, so a value of only NULs counts as empty.
    if (std::size_t nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
    text = value.empty() ? std::string(kVersionValueEmpty) : std::move(value);
  });
  return text;
}

void GetFileVersionInfoStrings(std::string_view path, FileInfoStrings& info) {
  info = FileInfoStrings{};
  Trap(kModule, "GetFileVersionInfoStrings", [&] {
    std::string block;
    if (!version_resource::ReadFileVersionResource(path, block)) {
      info.Status = kVersionStatusNone;
      return;
    }
    std::string fixed;
    if (!version_resource::VerQueryValue(block, kRootBlock, fixed) ||
        fixed.size() < kFixedInfoSize) {
      info.Status = kVersionStatusNoFixed;
      return;
    }
    info.Status = kVersionStatusFixed;
    // Type numbers beyond the table leave FileType empty.
    uint32_t fileType = U32(fixed, kFileTypeOffset);
    if (fileType < std::size(kFileTypeNames)) info.FileType = kFileTypeNames[fileType];
    // The most significant pair gives the first two parts of the file version and the least
    // significant pair the last two.
    info.FixedFileVersion =
        CalcVersion(U32(fixed, kFileVersionMs)) + "." + CalcVersion(U32(fixed, kFileVersionLs));
    info.FixedProductVersion = CalcVersion(U32(fixed, kProductVersionMs));
    info.CompanyName = GetInfoString("CompanyName", block);
    info.LegalCopyright = GetInfoString("LegalCopyright", block);
    info.FileDescription = GetInfoString("FileDescription", block);
    info.FileVersion = GetInfoString("FileVersion", block);
  });
}

}  // namespace vornex::modFileInfoAPI
