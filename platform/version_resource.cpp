/*
 * Finds and reads the VS_VERSIONINFO resource of a PE image. ReadFileVersionResource reads the
 * first 64 KiB of the file, and the resource section when it lies beyond that, into an ImageBytes
 * of offset-tagged pieces. ReadLayout parses the headers and section table from those pieces, and
 * FindVersionResource walks the three-level resource directory (type, name, language) to the data
 * entry and copies its bytes. VerQueryValue then navigates the version tree by a
 * backslash-separated path, using ParseNode for each node. Every read goes through a
 * bounds-checked view, and any failure makes the calling function return false.
 */
#include "platform/version_resource.h"

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "platform/os/platform.h"
#include "platform/text_encoding.h"

namespace vornex::version_resource {
namespace {

constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint32_t kDosMagic = 0x5A4D;         // "MZ"
constexpr std::size_t kLfanewOffset = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr uint32_t kOptionalMagicPe32 = 0x10B;
constexpr uint32_t kOptionalMagicPe32Plus = 0x20B;
constexpr std::size_t kDirectoriesPe32 = 96;
constexpr std::size_t kDirectoriesPe32Plus = 112;
constexpr uint32_t kResourceDirectory = 2;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr uint32_t kMaxSections = 96;
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr std::size_t kDirectoryHeaderSize = 16;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;

// The file reader keeps the headers and the resource section of a file, no more.
constexpr std::size_t kHeaderWindow = 64 * 1024;
constexpr uint64_t kMaxResourceSection = 64ull * 1024 * 1024;

uint32_t U16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
// Both readers assume the caller has already checked that the bytes exist.
uint32_t U32(std::string_view b, std::size_t at) { return U16(b, at) | (U16(b, at + 2) << 16); }

struct Section {
  uint32_t virtualAddress;
  uint32_t rawSize;
  uint32_t rawOffset;
};

struct PeLayout {
  std::vector<Section> sections;
  uint32_t resourceRva = 0;

  // The file offset of an RVA whose size bytes lie in one section's file data.
  bool RvaToOffset(uint32_t rva, uint32_t size, uint64_t& offset) const {
    for (const auto& s : sections) {
      uint64_t begin = s.virtualAddress;
      uint64_t end = begin + s.rawSize;
      // Uses each section's raw size, so an RVA in a zero-filled tail beyond the file data fails.
      // E.g. a section at RVA 0x3000 with 0x200 raw bytes at file offset 0x1000 maps RVA 0x3010 to
      // 0x1010; the sum is taken in 64 bits, so it cannot wrap.
      if (rva >= begin && uint64_t{rva} + size <= end) {
        offset = s.rawOffset + (rva - begin);
        return true;
      }
    }
    return false;
  }
};

bool ReadLayout(const ImageBytes& image, PeLayout& layout) {
  std::string_view dos, pe, optional, table;
  // The DOS header must start with MZ and be long enough to hold the PE header's offset at 0x3C.
  if (!image.View(0, kLfanewOffset + 4, dos) || U16(dos, 0) != kDosMagic) return false;
  uint64_t peOffset = U32(dos, kLfanewOffset);
  if (!image.View(peOffset, 4 + kCoffHeaderSize, pe) || U32(pe, 0) != kPeSignature) return false;
  // The COFF header follows the 4-byte signature, with the section count at its offset 2 and the
  // optional header size at its offset 16.
  uint32_t sectionCount = U16(pe, 4 + 2);
  uint32_t optionalSize = U16(pe, 4 + 16);
  if (sectionCount == 0 || sectionCount > kMaxSections) return false;
  uint64_t optionalOffset = peOffset + 4 + kCoffHeaderSize;
  // At least the 2-byte magic must be present, and the whole declared optional header must be
  // readable.
  if (optionalSize < 2 || !image.View(optionalOffset, optionalSize, optional)) return false;

  std::size_t directories;
  switch (U16(optional, 0)) {
    case kOptionalMagicPe32:
      directories = kDirectoriesPe32;
      break;
    case kOptionalMagicPe32Plus:
      directories = kDirectoriesPe32Plus;
      break;
    default:
      return false;
  }
  // The data directories start 96 (PE32) or 112 (PE32+) bytes into the optional header, at 8 bytes
  // per entry, so the resource entry at index 2 lies at 112 or 128. The directory count is the
  // double word just before them and must exceed 2.
  std::size_t resourceEntry = directories + kResourceDirectory * 8;
  if (resourceEntry + 8 > optional.size() || U32(optional, directories - 4) <= kResourceDirectory) {
    return false;
  }
  layout.resourceRva = U32(optional, resourceEntry);
  if (layout.resourceRva == 0) return false;

  // The section table follows the optional header at its declared size; each 40-byte header has
  // its virtual address at 12, its raw size at 16 and its raw file offset at 20.
  if (!image.View(optionalOffset + optionalSize, uint64_t{sectionCount} * kSectionHeaderSize,
                  table)) {
    return false;
  }
  layout.sections.clear();
  for (uint32_t i = 0; i < sectionCount; ++i) {
    std::size_t at = i * kSectionHeaderSize;
    layout.sections.push_back({U32(table, at + 12), U32(table, at + 16), U32(table, at + 20)});
  }
  return true;
}

// A view of size bytes at an RVA.
bool ViewRva(const ImageBytes& image, const PeLayout& layout, uint64_t rva, uint32_t size,
             std::string_view& out) {
  uint64_t offset = 0;
  // RVAs here are 64-bit sums that may exceed 32 bits; those are refused before the narrowing
  // cast.
  return rva <= UINT32_MAX && layout.RvaToOffset(static_cast<uint32_t>(rva), size, offset) &&
         image.View(offset, size, out);
}

// The entries of the resource directory at offset (relative to the resource root).
bool ReadDirectory(const ImageBytes& image, const PeLayout& layout, uint32_t offset,
                   std::string_view& entries) {
  std::string_view header;
  uint64_t rva = uint64_t{layout.resourceRva} + offset;
  if (!ViewRva(image, layout, rva, kDirectoryHeaderSize, header)) return false;
  // The named and ID entry counts at header offsets 12 and 14 together give the number of entries
  // after the 16-byte header; an empty directory counts as failure.
  uint32_t count = U16(header, 12) + U16(header, 14);
  if (count == 0) return false;
  return ViewRva(image, layout, rva + kDirectoryHeaderSize,
                 static_cast<uint32_t>(count * kDirectoryEntrySize), entries);
}

// Offset of the first subdirectory below an entry, and of the data entry at the last level.
bool SubdirectoryOf(std::string_view entries, std::size_t index, uint32_t& offset) {
  // The entry's second double word has its high bit set when it points at a subdirectory; the
  // remaining bits are that subdirectory's offset from the resource root.
  uint32_t target = U32(entries, index * kDirectoryEntrySize + 4);
  if (!(target & kHighBit)) return false;
  offset = target & ~kHighBit;
  return true;
}

// Rounds up to a multiple of 4, e.g. 13 to 16; node offsets are relative to the block start.
std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// One node of the VS_VERSIONINFO tree: its key, value and children, all inside [begin, end).
struct Node {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view key;  // UTF-16LE, without its NUL
  uint32_t valueLength = 0;
  uint32_t type = 0;
  std::size_t valueBegin = 0;
  std::size_t childrenBegin = 0;
};

// Parses the node at `at`, clipped to limit; false when even its header does not fit.
bool ParseNode(std::string_view block, std::size_t at, std::size_t limit, Node& node) {
  // The header is the total length, value length and type, 16 bits each, followed by the UTF-16LE
  // key.
  if (at + 6 > limit) return false;
  uint32_t length = U16(block, at);
  if (length < 6) return false;
  node.begin = at;
  // A length past the limit is clipped rather than refused, so a child never extends beyond its
  // parent.
  node.end = std::min(limit, at + length);
  node.valueLength = U16(block, at + 2);
  node.type = U16(block, at + 4);
  std::size_t keyEnd = at + 6;
  while (keyEnd + 1 < node.end && (block[keyEnd] != '\0' || block[keyEnd + 1] != '\0')) {
    keyEnd += 2;
  }
  if (keyEnd + 1 >= node.end) return false;  // the key has no NUL inside the node
  node.key = block.substr(at + 6, keyEnd - at - 6);
  // The value and the children each start on a 4-byte boundary and are clipped to the node's end.
  // E.g. a node at 0 whose 15-character key has its NUL at 36..37 gets its value at Align4(38) =
  // 40.
  node.valueBegin = std::min(node.end, Align4(keyEnd + 2));
  // Text lengths count characters, binary lengths bytes.
  std::size_t valueBytes = node.type == 1 ? std::size_t{node.valueLength} * 2 : node.valueLength;
  node.childrenBegin = std::min(node.end, Align4(node.valueBegin + valueBytes));
  return true;
}

bool KeyEquals(std::string_view utf16Key, std::string_view name) {
  // Keys are compared after conversion to UTF-8, using EqualsNoCase.
  return EqualsNoCase(Utf16LeToUtf8(utf16Key), name);
}

}  // namespace

void ImageBytes::AddPiece(uint64_t offset, std::string bytes) {
  pieces_.push_back({offset, std::move(bytes)});
}

bool ImageBytes::View(uint64_t offset, uint64_t size, std::string_view& out) const {
  for (const auto& piece : pieces_) {
    // The view must lie wholly inside one piece, and pieces are tried in the order added; the
    // subtractions are ordered so that none can wrap.
    if (offset >= piece.offset && offset - piece.offset <= piece.bytes.size() &&
        size <= piece.bytes.size() - (offset - piece.offset)) {
      out = std::string_view(piece.bytes).substr(offset - piece.offset, size);
      return true;
    }
  }
  return false;
}

bool FindVersionResource(const ImageBytes& image, std::string& block) {
  PeLayout layout;
  if (!ReadLayout(image, layout)) return false;

  std::string_view types, names, languages, dataEntry, data;
  if (!ReadDirectory(image, layout, 0, types)) return false;
  uint32_t namesOffset = 0;
  bool found = false;
  for (std::size_t i = 0; i < types.size() / kDirectoryEntrySize; ++i) {
    // Named entries have the high bit set in this field, so only an ID entry can match 16.
    if (U32(types, i * kDirectoryEntrySize) == kRtVersion) {
      found = SubdirectoryOf(types, i, namesOffset);
      break;
    }
  }
  uint32_t languagesOffset = 0;
  // Only the first name entry and the first language entry below it are used.
  if (!found || !ReadDirectory(image, layout, namesOffset, names) ||
      !SubdirectoryOf(names, 0, languagesOffset) ||
      !ReadDirectory(image, layout, languagesOffset, languages)) {
    return false;
  }
  uint32_t dataOffset = U32(languages, 4);
  // The last level must point at a 16-byte data entry, not at another directory.
  if (dataOffset & kHighBit) return false;
  if (!ViewRva(image, layout, uint64_t{layout.resourceRva} + dataOffset, kDataEntrySize,
               dataEntry)) {
    return false;
  }
  // Unlike the directory offsets, the data entry holds an absolute RVA, not one relative to the
  // resource root.
  uint32_t dataRva = U32(dataEntry, 0);
  uint32_t dataSize = U32(dataEntry, 4);
  if (dataSize == 0) return false;
  if (!ViewRva(image, layout, dataRva, dataSize, data)) return false;
  // The copy is capped at kMaxVersionInfoSize bytes.
  block.assign(data.substr(0, std::min<std::size_t>(data.size(), kMaxVersionInfoSize)));
  return true;
}

bool ReadFileVersionResource(std::string_view path, std::string& block) {
  uint32_t error = 0;
  std::unique_ptr<os::FileReader> reader = os::CurrentPlatform().Files().OpenRead(path, error);
  if (!reader) return false;
  // Reads until the buffer is full or the reader returns 0 or less, then trims the buffer to what
  // arrived.
  auto readInto = [&](std::string& bytes, std::size_t from) {
    while (from < bytes.size()) {
      int64_t n = reader->Read(bytes.data() + from, bytes.size() - from);
      if (n <= 0) break;
      from += static_cast<std::size_t>(n);
    }
    bytes.resize(from);
  };

  // A file shorter than 64 KiB is read whole; the layout must be readable from this window alone.
  std::string head(std::min<uint64_t>(reader->Length(), kHeaderWindow), '\0');
  readInto(head, 0);
  uint64_t have = head.size();
  ImageBytes image;
  // head is passed by value, so the local stays usable for the overlap copy below.
  image.AddPiece(0, head);

  PeLayout layout;
  if (!ReadLayout(image, layout)) return false;
  // The resource section: read on from the headers to it, keeping only its bytes.
  const Section* section = nullptr;
  for (const auto& s : layout.sections) {
    // Finds the section that holds the resource RVA, judged by its raw size.
    if (layout.resourceRva >= s.virtualAddress &&
        layout.resourceRva - s.virtualAddress < s.rawSize) {
      section = &s;
      break;
    }
  }
  if (!section || section->rawSize > kMaxResourceSection) return false;
  uint64_t begin = section->rawOffset;
  uint64_t end = begin + section->rawSize;
  // When the section ends within the bytes already read, the head piece covers it and nothing more
  // is read.
  if (end > have) {
    std::string skip(std::min<uint64_t>(kHeaderWindow, begin > have ? begin - have : 0), '\0');
    // The reader is sequential, so bytes between the window and the section are read into a
    // scratch buffer of at most 64 KiB and discarded.
    while (have < begin) {
      std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(skip.size(), begin - have));
      int64_t n = reader->Read(skip.data(), chunk);
      if (n <= 0) return false;
      have += static_cast<uint64_t>(n);
    }
    std::string rest(static_cast<std::size_t>(end - begin), '\0');
    std::size_t overlap = 0;
    // A section starting inside the window takes its first bytes from head, and reading resumes at
    // head's end, where the reader now stands.
    if (begin < head.size()) {
      overlap = static_cast<std::size_t>(head.size() - begin);
      std::copy(head.begin() + static_cast<std::ptrdiff_t>(begin), head.end(), rest.begin());
    }
    // A short read leaves a shorter piece, so later views past its end fail.
    readInto(rest, overlap);
    image.AddPiece(begin, std::move(rest));
  }
  return FindVersionResource(image, block);
}

bool VerQueryValue(std::string_view block, std::string_view subBlock, std::string& value) {
  Node node;
  if (!ParseNode(block, 0, block.size(), node)) return false;
  // Each non-empty path part selects the first child, in order, whose key matches; e.g.
  // "\VarFileInfo\Translation" descends two levels, while "\" descends none and leaves the root.
  for (const auto& part : Split(subBlock, "\\")) {
    if (part.empty()) continue;
    bool found = false;
    for (std::size_t at = node.childrenBegin; at < node.end;) {
      Node child;
      // A child that fails to parse ends the scan of its siblings.
      if (!ParseNode(block, at, node.end, child)) break;
      if (KeyEquals(child.key, part)) {
        node = child;
        found = true;
        break;
      }
      // Each sibling starts at the next 4-byte boundary after the previous child's end.
      at = Align4(child.end);
    }
    if (!found) return false;
  }
  // Only the root starts at 0, because every child starts at least 8 bytes into the block.
  if (node.begin == 0) {
    // The root's value is the fixed-information record; without one the query fails.
    if (node.valueLength == 0 || node.valueBegin + node.valueLength > node.end) return false;
    value.assign(block.substr(node.valueBegin, node.valueLength));
    return true;
  }
  if (node.type == 1) {
    std::size_t textEnd = node.valueBegin;
    if (node.valueLength > 0) {
      // The text runs to its first UTF-16 NUL within the node, whatever valueLength says; a zero
      // valueLength gives an empty text.
      while (textEnd + 1 < node.end && (block[textEnd] != '\0' || block[textEnd + 1] != '\0')) {
        textEnd += 2;
      }
    }
    value = Utf16LeToUtf8(block.substr(node.valueBegin, textEnd - node.valueBegin));
    return true;
  }
  // Binary values keep valueLength bytes, clipped to the node's end.
  std::size_t size = std::min<std::size_t>(node.valueLength, node.end - node.valueBegin);
  value.assign(block.substr(node.valueBegin, size));
  return true;
}

}  // namespace vornex::version_resource
