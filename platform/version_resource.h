// Reader of Windows version resources: finds RT_VERSION in a PE image and answers VerQueryValue
// over its VS_VERSIONINFO tree, checking every offset and size against the bytes at hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornex::version_resource {

// GetFileVersionInfo reads at most this much of a version resource.
inline constexpr std::size_t kMaxVersionInfoSize = 64000;

// Pieces of a file's bytes, each at its file offset (the headers and the resource section are
// enough; a whole file is one piece at 0).
class ImageBytes {
 public:
  void AddPiece(uint64_t offset, std::string bytes);
  // A view of size bytes at offset, when one piece holds all of them.
  bool View(uint64_t offset, uint64_t size, std::string_view& out) const;

 private:
  struct Piece {
    uint64_t offset;
    std::string bytes;
  };
  std::vector<Piece> pieces_;
};

// The bytes of the first version resource of the PE image (type 16, first name, first
// language); false when the image is no PE file, has none, or the resource is out of reach.
bool FindVersionResource(const ImageBytes& image, std::string& block);

// GetFileVersionInfo for a file of the platform in use: the first kMaxVersionInfoSize bytes of
// its version resource; false when it has none or cannot be read.
bool ReadFileVersionResource(std::string_view path, std::string& block);

// VerQueryValue over a version block: "\" gives the fixed-information bytes (false when there
// are none), "\VarFileInfo\Translation" the translation bytes, "\StringFileInfo\<table>\<name>"
// the text as UTF-8 without its NUL. Names match without regard to case.
bool VerQueryValue(std::string_view block, std::string_view subBlock, std::string& value);

}  // namespace vornex::version_resource
